#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/JSONValue.h"
#include "mcp/protocol/AccessContext.h"
#include "mcp/protocol/MCPTool.h"

namespace varnolt {

// Answers Model Context Protocol messages (JSON-RPC 2.0) over any channel. It keeps no state per
// client and nothing changes after creation, so handle() may run on several threads at once.
class MCPServer
{
public:
    // The protocol revisions spoken, newest first; an unlisted request gets the first. Only
    // revisions whose every message and result this server answers as they require: a client
    // refuses a revision it does not know, and one that knows it expects all of it.
    static constexpr std::array<std::string_view, 4> protocolVersions = {
        "2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

    static constexpr std::int64_t parseError = -32700;
    static constexpr std::int64_t invalidRequest = -32600;
    static constexpr std::int64_t methodNotFound = -32601;
    static constexpr std::int64_t invalidParams = -32602;

    // The protocol's own error texts, which AI clients read in English; an unknown method or
    // tool is named after them, cut to `longestEchoedName` characters.
    static constexpr std::string_view invalidRequestText = "Invalid request";
    static constexpr std::string_view methodNotFoundText = "Method not found: ";
    static constexpr std::string_view unknownToolText = "Unknown tool: ";
    static constexpr std::size_t longestEchoedName = 100;

    // How the standard input/output loop ended.
    enum class StdioEnd {
        endOfInput,
        // Standard input could not be read; the loop wrote one line on standard error.
        readFailed,
        // Standard output could not be written (the client has gone).
        writeFailed,
    };

    MCPServer(std::string name,
              std::string version,
              std::string instructions,
              std::vector<MCPTool> tools);

    // The answer to one message, batch or notification; absent when nothing is to be answered.
    // Tool failures become results marked as errors, never JSON-RPC errors.
    std::optional<JSONValue> handle(const JSONValue& message, const AccessContext& access) const;

    // The tools/list entries a caller sees: local-only tools only for local callers.
    JSONValue toolList(bool local) const;

    const std::string& serverInstructions() const noexcept { return m_instructions; }

    const std::string& name() const noexcept { return m_name; }

    const std::string& version() const noexcept { return m_version; }

    const std::vector<MCPTool>& tools() const noexcept { return m_tools; }

    // Serves one message per line from `input` with local rights, one answer line each on
    // `output`, in order, until the input ends. Blank lines are skipped; a line that is not JSON
    // is answered with a parse error. A read failure is reported on `error` as
    // "varnolt-mcp: <reason>".
    StdioEnd runStdio(int input = 0, int output = 1, int error = 2) const;

    static JSONValue result(const JSONValue& id, JSONValue result);
    static JSONValue error(const JSONValue& id, std::int64_t code, std::string_view message);

private:
    std::optional<JSONValue>
    handle(const JSONValue& message, const AccessContext& access, std::size_t depth) const;
    JSONValue initialize(const JSONValue& id, const JSONValue& params) const;
    JSONValue
    callTool(const JSONValue& id, const JSONValue& params, const AccessContext& access) const;

    std::string m_name;
    std::string m_version;
    std::string m_instructions;
    std::vector<MCPTool> m_tools;
};

} // namespace varnolt

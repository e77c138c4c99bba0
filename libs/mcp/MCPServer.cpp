/*
 * Turns one JSON-RPC message into its answer, or into no answer at all. The public handle() starts
 * a recursive one that unpacks batches, sorts requests from notifications and picks the method by
 * name; result() and error() wrap what comes back, with the caller's id. Tool calls look the tool
 * up, check the caller's rights and only then run it. A call that names no visible tool gets a
 * JSON-RPC error, while a refusal or failure of a found tool is a normal result marked as an
 * error.
 */
#include "mcp/MCPServer.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "database/UserMessage.h"
#include "mcp/protocol/OutsideText.h"

namespace varnolt {

namespace {

// Has the same shape as a successful tool result, a content list with a text entry, so a client
// reads both alike; only isError differs.
JSONValue errorResult(std::string message)
{
    return JSONValue::Object{
        {"content",
         JSONValue::Array{JSONValue::Object{{"type", "text"}, {"text", std::move(message)}}}},
        {"isError", true},
    };
}

// Stands in for absent params or arguments. The object is built once and lives until the program
// ends, so callers may keep a reference to it.
const JSONValue& emptyObject()
{
    static const JSONValue empty = JSONValue::Object{};
    return empty;
}

} // namespace

MCPServer::MCPServer(std::string name,
                     std::string version,
                     std::string instructions,
                     std::vector<MCPTool> tools)
    : m_name(std::move(name))
    , m_version(std::move(version))
    , m_instructions(std::move(instructions))
    , m_tools(std::move(tools))
{}

JSONValue MCPServer::result(const JSONValue& id, JSONValue result)
{
    return JSONValue::Object{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

JSONValue MCPServer::error(const JSONValue& id, std::int64_t code, std::string_view message)
{
    return JSONValue::Object{
        {"jsonrpc", "2.0"},
        {"id", id},
        {"error", JSONValue::Object{{"code", code}, {"message", message}}},
    };
}

std::optional<JSONValue> MCPServer::handle(const JSONValue& message,
                                           const AccessContext& access) const
{
    return handle(message, access, 0);
}

// Depth counts the batches around this message, 0 for the outermost. Arrays at depths 0 to 127 are
// walked; one at depth 128 is answered with a single error under a null id, and its elements are
// not looked at.
std::optional<JSONValue>
MCPServer::handle(const JSONValue& message, const AccessContext& access, std::size_t depth) const
{
    if (const JSONValue::Array* batch = message.array()) {
        // Reading already bounds the nesting; a value built in code is held to the same bound.
        if (depth >= JSONValue::maximumDepth)
            return error(JSONValue(), invalidRequest, invalidRequestText);
        JSONValue::Array answers;
        for (const JSONValue& element : *batch)
            if (std::optional<JSONValue> answer = handle(element, access, depth + 1))
                answers.push_back(std::move(*answer));
        // A batch of notifications alone gets no answer, not an empty array.
        if (answers.empty())
            return std::nullopt;
        return JSONValue(std::move(answers));
    }

    // Both lookups are absent when the message is not an object, so a bare number or text falls
    // through to the null answer at the end.
    const JSONValue* method = message["method"];
    const JSONValue* id = message["id"];
    // An id that is present but null still makes a request and is echoed as null. Without an id
    // nothing is run, not even a tools/call.
    if (method != nullptr && method->string() != nullptr) {
        if (id == nullptr)
            return std::nullopt; // a notification, known or not
        // Read in place: a call's arguments may carry a whole document.
        const JSONValue* given = message["params"];
        const JSONValue& params = given != nullptr ? *given : emptyObject();
        const std::string& name = *method->string();
        if (name == "initialize")
            return initialize(*id, params);
        if (name == "ping")
            return result(*id, JSONValue::Object{});
        if (name == "tools/list")
            return result(*id, JSONValue::Object{{"tools", toolList(access.isLocal)}});
        if (name == "tools/call")
            return callTool(*id, params, access);
        return error(*id,
                     methodNotFound,
                     std::string(methodNotFoundText)
                         + OutsideText::clipped(name, longestEchoedName));
    }
    if (id != nullptr)
        return error(*id, invalidRequest, invalidRequestText);
    // Neither a request nor a notification: answered with null, which a batch carries along.
    return JSONValue();
}

JSONValue MCPServer::initialize(const JSONValue& id, const JSONValue& params) const
{
    const JSONValue* requested = params["protocolVersion"];
    // An exact match is echoed: "2025-03-26" gets "2025-03-26" back, while an unlisted or non-text
    // version gets "2025-11-25".
    std::string_view version = protocolVersions.front();
    if (requested != nullptr && requested->string() != nullptr
        && std::find(protocolVersions.begin(), protocolVersions.end(), *requested->string())
               != protocolVersions.end())
        version = *requested->string();
    return result(id,
                  JSONValue::Object{
                      {"protocolVersion", version},
                      {"capabilities",
                       JSONValue::Object{{"tools", JSONValue::Object{{"listChanged", false}}}}},
                      {"serverInfo", JSONValue::Object{{"name", m_name}, {"version", m_version}}},
                      {"instructions", m_instructions},
                  });
}

JSONValue
MCPServer::callTool(const JSONValue& id, const JSONValue& params, const AccessContext& access) const
{
    const JSONValue* nameValue = params["name"];
    const std::string* name = nameValue != nullptr ? nameValue->string() : nullptr;
    const MCPTool* tool = nullptr;
    if (name != nullptr) {
        // The visibility test is part of the search and must agree with the filter in toolList(),
        // or a caller could be shown a tool it cannot call.
        auto found = std::find_if(m_tools.begin(), m_tools.end(), [&](const MCPTool& candidate) {
            return candidate.name == *name && (access.isLocal || !candidate.localOnly);
        });
        if (found != m_tools.end())
            tool = &*found;
    }
    // A remote caller cannot tell a local-only tool from one that does not exist.
    if (tool == nullptr)
        return error(id,
                     invalidParams,
                     std::string(unknownToolText)
                         + (name != nullptr ? OutsideText::clipped(*name, longestEchoedName)
                                            : std::string()));

    // Tested after the lookup, so only a tool the caller can see is refused this way.
    if (!tool->readOnly && !access.canWrite)
        return result(id, errorResult("Den här kopplingen får bara läsa i Varnolt."));

    const JSONValue* given = params["arguments"];
    const JSONValue& arguments = given != nullptr ? *given : emptyObject();
    try {
        // Run inside the try, so that an exception becomes this call's answer and the rest of a
        // batch is still handled.
        JSONValue::Array content = tool->run(arguments, access);
        return result(id, JSONValue::Object{{"content", std::move(content)}, {"isError", false}});
    } catch (...) {
        // Every failure is the tool's answer; its Swedish sentence keeps the engine's text in
        // parentheses and internal paths out.
        return result(id, errorResult(userMessage(std::current_exception())));
    }
}

// Tools that write are listed for read-only callers too; callTool() refuses them when called.
JSONValue MCPServer::toolList(bool local) const
{
    JSONValue::Array entries;
    for (const MCPTool& tool : m_tools) {
        if (tool.localOnly && !local)
            continue;
        entries.push_back(JSONValue::Object{
            {"name", tool.name},
            {"description", tool.description},
            {"inputSchema", tool.inputSchema},
            {"annotations",
             JSONValue::Object{
                 {"readOnlyHint", tool.readOnly},
                 {"destructiveHint", false},
                 {"openWorldHint", false},
             }},
        });
    }
    return JSONValue(std::move(entries));
}

} // namespace varnolt

#pragma once

#include <functional>
#include <string>

#include "mcp/JSONValue.h"
#include "mcp/protocol/AccessContext.h"

namespace varnolt {

// One tool the MCP server offers.
struct MCPTool
{
    // Produces the content items of an answer, or throws; the message of what it throws becomes
    // the text of a result marked as an error. May be called from any thread.
    using Handler =
        std::function<JSONValue::Array(const JSONValue& arguments, const AccessContext& access)>;

    // Wire name, matched exactly.
    std::string name;
    // English description shown to AI clients.
    std::string description;
    // JSON Schema object of the arguments.
    JSONValue inputSchema;
    // The tool never changes data.
    bool readOnly = true;
    // The tool exists only for callers on this computer.
    bool localOnly = false;
    Handler run;

    // The usual answer: one text item holding the value's compact JSON.
    static JSONValue::Array text(const JSONValue& value);
};

} // namespace varnolt

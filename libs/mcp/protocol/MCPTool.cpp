/*
 * Tool answers carry their JSON as a string inside one text item.
 */
#include "mcp/protocol/MCPTool.h"

namespace varnolt {

JSONValue::Array MCPTool::text(const JSONValue& value)
{
    return {JSONValue::Object{{"type", "text"}, {"text", value.jsonString()}}};
}

} // namespace varnolt

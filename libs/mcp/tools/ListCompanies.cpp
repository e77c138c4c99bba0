#include "mcp/VarnoltTools.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

MCPTool VarnoltTools::listCompaniesTool()
{
    return MCPTool{
        .name = "list_companies",
        .description = "The companies in Varnolt and which one is open in the app.",
        .inputSchema = detail::toolSchema({}, {}),
        .readOnly = true,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue&, const AccessContext& access) {
                return self->listCompanies(access);
            },
    };
}

JSONValue::Array VarnoltTools::listCompanies(const AccessContext& access)
{
    checkLocalAccess(access);
    detail::toolNotBuilt();
}

} // namespace varnolt

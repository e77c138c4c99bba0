#include "mcp/VarnoltTools.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

MCPTool VarnoltTools::listTemplatesTool()
{
    return MCPTool{
        .name = "list_templates",
        .description = "Booking templates (konteringsmallar): turn one amount into balanced lines "
                       "with the VAT split. Prefer these for receipts.",
        .inputSchema = detail::toolSchema({}, {}),
        .readOnly = true,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                return self->listTemplates(arguments, access);
            },
    };
}

JSONValue::Array VarnoltTools::listTemplates(const JSONValue& arguments,
                                             const AccessContext& access)
{
    context(arguments, access);
    detail::toolNotBuilt();
}

} // namespace varnolt

#include "mcp/VarnoltTools.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

MCPTool VarnoltTools::deleteDraftTool()
{
    return MCPTool{
        .name = "delete_voucher_draft",
        .description = "Deletes a voucher draft (never a posted voucher). Its underlag go back to "
                       "the inbox.",
        .inputSchema =
            detail::toolSchema({{"voucher_id", detail::schemaProperty("string")}}, {"voucher_id"}),
        .readOnly = false,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                return self->deleteDraft(arguments, access);
            },
    };
}

JSONValue::Array VarnoltTools::deleteDraft(const JSONValue& arguments, const AccessContext& access)
{
    context(arguments, access);
    detail::toolNotBuilt();
}

} // namespace varnolt

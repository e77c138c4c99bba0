#include "mcp/VarnoltTools.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

MCPTool VarnoltTools::listInboxTool()
{
    return MCPTool{
        .name = "list_inbox",
        .description = "Underlag (receipts, invoices) imported but not yet on a voucher.",
        .inputSchema = detail::toolSchema({}, {}),
        .readOnly = true,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                return self->listInbox(arguments, access);
            },
    };
}

JSONValue::Array VarnoltTools::listInbox(const JSONValue& arguments, const AccessContext& access)
{
    context(arguments, access);
    detail::toolNotBuilt();
}

} // namespace varnolt

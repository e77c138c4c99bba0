#include "core/foundation/Day.h"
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
    CallContext call = context(arguments, access);
    JSONValue::Array documents;
    for (const Attachment& attachment : first(call.database.observeInbox())) {
        documents.emplace_back(JSONValue::Object{
            {"id", attachment.id.text()},
            {"filename", attachment.originalFilename},
            {"imported", Day::fromInstant(attachment.importedAt).description()},
            {"bytes", attachment.byteSize},
        });
    }
    return MCPTool::text(documents);
}

} // namespace varnolt

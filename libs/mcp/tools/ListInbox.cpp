/*
 * Lists the documents waiting in the inbox, with id, file name, import day and size. The documents
 * are taken in the order the database gives them and put in a bounded list, and the answer can say
 * that more are waiting.
 */
#include "core/foundation/Day.h"
#include "mcp/VarnoltTools.h"
#include "mcp/tools/BoundedList.h"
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
    // Newest first, so a long inbox loses its oldest documents from the answer.
    detail::BoundedList documents(detail::maximumListCount);
    // Reads the inbox as it stands now. The order must not be changed on the way, because what
    // falls outside the bound is whatever comes last.
    for (const Attachment& attachment : call.database.observeInbox().current()) {
        // The import time is reduced to its day. A false from add ends the loop, as the list takes
        // no more.
        if (!documents.add(JSONValue::Object{
                {"id", attachment.id.text()},
                {"filename", attachment.originalFilename},
                {"imported", Day::fromInstant(attachment.importedAt).description()},
                {"bytes", attachment.byteSize},
            }))
            break;
    }
    return detail::boundedAnswer(documents,
                                 "Fler underlag väntar i inkorgen än de senaste som visas här.");
}

} // namespace varnolt

#include "mcp/VarnoltTools.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

MCPTool VarnoltTools::addAttachmentTool()
{
    return MCPTool{
        .name = "add_attachment",
        .description =
            "Adds a file (receipt, invoice) to the underlag inbox, optionally attached to "
            "a draft. Give the file as a path on this computer (see find_files), as "
            "base64, or as file_url. An image the user attached in the chat can't be "
            "passed on directly: find it with find_files, or ask the user to drag it into "
            "Varnolt.",
        .inputSchema = detail::toolSchema(
            {
                {"filename",
                 detail::schemaProperty("string", "With extension, e.g. \"kvitto.pdf\".")},
                {"content_base64", detail::schemaProperty("string")},
                {"path",
                 detail::schemaProperty("string",
                                        "Absolute path to a file on this computer, instead of "
                                        "content_base64.")},
                {"voucher_id", detail::schemaProperty("string", "A draft to attach it to.")},
            },
            {}),
        .readOnly = false,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                return self->addAttachment(arguments, access);
            },
    };
}

JSONValue::Array VarnoltTools::addAttachment(const JSONValue& arguments,
                                             const AccessContext& access)
{
    context(arguments, access);
    detail::toolNotBuilt();
}

} // namespace varnolt

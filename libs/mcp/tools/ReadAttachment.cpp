#include "mcp/VarnoltTools.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

MCPTool VarnoltTools::readAttachmentTool()
{
    return MCPTool{
        .name = "read_attachment",
        .description = "The contents of an underlag: images as an image, PDFs as their text and an "
                       "image of the first page.",
        .inputSchema = detail::toolSchema({{"attachment_id", detail::schemaProperty("string")}},
                                          {"attachment_id"}),
        .readOnly = true,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                return self->readAttachment(arguments, access);
            },
    };
}

JSONValue::Array VarnoltTools::readAttachment(const JSONValue& arguments,
                                              const AccessContext& access)
{
    context(arguments, access);
    detail::toolNotBuilt();
}

} // namespace varnolt

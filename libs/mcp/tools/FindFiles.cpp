#include "mcp/VarnoltTools.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

MCPTool VarnoltTools::findFilesTool()
{
    return MCPTool{
        .name = "find_files",
        .description =
            "Lists images and PDFs changed recently in Downloads, Desktop and Documents "
            "on this computer, newest first. When the user shows you a receipt in the "
            "chat, you can see it but can't pass the file on: find it here and import it "
            "with add_attachment's path.",
        .inputSchema = detail::toolSchema(
            {
                {"query", detail::schemaProperty("string", "Part of the file name.")},
                {"days", detail::schemaProperty("integer", "How far back, default 3.")},
                {"limit", detail::schemaProperty("integer", "Default 20.")},
            },
            {}),
        .readOnly = true,
        .localOnly = true,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                return self->findFiles(arguments, access.allowsLocalFiles, access.isLocal);
            },
    };
}

JSONValue::Array VarnoltTools::findFiles(const JSONValue&, bool allowsLocalFiles, bool isLocal)
{
    AccessContext access;
    access.isLocal = isLocal;
    checkLocalAccess(access);
    if (!allowsLocalFiles)
        throw ToolError("Filer på datorn kan inte listas härifrån.");
    detail::toolNotBuilt();
}

} // namespace varnolt

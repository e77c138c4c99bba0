#include "mcp/VarnoltTools.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

MCPTool VarnoltTools::listAccountsTool()
{
    return MCPTool{
        .name = "list_accounts",
        .description = "The chart of accounts (kontoplan, BAS). Optionally filtered by number or "
                       "name.",
        .inputSchema = detail::toolSchema(
            {
                {"query",
                 detail::schemaProperty("string",
                                        "Part of an account number or name, e.g. \"19\" or "
                                        "\"telefon\".")},
                {"include_inactive", detail::schemaProperty("boolean")},
            },
            {}),
        .readOnly = true,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                return self->listAccounts(arguments, access);
            },
    };
}

JSONValue::Array VarnoltTools::listAccounts(const JSONValue& arguments, const AccessContext& access)
{
    context(arguments, access);
    detail::toolNotBuilt();
}

} // namespace varnolt

#include "mcp/VarnoltTools.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

MCPTool VarnoltTools::balancesTool()
{
    return MCPTool{
        .name = "get_account_balances",
        .description = "Saldobalans: opening balance, change and closing balance per account for a "
                       "fiscal year, and the result so far.",
        .inputSchema =
            detail::toolSchema({{"fiscal_year_id", detail::schemaProperty("string")}}, {}),
        .readOnly = true,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                return self->balances(arguments, access);
            },
    };
}

JSONValue::Array VarnoltTools::balances(const JSONValue& arguments, const AccessContext& access)
{
    context(arguments, access);
    detail::toolNotBuilt();
}

} // namespace varnolt

#include "mcp/VarnoltTools.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

MCPTool VarnoltTools::listVouchersTool()
{
    return MCPTool{
        .name = "list_vouchers",
        .description =
            "Vouchers (verifikationer) in a fiscal year, posted and drafts, newest first.",
        .inputSchema = detail::toolSchema(
            {
                {"fiscal_year_id",
                 detail::schemaProperty("string",
                                        "Defaults to the year containing today, or the latest.")},
                {"status", detail::schemaEnum({"all", "draft", "posted"})},
                {"query", detail::schemaProperty("string", "Matches text or counterparty.")},
                {"from", detail::schemaProperty("string", "YYYY-MM-DD")},
                {"to", detail::schemaProperty("string", "YYYY-MM-DD")},
                {"limit", detail::schemaProperty("integer", "Default 50.")},
            },
            {}),
        .readOnly = true,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                return self->listVouchers(arguments, access);
            },
    };
}

JSONValue::Array VarnoltTools::listVouchers(const JSONValue& arguments, const AccessContext& access)
{
    context(arguments, access);
    detail::toolNotBuilt();
}

} // namespace varnolt

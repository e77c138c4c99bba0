/*
 * Answers with opening balance, change and closing balance per account for one fiscal year,
 * together with the year's result. The call context gives the database, the arguments pick the
 * year, and the database supplies the sums. The same balances feed both the account list and the
 * result.
 */
#include <vector>

#include "core/books/Ledger.h"
#include "database/AppDatabase.h"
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
    CallContext call = context(arguments, access);
    FiscalYear year = fiscalYear(arguments, call.database);
    // The sums alone: the snapshot would hold every line of the year in memory to give the same.
    std::vector<AccountBalance> balances = call.database.accountBalances(year.id);

    JSONValue::Array accounts;
    for (const AccountBalance& balance : balances) {
        // Lines that cancel out on an account without an opening balance say nothing.
        if (balance.opening.isZero() && balance.change.isZero())
            continue;
        // The test above looks at opening and change, not at closing: an account with opening 100
        // and change -100 closes at 0 and is still listed. Amounts go out as decimal strings,
        // which spares them rounding in a client's floating point.
        accounts.emplace_back(JSONValue::Object{
            {"account", balance.account.number},
            {"name", balance.account.name},
            {"opening", balance.opening.decimalString()},
            {"change", balance.change.decimalString()},
            {"closing", balance.closing().decimalString()},
        });
    }
    // The result is worked out from the full set of balances, not from the filtered list.
    return MCPTool::text(JSONValue::Object{
        {"fiscal_year", year.title()},
        {"result_so_far", Ledger::yearResult(balances).decimalString()},
        {"accounts", std::move(accounts)},
    });
}

} // namespace varnolt

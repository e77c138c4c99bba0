/*
 * Lists the chart of accounts, optionally narrowed by a search text and without inactive accounts
 * unless asked for. Each account passes the activity test and then the text test before it goes
 * into a bounded list, whose answer can tell the client to search when accounts were left out.
 */
#include <limits>
#include <string>

#include "core/books/Account.h"
#include "core/foundation/Text.h"
#include "mcp/VarnoltTools.h"
#include "mcp/tools/BoundedList.h"
#include "mcp/tools/ToolArguments.h"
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
    CallContext call = context(arguments, access);
    // Stays empty when no query is given, which switches the text test below off.
    std::string query;
    if (const std::string* given =
            detail::boundedStringArgument(arguments, "query", detail::longestQuery))
        query = text::lowercased(*given);
    // Only the boolean true counts; "true" and 1 do not.
    const JSONValue* inactive = arguments["include_inactive"];
    bool includeInactive = inactive != nullptr && inactive->boolean() == true;

    // The largest possible count means this tool sets no limit of its own on the number of
    // accounts; the loop still stops when add turns an account down.
    detail::BoundedList accounts(std::numeric_limits<std::size_t>::max());
    for (const Account& account : call.database.observeAccounts().current()) {
        if (!account.isActive && !includeInactive)
            continue;
        // A number has to begin with the query, while a name may hold it anywhere. "19" finds 1910
        // and 1930 but not 2190, unless that account's name contains "19". Both query and name are
        // lowercased, so letter case does not matter.
        if (!query.empty() && !std::to_string(account.number).starts_with(query)
            && text::lowercased(account.name).find(query) == std::string::npos)
            continue;
        if (!accounts.add(JSONValue::Object{
                {"number", account.number},
                {"name", account.name},
                {"active", account.isActive},
            }))
            break;
    }
    return detail::boundedAnswer(accounts,
                                 "Fler konton finns än de som visas här. Sök bland dem med query.");
}

} // namespace varnolt

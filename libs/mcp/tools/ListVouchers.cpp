/*
 * Searches one fiscal year's vouchers by text, dates and status, and answers with those that fit
 * the limit. listVouchers builds a VoucherSearch from the arguments, lets the database run it and
 * turns each hit into JSON through json(). The search asks for one voucher beyond the limit, and
 * that extra one is what lets the answer say that more exist.
 */
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/books/Voucher.h"
#include "core/foundation/Day.h"
#include "database/AppDatabase.h"
#include "database/VoucherSearch.h"
#include "mcp/VarnoltTools.h"
#include "mcp/tools/BoundedList.h"
#include "mcp/tools/ToolArguments.h"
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
                {"limit",
                 detail::schemaLimit(detail::maximumListCount,
                                     "Default 50, at most 1000. The answer has \"more\": true "
                                     "when further vouchers match.")},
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
    CallContext call = context(arguments, access);
    FiscalYear year = fiscalYear(arguments, call.database);

    // Reads one end of the date range. A missing argument, or a text for which Day::parse gives no
    // day, yields nullopt, which leaves that end of the range unset.
    auto day = [&](std::string_view key) -> std::optional<Day> {
        const std::string* value = detail::stringArgument(arguments, key);
        return value != nullptr ? Day::parse(*value) : std::nullopt;
    };
    VoucherSearch search;
    if (const std::string* query =
            detail::boundedStringArgument(arguments, "query", detail::longestQuery))
        search.query = *query;
    search.from = day("from");
    search.to = day("to");
    // Defaults to 50 and is cut to the shared maximum, so a request for 5000 becomes 1000. The cap
    // also keeps the addition of one below from overflowing.
    std::size_t limit =
        std::min(detail::countArgument(arguments, "limit", 50), detail::maximumListCount);
    // One more than is answered tells whether more exist.
    search.limit = limit + 1;
    // Without a status, or with "all", search.status stays unset and both drafts and posted
    // vouchers can match.
    const std::string* status = detail::stringArgument(arguments, "status");
    if (status != nullptr && *status != "all") {
        search.status = fromStoredText<VoucherStatus>(*status);
        // Letter case counts; a status that names no case matches no voucher.
        if (!search.status)
            search.limit = 0;
    }

    // Sized to limit while the search may return limit + 1. With a limit of 50 the search can
    // bring 51 vouchers, and the last has no room here.
    detail::BoundedList vouchers(limit);
    for (const VoucherDetail& found : call.database.latestVouchers(year.id, search))
        if (!vouchers.add(json(found)))
            break;
    // Read before take() hands the contents over, so the flag describes the list as it was filled.
    bool more = vouchers.more();
    JSONValue::Object answer{
        {"fiscal_year", year.title()},
        {"vouchers", vouchers.take()},
    };
    // Only when vouchers were left out, so that a complete answer keeps its two keys.
    if (more)
        answer.emplace("more", true);
    return MCPTool::text(answer);
}

// Gives a voucher the form listVouchers answers with. Amounts are decimal strings, and attachments
// appear by original file name alone, without their ids.
JSONValue VarnoltTools::json(const VoucherDetail& detail)
{
    JSONValue::Array lines;
    for (const VoucherLine& line : detail.lines) {
        lines.emplace_back(JSONValue::Object{
            {"account", line.account},
            {"amount", line.amount.decimalString()},
            {"note", line.note},
        });
    }
    JSONValue::Array attachments;
    for (const Attachment& attachment : detail.attachments)
        attachments.emplace_back(attachment.originalFilename);
    // A voucher may have no reference; the key is then still there with a null value, so clients
    // meet the same keys on every voucher.
    std::optional<std::string> reference = detail.voucher.reference();
    return JSONValue::Object{
        {"id", detail.voucher.id.text()},
        {"reference", reference ? JSONValue(*reference) : JSONValue()},
        {"status", toStoredText(detail.voucher.status)},
        {"date", detail.voucher.date.description()},
        {"text", detail.voucher.text},
        {"counterparty", detail.voucher.counterparty},
        {"lines", std::move(lines)},
        {"attachments", std::move(attachments)},
    };
}

} // namespace varnolt

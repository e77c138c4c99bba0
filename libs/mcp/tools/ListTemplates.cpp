/*
 * Lists the active booking templates with what a client needs to choose one: category, VAT rate,
 * how the amount is read, whether payment is asked for, and the accounts involved. It reads the
 * templates from the call's database and answers with a plain array, without a limit on their
 * number.
 */
#include <utility>

#include "core/books/BookingTemplate.h"
#include "mcp/VarnoltTools.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

MCPTool VarnoltTools::listTemplatesTool()
{
    return MCPTool{
        .name = "list_templates",
        .description = "Booking templates (konteringsmallar): turn one amount into balanced lines "
                       "with the VAT split. Prefer these for receipts.",
        .inputSchema = detail::toolSchema({}, {}),
        .readOnly = true,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                return self->listTemplates(arguments, access);
            },
    };
}

JSONValue::Array VarnoltTools::listTemplates(const JSONValue& arguments,
                                             const AccessContext& access)
{
    CallContext call = context(arguments, access);
    JSONValue::Array templates;
    for (const BookingTemplate& bookingTemplate : call.database.observeTemplates().current()) {
        if (!bookingTemplate.isActive)
            continue;
        // One entry per template line, in line order, so an account used on two lines appears
        // twice.
        JSONValue::Array accounts;
        for (const TemplateLine& line : bookingTemplate.lines)
            accounts.emplace_back(line.account);
        // The rate is stored in basis points, hundredths of a percent: 2500 becomes 25.0. Dividing
        // by 100.0 keeps fractions that integer division would drop, so 1250 becomes 12.5 and not
        // 12. The amount wording follows addsVatOnTop(), since the same figure books differently
        // with VAT added or included.
        templates.emplace_back(JSONValue::Object{
            {"id", bookingTemplate.id.text()},
            {"name", bookingTemplate.name},
            {"category", title(bookingTemplate.category)},
            {"vat_percent",
             JSONValue::floating(static_cast<double>(bookingTemplate.vatRate.basisPoints) / 100.0)},
            {"amount_is", bookingTemplate.addsVatOnTop() ? "excluding VAT" : "including VAT"},
            {"asks_for_payment", bookingTemplate.hasPaymentLine()},
            {"accounts", std::move(accounts)},
        });
    }
    return MCPTool::text(templates);
}

} // namespace varnolt

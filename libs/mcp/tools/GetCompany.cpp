/*
 * Answers with the company's details and its fiscal years in one object. The call context settles
 * which company and database the call concerns; the years are read from the database and the
 * details from the context's company.
 */
#include "mcp/VarnoltTools.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

MCPTool VarnoltTools::getCompanyTool()
{
    return MCPTool{
        .name = "get_company",
        .description = "The company's details (legal form, accounting method, VAT) and its fiscal "
                       "years (räkenskapsår).",
        .inputSchema = detail::toolSchema({}, {}),
        .readOnly = true,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                return self->getCompany(arguments, access);
            },
    };
}

JSONValue::Array VarnoltTools::getCompany(const JSONValue& arguments, const AccessContext& access)
{
    CallContext call = context(arguments, access);
    JSONValue::Array years;
    // Takes the value the observation holds now; the tool answers once and does not follow later
    // changes. The id is given as text, a form a client can send back as fiscal_year_id to the
    // tools that take one.
    for (const FiscalYear& year : call.database.observeFiscalYears().current()) {
        years.emplace_back(JSONValue::Object{
            {"id", year.id.text()},
            {"start", year.start.description()},
            {"end", year.end.description()},
            {"status", title(year.status)},
        });
    }
    // A reference and not a copy, so call has to stay in scope until the answer is built.
    const Company& company = call.company;
    return MCPTool::text(JSONValue::Object{
        {"name", company.name},
        {"organization_number", company.organizationNumber},
        {"legal_form", title(company.legalForm)},
        {"accounting_method", title(company.accountingMethod)},
        {"vat_registered", company.isVatRegistered()},
        {"vat_period", title(company.vatPeriod)},
        {"fiscal_years", std::move(years)},
    });
}

} // namespace varnolt

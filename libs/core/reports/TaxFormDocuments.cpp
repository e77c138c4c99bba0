/*
 * Turns a year's tax figures into a printable document whose amounts the user copies into the tax
 * return. taxForm chooses the form by legal form, builds it from the ledger and passes it to ink2
 * or neForm, which also accept a form built elsewhere. Both write an instruction paragraph
 * followed by headed tables from fieldTable, and ink2 ends with the computed tax from taxTable.
 * The amounts come from the form objects; here they are only formatted and laid out.
 */
#include "core/reports/TaxFormDocuments.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/books/LegalFormRules.h"
#include "core/foundation/SwedishFormat.h"

namespace varnolt::Reports {

namespace {

using Column = ReportTable::Column;
using Style = ReportTable::Style;

// Unlike the ledger reports', every part is written, also an empty organisation number.
std::string taxFormSubtitle(const Company& company, const FiscalYear& year)
{
    return company.name + " · " + swedishOrganizationNumber(company.organizationNumber)
           + " · Räkenskapsår " + year.title();
}

// Writes every field it is given, in the given order and with zero amounts included. The statement
// in ink2 that zero fields are not shown therefore rests on INK2Form leaving them out. `totals`
// holds the codes to set as total rows; they are compared as exact strings, and a code that
// matches no field has no effect.
ReportTable fieldTable(const std::vector<NEForm::Field>& fields,
                       std::string codeTitle,
                       double codeWidth,
                       const std::set<std::string>& totals)
{
    ReportTable table{{Column{std::move(codeTitle), codeWidth, false},
                       Column{"", 7.0, false},
                       Column{"Belopp", 2.0, true}},
                      {}};
    for (const NEForm::Field& field : fields)
        table.rows.push_back({{field.code, field.title, formattedKronor(field.amount)},
                              totals.contains(field.code) ? Style::total : Style::normal});
    return table;
}

ReportTable taxTable(const CorporateTax& tax)
{
    ReportTable table{{Column{"", 7.8, false}, Column{"Belopp", 2.0, true}}, {}};
    // The rounding is only stated in the label; the amount is whatever taxBase() returns, so the
    // two must be changed together.
    table.rows.push_back({{"Skattepliktigt överskott, avrundat nedåt till hela hundratal",
                           tax.taxBase().formatted()},
                          Style::normal});
    // The rate is fixed text too and must follow the one tax() uses.
    table.rows.push_back({{"Bolagsskatt 20,6 %", tax.tax().formatted()}, Style::total});
    // The booked tax stands beside the computed one so that the reader can compare them.
    table.rows.push_back({{"Bokförd skatt (89xx)", tax.bookedTax.formatted()}, Style::normal});
    return table;
}

} // namespace

ReportDocument taxForm(const LedgerSnapshot& ledger,
                       const std::optional<YearEndTax>& tax,
                       const Company& company,
                       const FiscalYear& year,
                       const Clock& clock)
{
    // Only INK2 uses `tax`. Every legal form whose rules name another form gets the NE document,
    // and `tax` is then ignored.
    if (rules(company.legalForm).taxForm() == TaxForm::ink2)
        return ink2(INK2Form(ledger, tax), company, year, clock);
    return neForm(NEForm(ledger), company, year, clock);
}

ReportDocument
ink2(const INK2Form& form, const Company& company, const FiscalYear& year, const Clock& clock)
{
    std::vector<ReportDocument::Block> blocks;
    // The rounding and account mapping described here are carried out by the form, so this text
    // has to follow changes in INK2Form.
    blocks.emplace_back(ReportDocument::Paragraph{
        "Beloppen är hämtade från bokföringen enligt BAS kopplingstabell för INK2, i hela kronor: "
        "årets resultat och summorna av tillgångar och av eget kapital och skulder avrundade "
        "nedåt, varje fält till en hel krona under eller över så att fälten går jämnt ut mot dem. "
        "Fält som är 0 visas inte. För över dem till Skatteverkets "
        "e-tjänst Inkomstdeklaration 2 och kontrollera mot årets blankett; 40xx–47xx är förda "
        "till 3.5 men kan höra till 3.6 Handelsvaror. Årsredovisningen (K2) upprättas och lämnas "
        "till Bolagsverket separat."});
    blocks.emplace_back(ReportDocument::Heading{"Räkenskapsschema INK2R: balansräkning"});
    // The empty set means that no balance row is set as a total.
    blocks.emplace_back(fieldTable(form.balance, "Fält", 0.8, {}));
    blocks.emplace_back(ReportDocument::Heading{"Räkenskapsschema INK2R: resultaträkning"});
    blocks.emplace_back(fieldTable(form.result, "Fält", 0.8, {"3.26", "3.27"}));
    blocks.emplace_back(ReportDocument::Heading{"Skattemässiga justeringar INK2S"});
    blocks.emplace_back(fieldTable(form.adjustments, "Fält", 0.8, {"4.15", "4.16"}));
    blocks.emplace_back(ReportDocument::Heading{"Beräknad skatt"});
    blocks.emplace_back(taxTable(form.tax));
    return ReportDocument{
        "INK2, underlag", taxFormSubtitle(company, year), std::move(blocks), clock.now()};
}

// Has no tax table, unlike ink2: the paragraph leaves the tax adjustments it lists to the
// e-service.
ReportDocument
neForm(const NEForm& form, const Company& company, const FiscalYear& year, const Clock& clock)
{
    std::vector<ReportDocument::Block> blocks;
    blocks.emplace_back(ReportDocument::Paragraph{
        "Beloppen är hämtade från bokföringen, i hela kronor: årets resultat och summorna av "
        "tillgångar och av eget kapital och skulder avrundade nedåt, varje rad till en hel krona "
        "under eller över så att raderna går jämnt ut mot dem. För över dem till NE-bilagan i "
        "Skatteverkets e-tjänst Inkomstdeklaration 1. Skattemässiga justeringar "
        "som räntefördelning, periodiseringsfond, expansionsfond och egenavgifter görs där."});
    blocks.emplace_back(ReportDocument::Heading{"Resultaträkning (R1–R11)"});
    blocks.emplace_back(fieldTable(form.result, "Rad", 0.7, {"R11"}));
    blocks.emplace_back(ReportDocument::Heading{"Skattemässiga justeringar"});
    blocks.emplace_back(fieldTable(form.adjustments, "Rad", 0.7, {"R11"}));
    blocks.emplace_back(ReportDocument::Heading{"Balansräkning (B1–B16)"});
    blocks.emplace_back(fieldTable(form.balance, "Rad", 0.7, {"R11"}));
    return ReportDocument{
        "NE-bilaga, underlag", taxFormSubtitle(company, year), std::move(blocks), clock.now()};
}

} // namespace varnolt::Reports

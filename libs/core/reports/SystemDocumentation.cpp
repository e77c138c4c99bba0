/*
 * Builds the document that describes how a company's books are kept, as seven numbered sections of
 * headings, paragraphs and tables. systemDocumentation puts the blocks in reading order; each
 * helper before it turns one input or fixed source into a sentence, a table or a sorted copy, and
 * none keeps state between calls. Accounts, VAT codes, templates, years and audit events come from
 * the caller, while the voucher series and the statement ranges are read from the program's own
 * enumeration and layouts. The longer paragraphs are fixed Swedish text that describes behaviour
 * implemented elsewhere, so a change there has to be carried over here by hand.
 */
#include "core/reports/SystemDocumentation.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "core/books/Voucher.h"
#include "core/foundation/SwedishFormat.h"
#include "core/foundation/Text.h"
#include "core/reports/FinancialStatement.h"

namespace varnolt::Reports {

namespace {

using Column = ReportTable::Column;
using Style = ReportTable::Style;
using Heading = ReportDocument::Heading;
using Paragraph = ReportDocument::Paragraph;

// Takes the vector by value, so the sort works on a copy and the caller's list keeps its order.
std::vector<FiscalYear> byStart(std::vector<FiscalYear> years)
{
    // Stable, so years with the same start day stay in the order given.
    std::stable_sort(years.begin(), years.end(), [](const FiscalYear& a, const FiscalYear& b) {
        return a.start < b.start;
    });
    return years;
}

// Lists the years in the order received and does not sort them itself; systemDocumentation passes
// them through byStart first.
std::string companySentence(const Company& company, const std::vector<FiscalYear>& years)
{
    std::string text = company.name + " (" + swedishOrganizationNumber(company.organizationNumber)
                       + ") är " + text::lowercased(title(company.legalForm))
                       + " och bokför enligt " + text::lowercased(title(company.accountingMethod))
                       + ". ";
    // This branch dereferences vatNumber, so isVatRegistered() must be true only when a number is
    // present. The VAT period is mentioned only here, as it has no meaning for a company that is
    // not registered.
    if (company.isVatRegistered())
        text += "Företaget är momsregistrerat (" + *company.vatNumber + ") och redovisar moms per "
                + text::lowercased(title(company.vatPeriod)) + ".";
    else
        text += "Företaget är inte momsregistrerat.";
    std::vector<std::string> titles;
    titles.reserve(years.size());
    for (const FiscalYear& year : years)
        titles.push_back(year.title() + " (" + text::lowercased(title(year.status)) + ")");
    // The label and the full stop are written also when there are no years.
    text += " Räkenskapsår: " + text::joined(titles, ", ") + ".";
    return text;
}

// The rows come from allCases, so a series added there appears in the table without an edit here.
ReportTable voucherSeriesTable()
{
    ReportTable table{{Column{"Serie", 1.0, false}, Column{"Används för", 6.0, false}}, {}};
    for (VoucherSeries series : allCases<VoucherSeries>())
        table.rows.push_back(
            {{std::string(letter(series)), std::string(title(series))}, Style::normal});
    return table;
}

// Shows which accounts feed each line of the statements. The ranges are read from the layouts
// instead of being typed in, so the table follows when a layout changes.
ReportTable statementMappingTable()
{
    // The array keeps pointers, so the three accessors must return references to layouts that
    // outlive the loop.
    const std::pair<const char*, const StatementLayout*> layouts[] = {
        {"Resultaträkning", &StatementLayout::incomeStatement()},
        {"Balansräkning, tillgångar", &StatementLayout::assets()},
        {"Balansräkning, eget kapital och skulder", &StatementLayout::equityAndLiabilities()},
    };
    ReportTable table{{Column{"Post", 5.0, false}, Column{"Konton", 2.0, false}}, {}};
    for (const auto& [layoutTitle, layout] : layouts) {
        // The group row names the layout that the following rows belong to; its empty second cell
        // keeps it as wide as the table's two columns.
        table.rows.push_back({{layoutTitle, ""}, Style::group});
        for (const StatementLayout::Item& item : layout->items) {
            // An item can hold something other than a Line. get_if then gives null and the item is
            // skipped, since only lines carry account ranges to print.
            const auto* line = std::get_if<StatementLayout::Line>(&item);
            if (!line)
                continue;
            std::vector<std::string> ranges;
            // Both ends are always written: the ranges 3000 to 3799 and 3900 to 3999 give
            // "3000–3799, 3900–3999", and a range of the single account 2650 gives "2650–2650".
            for (const StatementLayout::AccountRange& range : line->ranges)
                ranges.push_back(std::to_string(range.first) + "–" + std::to_string(range.last));
            table.rows.push_back({{line->title, text::joined(ranges, ", ")}, Style::normal});
        }
    }
    return table;
}

ReportTable chartTable(const std::vector<Account>& accounts)
{
    ReportTable table{
        {Column{"Konto", 0.8, false}, Column{"Namn", 6.0, false}, Column{"Status", 1.0, false}},
        {}};
    // Inactive accounts are kept and marked in the last column, so the table shows the whole chart
    // it was given.
    for (const Account& account : accounts)
        table.rows.push_back({{std::to_string(account.number),
                               account.name,
                               account.isActive ? "Aktivt" : "Inaktivt"},
                              Style::normal});
    return table;
}

ReportTable vatCodeTable(const std::vector<VatCode>& codes)
{
    ReportTable table{{Column{"Kod", 0.8, false},
                       Column{"Benämning", 4.0, false},
                       Column{"Sats", 0.8, false},
                       Column{"Konto → ruta", 3.0, false},
                       Column{"Aktiv", 0.7, false}},
                      {}};
    for (const VatCode& code : codes) {
        std::vector<std::string> mappings;
        // Each pair becomes one entry: account 2611 mapped to a box numbered 10 reads "2611 → 10",
        // and several are joined with commas in one cell. A code without mappings still gets its
        // row.
        for (const auto& [account, box] : code.boxMappings())
            mappings.push_back(std::to_string(account) + " → " + number(box));
        table.rows.push_back({{code.id,
                               code.name,
                               code.rate.description(),
                               text::joined(mappings, ", "),
                               code.isActive ? "Ja" : "Nej"},
                              Style::normal});
    }
    return table;
}

ReportTable templateTable(const std::vector<BookingTemplate>& templates)
{
    ReportTable table{
        {Column{"Mall", 4.0, false}, Column{"Sats", 0.8, false}, Column{"Kontering", 4.0, false}},
        {}};
    for (const BookingTemplate& bookingTemplate : templates) {
        std::vector<std::string> lines;
        // Debit is written "D" and the other side "K". A debit line on account 4010 whose part is
        // titled "Netto" reads "D 4010 Netto".
        for (const TemplateLine& line : bookingTemplate.lines)
            lines.push_back(std::string(line.side == TemplateLine::Side::debit ? "D" : "K") + " "
                            + std::to_string(line.account) + " " + std::string(title(line.part)));
        // The table has no status column, so an inactive template is marked by a suffix on its
        // name.
        table.rows.push_back(
            {{bookingTemplate.name + (bookingTemplate.isActive ? "" : " (inaktiv)"),
              bookingTemplate.vatRate.description(),
              text::joined(lines, ", ")},
             Style::normal});
    }
    return table;
}

// One row per version at its earliest event, earliest first; equal times keep the order in which
// the versions first occur among the events.
ReportTable versionTable(const std::vector<AuditEvent>& events)
{
    // A vector, not a map, because the order of first occurrence must survive as the tie-breaker
    // for the sort below.
    std::vector<std::pair<std::string, Instant>> versions;
    for (const AuditEvent& event : events) {
        auto found = std::find_if(versions.begin(), versions.end(), [&](const auto& v) {
            return v.first == event.appVersion;
        });
        // Events may arrive in any order, so a known version's time is lowered whenever an earlier
        // event turns up. With version A at 5, B at 3 and A at 2, A is stored with 5, then lowered
        // to 2, and ends up before B.
        if (found == versions.end())
            versions.emplace_back(event.appVersion, event.timestamp);
        else if (event.timestamp < found->second)
            found->second = event.timestamp;
    }
    // The sort has to wait until all events are read, since any of them can still move a version's
    // first use back.
    std::stable_sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
    });
    ReportTable table{{Column{"Version", 1.5, false}, Column{"Först använd", 3.0, false}}, {}};
    for (const auto& [version, firstUsed] : versions)
        table.rows.push_back({{version, swedishTimestamp(firstUsed)}, Style::normal});
    return table;
}

// Returns the tail of a sentence: it opens with a comma because systemDocumentation puts
// "Bokföringen förs i programmet" and the program name in front of it.
std::string systemText()
{
    return ", en lokal Linux-app som lagrar allt i en SQLite-databas. Underlag (kvitton, fakturor) "
           "importeras och sparas oförändrade i sitt ursprungliga format, namngivna efter "
           "innehållets kontrollsumma (SHA-256). Varje verifikation registreras först som utkast "
           "och bokförs sedan: den får nästa nummer i sin serie och kan därefter inte ändras eller "
           "tas bort, vilket databasen själv kontrollerar. Fel rättas med en rättelseverifikation "
           "som hänvisar till originalet.";
}

// The text points to "momskoderna nedan", so this paragraph has to stay ahead of the section with
// the VAT codes.
std::string flowText()
{
    return "Flödet: underlag → verifikation (manuellt, via konteringsmall, betalning av faktura "
           "eller momsavräkning) → grundbok (registreringsordning) och huvudbok (per konto) → "
           "saldobalans → resultat- och balansräkning. Kundfakturor numreras i en egen obruten "
           "serie och arkiveras som PDF när de utfärdas. Momsrapporten beräknas från kontona via "
           "momskoderna nedan. Alla bokföringar och ändringar av inställningar loggas i "
           "behandlingshistoriken.";
}

// The folder is inserted exactly as given. It is copied into a std::string first, since the
// surrounding text is joined with string concatenation.
std::string archivePlan(std::string_view dataRoot)
{
    return "Databasen och underlagen finns i " + std::string(dataRoot)
           + " på företagets dator. Efter varje räkenskapsår skapas ett årsarkiv (zip) med "
             "säkerhetskopia av databasen, SIE-fil, grundbok, huvudbok, saldobalans, resultat- och "
             "balansräkning, momsrapporter, behandlingshistorik, denna systemdokumentation och "
             "alla underlag. Arkivet sparas på minst två platser, varav en utanför datorn. "
             "Räkenskapsinformationen bevaras till och med det sjunde året efter utgången av det "
             "kalenderår då räkenskapsåret avslutades (BFL 7 kap 2 §). Pappersunderlag får "
             "förstöras när de skannats eller fotograferats och sparats i Varnolt (BFL 7 kap 6 §).";
}

} // namespace

ReportDocument systemDocumentation(const Company& company,
                                   const std::vector<Account>& accounts,
                                   const std::vector<VatCode>& vatCodes,
                                   const std::vector<BookingTemplate>& templates,
                                   const std::vector<FiscalYear>& years,
                                   const std::vector<AuditEvent>& auditEvents,
                                   std::string_view dataRoot,
                                   const Clock& clock,
                                   const std::string& appVersion)
{
    // The clock is read once, so the day in the subtitle and the document's own time come from the
    // same instant, even when the call runs across midnight.
    const Instant now = clock.now();
    const std::string programName = "Varnolt";
    // The order here is the order of the document. Section numbers are part of the heading texts,
    // so adding or moving a section means renumbering the ones after it. Tables follow the
    // paragraph that introduces them, and a table with no rows is still included, which keeps the
    // structure the same for a company with empty lists.
    std::vector<ReportDocument::Block> blocks{
        Heading{"1. Företaget och bokföringen"},
        Paragraph{companySentence(company, byStart(years))},
        Heading{"2. Systemets delar (samlingsplan)"},
        Paragraph{"Bokföringen förs i programmet " + programName + systemText()},
        Paragraph{flowText()},
        voucherSeriesTable(),
        Heading{"3. Kontoplan och koppling till årsbokslutet"},
        Paragraph{"Kontoplanen bygger på BAS 2026. Raderna i resultat- och balansräkningen "
                  "summerar följande kontointervall."},
        statementMappingTable(),
        chartTable(accounts),
        Heading{"4. Momskoder"},
        Paragraph{"Momsdeklarationens rutor beräknas genom att summera kontona som momskoderna "
                  "kopplar till respektive ruta."},
        vatCodeTable(vatCodes),
        Heading{"5. Konteringsmallar"},
        templateTable(templates),
        Heading{"6. Arkivplan"},
        Paragraph{archivePlan(dataRoot)},
        Heading{"7. Programversioner"},
        versionTable(auditEvents),
    };
    return ReportDocument{"Systemdokumentation",
                          company.name + " · " + programName + " " + appVersion + " · upprättad "
                              + Day::fromInstant(now).description(),
                          std::move(blocks),
                          now};
}

} // namespace varnolt::Reports

/*
 * Sets up the single company of a database and later changes its details, writing an audit entry
 * beside each change. Both entry points refuse an accounting method other than cash before they
 * open a write. setUp() stores the company first, then for a limited company swaps the sole
 * proprietor's equity accounts and templates for its own, and last adds the first fiscal year.
 * save() compares the new details with the stored ones, skips an unchanged company, and turns the
 * differences into the audit text.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/books/Account.h"
#include "core/books/BookkeepingError.h"
#include "core/books/Company.h"
#include "core/books/LegalFormRules.h"
#include "core/books/TemplateCatalog.h"
#include "core/foundation/Text.h"
#include "database/AppDatabase.h"
#include "database/internal/FiscalYears.h"
#include "database/internal/Frame.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

namespace {

// Called by setUp() and save() ahead of their write, so a refused method leaves the database
// untouched.
void requireCashMethod(const Company& company)
{
    if (company.accountingMethod != AccountingMethod::cash) {
        throw BookkeepingError(
            BookkeepingError::AccountingMethodNotAvailable{company.accountingMethod});
    }
}

// One line in 2010–2019, both ends included, is enough: a template on 1930 and 2013 counts, one on
// 1930 and 2081 does not.
bool usesSoleProprietorEquity(const BookingTemplate& bookingTemplate)
{
    for (const auto& line : bookingTemplate.lines) {
        if (line.account >= 2010 && line.account <= 2019) {
            return true;
        }
    }
    return false;
}

// The accounts and templates a limited company needs, in place of the sole proprietor's equity.
void prepareForLimitedCompany(const AppDatabase& database, sqlite::Connection& connection)
{
    std::vector<std::string> numbers;
    for (const auto& account : BASChart::limitedCompany()) {
        // An account already in the chart keeps its name and flag.
        connection.execute(
            "INSERT OR IGNORE INTO account (number, name, isActive) VALUES (?, ?, ?)",
            account.number,
            account.name,
            account.isActive);
        numbers.push_back(std::to_string(account.number));
    }
    // The accounts are only switched off, not deleted, so their rows stay in the chart. Running
    // after the inserts, this also covers any account in the range that was just added.
    connection.execute("UPDATE account SET isActive = 0 WHERE number BETWEEN 2010 AND 2019");

    for (const auto& stored : fetchAll<BookingTemplate>(connection)) {
        if (usesSoleProprietorEquity(stored)) {
            deleteRecord(connection, stored);
        }
    }
    // MAX() over an empty table still yields one row, holding NULL. The first value_or handles a
    // missing row, the second the NULL, and either way numbering starts from 0. The query follows
    // the deletions above, so removed templates do not count.
    const std::int64_t highest =
        connection
            .fetchOne<std::optional<std::int64_t>>("SELECT MAX(sortOrder) FROM bookingTemplate")
            .value_or(std::nullopt)
            .value_or(0);
    std::vector<std::string> names;
    std::int64_t sortOrder = highest;
    for (auto bookingTemplate : TemplateCatalog::limitedCompany()) {
        // Incremented before use: with a highest sortOrder of 12, the first new template gets 13
        // and the next 14, which places them after the templates that were kept.
        bookingTemplate.sortOrder = ++sortOrder;
        insert(connection, bookingTemplate);
        names.push_back(bookingTemplate.name);
    }

    appendAudit(database,
                connection,
                AuditKind::accountChanged,
                "Kontoplan för aktiebolag: lade till " + text::joined(numbers, ", ")
                    + ", inaktiverade 2010–2019",
                std::nullopt);
    appendAudit(database,
                connection,
                AuditKind::templateChanged,
                "Mallar för aktiebolag: " + text::joined(names, ", "),
                std::nullopt);
}

std::string optionalText(const std::optional<std::string>& text)
{
    return text ? *text : std::string("inget");
}

// The changed fields, "telefon: 08-1 → 08-2, F-skatt: nej → ja"; "nya uppgifter" without old ones.
std::string changes(const std::optional<Company>& old, const Company& changed)
{
    if (!old) {
        return "nya uppgifter";
    }
    std::vector<std::string> entries;
    // Works on finished texts, so a field is listed only when its printed form differs. Values are
    // converted by the caller before they get here.
    auto add = [&](std::string_view label, const std::string& before, const std::string& after) {
        if (before != after) {
            entries.push_back(std::string(label) + ": " + before + " → " + after);
        }
    };
    auto yesNo = [](bool value) {
        return std::string(value ? "ja" : "nej");
    };
    add("namn", old->name, changed.name);
    add("organisationsnummer", old->organizationNumber, changed.organizationNumber);
    // Compared as optionals rather than through add(), so an absent office and one whose text
    // happens to be "inget" still count as different.
    if (old->registeredOffice != changed.registeredOffice) {
        entries.push_back("styrelsens säte: " + optionalText(old->registeredOffice) + " → "
                          + optionalText(changed.registeredOffice));
    }
    add("bokföringsmetod",
        std::string(title(old->accountingMethod)),
        std::string(title(changed.accountingMethod)));
    add("adress", old->streetAddress, changed.streetAddress);
    add("postnummer", old->postalCode, changed.postalCode);
    add("ort", old->city, changed.city);
    add("e-post", old->email, changed.email);
    add("telefon", old->phone, changed.phone);
    if (old->vatNumber != changed.vatNumber) {
        entries.push_back("momsregistreringsnummer: " + optionalText(old->vatNumber) + " → "
                          + optionalText(changed.vatNumber));
    }
    add("momsperiod", std::string(title(old->vatPeriod)), std::string(title(changed.vatPeriod)));
    add("F-skatt", yesNo(old->hasFTax), yesNo(changed.hasFTax));
    add("bankgiro", old->bankgiro, changed.bankgiro);
    add("plusgiro", old->plusgiro, changed.plusgiro);
    add("IBAN", old->iban, changed.iban);
    add("BIC", old->bic, changed.bic);
    add("betalningsvillkor",
        std::to_string(old->paymentTermsDays) + " dagar",
        std::to_string(changed.paymentTermsDays) + " dagar");
    add("första fakturanummer",
        std::to_string(old->firstInvoiceNumber),
        std::to_string(changed.firstInvoiceNumber));
    // "inga" comes out when the two records agree in every field compared above, even if they
    // differ in one that is not listed here.
    return entries.empty() ? std::string("inga") : text::joined(entries, ", ");
}

} // namespace

void AppDatabase::setUp(const Company& company, const FiscalYear& firstYear) const
{
    requireCashMethod(company);
    // The result is not used, so only an exception from the rules of this legal form can stop the
    // setup, and it does so before anything is written.
    rules(company.legalForm).validate(firstYear);
    write(*this, [&](sqlite::Connection& connection) {
        // A second company is refused by the schema: one database, one company.
        insert(connection, company);
        appendAudit(*this,
                    connection,
                    AuditKind::companyChanged,
                    "Registrerade " + company.name + " (" + std::string(title(company.legalForm))
                        + ", " + std::string(title(company.accountingMethod)) + ")",
                    entityId(company.id));
        // Must stay after the company insert: when that insert is refused, the chart and templates
        // of the existing company are not touched.
        if (company.legalForm == LegalForm::limitedCompany) {
            prepareForLimitedCompany(*this, connection);
        }
        insertFiscalYear(*this, connection, firstYear);
    });
}

void AppDatabase::save(const Company& company) const
{
    requireCashMethod(company);
    write(*this, [&](sqlite::Connection& connection) {
        const auto stored = fetchByKey<Company>(connection, company.id);
        // An empty optional never equals a company, so one that is not stored yet passes this test
        // and is written, with "nya uppgifter" in the audit entry.
        if (stored == company) {
            return;
        }
        // The accounts and templates were chosen by legal form in setUp(), and nothing here would
        // convert them.
        if (stored && stored->legalForm != company.legalForm) {
            throw BookkeepingError(BookkeepingError::LegalFormFixed{});
        }
        // The namespace is needed because a plain save() would find the member functions first.
        // The old record was read above, since changes() needs it after this line has replaced it.
        varnolt::save(connection, company);
        appendAudit(*this,
                    connection,
                    AuditKind::companyChanged,
                    "Ändrade företagsuppgifter: " + changes(stored, company),
                    entityId(company.id));
    });
}

} // namespace varnolt

/*
 * Holds the company being entered during set-up and derives its legal form and first fiscal year.
 * A lookup starts with beginLookup() and must end in lookupSucceeded() or lookupFailed(), which
 * clear the loading flag and open the details. Both then guess the legal form from the
 * organisation number. The database is written only in setUp(), which works on a copy of the
 * company.
 */
#include "features/Setup/SetupModel.h"

#include <utility>

#include "core/foundation/Text.h"
#include "core/vat/VatLookup.h"
#include "database/AppDatabase.h"
#include "ui/CompanyForm.h"

namespace varnolt {

SetupModel::SetupModel(Day today)
    : m_company(initialCompany())
    , m_firstDay(*Day::fromYmd(today.year(), 1, 1))
{}

Company SetupModel::initialCompany()
{
    Company company;
    company.id = Uuid::random();
    company.legalForm = LegalForm::soleProprietorship;
    company.accountingMethod = AccountingMethod::cash;
    company.vatPeriod = VatPeriod::quarter;
    company.hasFTax = true;
    company.paymentTermsDays = 30;
    company.firstInvoiceNumber = 1;
    return company;
}

bool SetupModel::canLookUp() const
{
    return !m_isLoading && !text::trimmedSpacesAndTabs(m_input).empty();
}

std::optional<std::string> SetupModel::beginLookup()
{
    // A refused number returns before the loading flag is set and leaves the phase alone, so the
    // input can be corrected and tried again.
    auto digits = VatLookup::organizationDigits(m_input);
    if (!digits) {
        m_lookupMessage = LookupMessage{LookupError(LookupError::InvalidNumber{}).what(), true};
        return std::nullopt;
    }
    m_isLoading = true;
    m_lookupMessage.reset();
    return digits;
}

void SetupModel::lookupSucceeded(const Customer& customer)
{
    m_company.name = customer.name;
    m_company.organizationNumber = customer.organizationNumber;
    // An answer without a VAT number keeps the one already entered.
    if (!customer.vatNumber.empty())
        m_company.vatNumber = customer.vatNumber;
    m_company.streetAddress = customer.streetAddress;
    m_company.postalCode = customer.postalCode;
    m_company.city = customer.city;
    // Runs after the number and city are filled in, because the guess reads both.
    guessLegalForm();
    m_lookupMessage =
        LookupMessage{"Hittade " + customer.name
                          + " i EU:s momsregister. Kontrollera uppgifterna och fyll i resten.",
                      false};
    showDetails();
    m_isLoading = false;
}

void SetupModel::lookupFailed(std::string_view organizationDigits, std::string message)
{
    // Ten digits are split after the sixth: "1234567890" becomes "123456-7890". Any other length
    // leaves the organisation number untouched.
    if (organizationDigits.size() == 10) {
        m_company.organizationNumber = std::string{organizationDigits.substr(0, 6)} + "-"
                                       + std::string{organizationDigits.substr(6)};
    }
    guessLegalForm();
    m_lookupMessage = LookupMessage{std::move(message), true};
    showDetails();
    m_isLoading = false;
}

// Without a guess the chosen form stays. For a limited company the city becomes the registered
// office, but only where none has been entered.
void SetupModel::guessLegalForm()
{
    const auto form = varnolt::guessLegalForm(m_company.organizationNumber);
    if (!form)
        return;
    m_company.legalForm = *form;
    if (*form != LegalForm::limitedCompany)
        return;
    if (m_company.registeredOffice && !m_company.registeredOffice->empty())
        return;
    if (m_company.city.empty())
        return;
    m_company.registeredOffice = m_company.city;
}

FiscalYear SetupModel::firstYear() const
{
    const int month = m_company.legalForm == LegalForm::limitedCompany ? m_lastMonth : 12;
    Day end = Day::fromYmd(m_firstDay.year(), month, 1)->endOfMonth();
    // The chosen month may end before the first day, and the year then closes in the next calendar
    // year. With first day 15 September 2025 and month 8, 31 August 2025 is too early, so the end
    // becomes 31 August 2026.
    if (end < m_firstDay)
        end = Day::fromYmd(m_firstDay.year() + 1, month, 1)->endOfMonth();
    return FiscalYear{Uuid::random(), m_firstDay, end, FiscalYearStatus::open};
}

bool SetupModel::canSetUp() const
{
    return !text::trimmedSpacesAndTabs(m_company.name).empty()
           && CompanyFormRules::isSavable(m_company);
}

void SetupModel::setUp(const AppDatabase& database) const
{
    Company company = m_company;
    // The company takes its folder's id: a copy of its file in another company's folder is then
    // told from the original by every program, whatever each knew of the folders before.
    if (const auto folderId =
            Uuid::parse(database.attachmentsDirectory().parent_path().filename().string())) {
        // If the folder's name isn't a valid id, the random one from initialCompany() stays.
        company.id = *folderId;
    }
    database.setUp(company, firstYear());
}

std::string SetupModel::monthEnd(int month)
{
    return std::to_string(Day::daysInMonth(2026, month)) + " " + swedishCalendar().monthName(month);
}

std::optional<std::string>
SetupModel::cancelTarget(const std::vector<CompanyLibrary::Entry>& entries,
                         const std::string& activeId)
{
    for (const auto& entry : entries) {
        // An entry without a name counts as not set up and is passed over; among the rest, the
        // list's order decides.
        if (entry.id != activeId && entry.name)
            return entry.id;
    }
    return std::nullopt;
}

std::string SetupModel::title(const std::vector<CompanyLibrary::Entry>& entries,
                              const std::string& activeId)
{
    return cancelTarget(entries, activeId) ? "Nytt företag" : "Välkommen till Varnolt";
}

} // namespace varnolt

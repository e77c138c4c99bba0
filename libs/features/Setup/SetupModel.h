#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/foundation/Day.h"
#include "core/invoicing/Customer.h"
#include "database/CompanyLibrary.h"

namespace varnolt {

class AppDatabase;

// The state and rules of the first-run set-up: the register lookup, the company being filled in
// and its first fiscal year. Nothing is written before setUp().
class SetupModel
{
public:
    enum class Phase { lookup, details };

    struct LookupMessage
    {
        std::string text;
        // The number was refused or the lookup failed; false: the register found the company.
        bool failed = false;

        friend bool operator==(const LookupMessage&, const LookupMessage&) = default;
    };

    // `today` decides the default first day: 1 January of its year.
    explicit SetupModel(Day today);

    // A sole proprietorship with the cash method, quarterly VAT, F-tax, 30 days and invoice 1.
    static Company initialCompany();

    Phase phase() const { return m_phase; }

    // "Fyll i uppgifterna själv", and the end of every lookup. There is no way back.
    void showDetails() { m_phase = Phase::details; }

    const std::string& input() const { return m_input; }

    void setInput(std::string input) { m_input = std::move(input); }

    // The arrow button: something typed besides blanks, and no lookup under way.
    bool canLookUp() const;

    bool isLoading() const { return m_isLoading; }

    const std::optional<LookupMessage>& lookupMessage() const { return m_lookupMessage; }

    // Starts a lookup: the ten digits to send, or absent (with the refusal as message) when the
    // input holds no valid number.
    std::optional<std::string> beginLookup();
    // The register's answer, applied in one step; opens the details.
    void lookupSucceeded(const Customer& customer);
    // A failed lookup: the typed digits become the organisation number; opens the details.
    void lookupFailed(std::string_view organizationDigits, std::string message);

    Company& company() { return m_company; }

    const Company& company() const { return m_company; }

    // The legal form (and a limited company's registered office) from the organisation number.
    void guessLegalForm();

    Day firstDay() const { return m_firstDay; }

    void setFirstDay(Day day) { m_firstDay = day; }

    int lastMonth() const { return m_lastMonth; }

    void setLastMonth(int month) { m_lastMonth = month; }

    // A new open year from firstDay to the end of the chosen month (December for a sole
    // proprietorship), never longer than twelve months. A new id on every call.
    FiscalYear firstYear() const;
    // "Kom igång": a name besides blanks, and no field the form marks (a wrong postal code).
    bool canSetUp() const;
    // Stores the company and its first year; throws the database's refusal.
    void setUp(const AppDatabase& database) const;

    // "28 februari": the last day of month 1 to 12 in a common year and its Swedish name.
    static std::string monthEnd(int month);
    // "Nytt företag" while another set-up company exists, else "Välkommen till Varnolt".
    static std::string title(const std::vector<CompanyLibrary::Entry>& entries,
                             const std::string& activeId);
    // The company "Avbryt" opens: the first other company that is set up; absent: no "Avbryt".
    static std::optional<std::string>
    cancelTarget(const std::vector<CompanyLibrary::Entry>& entries, const std::string& activeId);

private:
    Phase m_phase = Phase::lookup;
    std::string m_input;
    bool m_isLoading = false;
    std::optional<LookupMessage> m_lookupMessage;
    Company m_company;
    Day m_firstDay;
    int m_lastMonth = 12;
};

} // namespace varnolt

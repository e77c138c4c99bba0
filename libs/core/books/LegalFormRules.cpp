/*
 * Gathers the bookkeeping rules that depend on a company's legal form: which fiscal years are
 * valid, which year precedes another, and how closing balances become opening ones. LegalFormRules
 * holds the shared steps and relies on the concrete form for validate() and equityAccounts(). Each
 * form passes carryOver() its own mapping of equity accounts, and rules() picks the object for a
 * form.
 */
#include "core/books/LegalFormRules.h"

#include "core/books/BookkeepingError.h"

namespace varnolt {

std::string_view title(TaxForm form)
{
    switch (form) {
    case TaxForm::ne:
        return "NE-bilaga";
    case TaxForm::ink2:
        return "INK2";
    }
    return {};
}

FiscalYear LegalFormRules::nextYear(const FiscalYear& after) const
{
    FiscalYear year = after.next();
    // FiscalYear::next() knows nothing of legal forms, so the year is checked against this form's
    // rules before it is handed out.
    validate(year);
    return year;
}

std::vector<ResultLine> LegalFormRules::resultLines(Money result) const
{
    if (result.isZero())
        return {};
    // The two lines sum to zero. A result of 600 puts 600 on 8999 and -600 on the equity account,
    // after which Ledger::resultToCarry() has nothing left to carry.
    return {ResultLine{8999, result}, ResultLine{equityAccounts().resultOfYear, -result}};
}

AccountAmounts LegalFormRules::carryOver(const AccountAmounts& closing,
                                         const std::function<std::int64_t(std::int64_t)>& target)
{
    AccountAmounts carried;
    for (const auto& [account, balance] : closing) {
        const auto accountClass = account / 1000;
        // Only classes 1 and 2 pass into the new year; the other accounts start again without a
        // balance.
        if ((accountClass == 1 || accountClass == 2) && !balance.isZero())
            carried[target(account)] += balance;
    }
    // Accounts sent to the same target can cancel out: for a sole proprietor, 500 on 2013 and -500
    // on 2018 meet on 2010 as 0, which the check on each single balance cannot catch.
    std::erase_if(carried, [](const auto& entry) { return entry.second.isZero(); });
    return carried;
}

// Sole proprietorship

EquityAccounts SoleProprietorshipRules::equityAccounts() const
{
    return EquityAccounts{2010, 2019, 2010, 2013, 2018};
}

void SoleProprietorshipRules::validate(const FiscalYear& year) const
{
    // The start may be any day of the year, so 2024-03-01 to 2024-12-31 passes as a shortened
    // year.
    if (year.end.month() != 12 || year.end.day() != 31 || year.end.year() != year.start.year())
        throw BookkeepingError(BookkeepingError::NotCalendarYear{});
}

FiscalYear SoleProprietorshipRules::previousYear(const FiscalYear& before) const
{
    return FiscalYear::calendarYear(before.start.year() - 1);
}

AccountAmounts SoleProprietorshipRules::openingBalances(const AccountAmounts& fromClosing) const
{
    return carryOver(fromClosing, [](std::int64_t account) {
        return account >= 2010 && account <= 2019 ? std::int64_t{2010} : account;
    });
}

// Limited company

EquityAccounts LimitedCompanyRules::equityAccounts() const
{
    return EquityAccounts{2081, 2099, 2091, std::nullopt, std::nullopt};
}

void LimitedCompanyRules::validate(const FiscalYear& year) const
{
    // Days hold int years, so the month count cannot overflow.
    const std::int64_t months = (std::int64_t{year.end.year()} * 12 + year.end.month())
                                - (std::int64_t{year.start.year()} * 12 + year.start.month()) + 1;
    // Both end months count: July 2024 to December 2025 is 12 + 5 + 1 = 18 and passes, while an
    // end in January 2026 gives 19 and throws.
    if (year.end < year.start || year.end != year.end.endOfMonth() || months < 1 || months > 18)
        throw BookkeepingError(BookkeepingError::InvalidFiscalYear{});
}

FiscalYear LimitedCompanyRules::previousYear(const FiscalYear& before) const
{
    // A start of 2024-07-01 gives 2023-07-01 to 2024-06-30.
    FiscalYear year{Uuid::random(),
                    before.start.addingMonths(-12),
                    before.start.addingDays(-1),
                    FiscalYearStatus::open};
    // A year that starts mid-month has no valid year right before it: that one would have to end
    // mid-month. Refuse rather than hand out a year the check above would refuse later.
    validate(year);
    return year;
}

AccountAmounts LimitedCompanyRules::openingBalances(const AccountAmounts& fromClosing) const
{
    // Both 2098 and 2099 are emptied into 2091, where they add to any balance already there.
    return carryOver(fromClosing, [](std::int64_t account) {
        return account == 2098 || account == 2099 ? std::int64_t{2091} : account;
    });
}

const LegalFormRules& rules(LegalForm form)
{
    // The objects live until the program ends, so callers may keep the returned reference.
    static const SoleProprietorshipRules soleProprietorship;
    static const LimitedCompanyRules limitedCompany;
    switch (form) {
    case LegalForm::soleProprietorship:
        return soleProprietorship;
    case LegalForm::limitedCompany:
        break;
    }
    return limitedCompany;
}

} // namespace varnolt

#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/describe.hpp>

#include "core/books/Account.h"
#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/foundation/Money.h"
#include "core/foundation/StoredText.h"

namespace varnolt {

// The equity account numbers of a legal form.
struct EquityAccounts
{
    std::int64_t capital = 0;
    // Receives the year's result at closing.
    std::int64_t resultOfYear = 0;
    // Holds the results of earlier years.
    std::int64_t retainedEarnings = 0;
    std::optional<std::int64_t> withdrawals;
    std::optional<std::int64_t> deposits;

    friend bool operator==(const EquityAccounts&, const EquityAccounts&) = default;
};

enum class TaxForm { ne, ink2 };

template <>
struct StoredTextCases<TaxForm>
{
    static constexpr std::array values{
        std::pair{TaxForm::ne, std::string_view{"ne"}},
        std::pair{TaxForm::ink2, std::string_view{"ink2"}},
    };
};

// "NE-bilaga", "INK2"
[[nodiscard]] std::string_view title(TaxForm form);

// One entry of the result voucher.
using ResultLine = std::pair<std::int64_t, Money>;

// The rules that differ by legal form. Implementations are stateless; obtain them with rules().
class LegalFormRules
{
public:
    virtual ~LegalFormRules() = default;

    [[nodiscard]] virtual EquityAccounts equityAccounts() const = 0;
    [[nodiscard]] virtual TaxForm taxForm() const = 0;
    // Throws BookkeepingError (notCalendarYear or invalidFiscalYear) for a year this form refuses.
    virtual void validate(const FiscalYear& year) const = 0;
    // The open year right before `before`, with a fresh id. Never returns a year that validate()
    // refuses: where no such year can adjoin `before`, throws validate()'s BookkeepingError.
    [[nodiscard]] virtual FiscalYear previousYear(const FiscalYear& before) const = 0;
    // after.next(), checked with validate(): throws validate()'s BookkeepingError rather than
    // return a year this form refuses.
    [[nodiscard]] FiscalYear nextYear(const FiscalYear& after) const;
    // The result voucher for the year's result (profit positive): none for zero, else
    // (8999, result) and (resultOfYear, −result).
    [[nodiscard]] std::vector<ResultLine> resultLines(Money result) const;
    // Next year's opening balances from this year's closing balances.
    [[nodiscard]] virtual AccountAmounts
    openingBalances(const AccountAmounts& fromClosing) const = 0;

    // The class 1 and 2 accounts with a non-zero balance, mapped through `target`, summed per
    // target account; zero sums left out.
    [[nodiscard]] static AccountAmounts
    carryOver(const AccountAmounts& closing,
              const std::function<std::int64_t(std::int64_t)>& target);

protected:
    LegalFormRules() = default;
    LegalFormRules(const LegalFormRules&) = default;
    LegalFormRules& operator=(const LegalFormRules&) = default;
};

class SoleProprietorshipRules final : public LegalFormRules
{
public:
    [[nodiscard]] EquityAccounts equityAccounts() const override;

    [[nodiscard]] TaxForm taxForm() const override { return TaxForm::ne; }

    // Ends on 31 December of the year it starts in; the start may be any day of that year.
    void validate(const FiscalYear& year) const override;
    // The calendar year before the given year's start year.
    [[nodiscard]] FiscalYear previousYear(const FiscalYear& before) const override;
    // 2010-2019 all go into 2010.
    [[nodiscard]] AccountAmounts openingBalances(const AccountAmounts& fromClosing) const override;
};

class LimitedCompanyRules final : public LegalFormRules
{
public:
    [[nodiscard]] EquityAccounts equityAccounts() const override;

    [[nodiscard]] TaxForm taxForm() const override { return TaxForm::ink2; }

    // Ends on the last day of a month, not before its start, touching at most 18 calendar months.
    void validate(const FiscalYear& year) const override;
    // The twelve months ending the day before the given start; a start that is not the first of a
    // month leaves no valid year before it (invalidFiscalYear).
    [[nodiscard]] FiscalYear previousYear(const FiscalYear& before) const override;
    // 2098 and 2099 go into 2091.
    [[nodiscard]] AccountAmounts openingBalances(const AccountAmounts& fromClosing) const override;
};

// The rules of a legal form: stateless singletons.
[[nodiscard]] const LegalFormRules& rules(LegalForm form);

BOOST_DESCRIBE_STRUCT(EquityAccounts,
                      (),
                      (capital, resultOfYear, retainedEarnings, withdrawals, deposits))

} // namespace varnolt

/*
 * Works out the corporate tax of a fiscal year and the voucher lines that bring the books in step
 * with it. The constructor reads the ledger once; everything after that is derived on demand from
 * the stored amounts, from surplus to taxable income to tax base to tax. Money counts öre, so the
 * divisors used here both apply a rate and turn öre into kronor. Rounding takes place at the tax
 * base and again at the tax, so the order of the steps affects the outcome.
 */
#include "core/yearend/YearEndTax.h"

#include <limits>
#include <string>

#include <boost/container_hash/hash.hpp>

#include "core/foundation/CheckedArithmetic.h"
#include "core/foundation/Error.h"

namespace varnolt {

namespace {

// Both ends are included, so 8811 to 8811 picks a single account. A range without accounts gives
// zero.
Money changeOf(const LedgerSnapshot& ledger, std::int64_t first, std::int64_t last)
{
    Money total = Money::zero;
    for (const AccountBalance& balance : ledger.balances())
        if (balance.account.number >= first && balance.account.number <= last)
            total += balance.change;
    return total;
}

} // namespace

// The result and the allocation are set in the body: members are initialised in declaration order,
// and both are declared before the booked amounts they need.
CorporateTax::CorporateTax(const LedgerSnapshot& ledger,
                           Money standardIncome,
                           Money deficitBroughtForward,
                           std::optional<Money> allocation)
    : nonDeductible(changeOf(ledger, 6072, 6072) + changeOf(ledger, 6982, 6982)
                    + changeOf(ledger, 6992, 6992) + changeOf(ledger, 8423, 8423))
    , nonTaxable(-changeOf(ledger, 8314, 8314))
    , standardIncome(standardIncome)
    , deficitBroughtForward(deficitBroughtForward)
    , bookedAllocation(changeOf(ledger, 8811, 8811))
    , bookedTax(changeOf(ledger, 8900, 8989))
{
    // 8999 carries the year's result into equity, not part of the result itself.
    resultBeforeAllocationAndTax =
        Ledger::yearResult(ledger.balances()) + bookedAllocation + bookedTax;
    // A given zero differs from none: zero makes lines() reverse a booked allocation, none keeps
    // it.
    this->allocation = allocation.value_or(bookedAllocation);
}

namespace {

// a × m ÷ d cut toward zero, the product exact: the tax of any result the books hold has a value.
std::int64_t wholeQuotient(std::int64_t a, std::int64_t m, std::int64_t d)
{
    // The product of two 64-bit factors fits in 128 bits, so only the quotient needs a range
    // check.
    __extension__ using Wide = __int128;
    const Wide quotient = static_cast<Wide>(a) * m / d;
    if (quotient < std::numeric_limits<std::int64_t>::min()
        || quotient > std::numeric_limits<std::int64_t>::max())
        throw ArithmeticError();
    return static_cast<std::int64_t>(quotient);
}

} // namespace

Money CorporateTax::surplusBeforeAllocation() const
{
    return resultBeforeAllocationAndTax + nonDeductible - nonTaxable + standardIncome
           - deficitBroughtForward;
}

Money CorporateTax::maxAllocation() const
{
    const Money surplus = surplusBeforeAllocation();
    if (surplus <= Money::zero)
        return Money::zero;
    // A surplus of 100 050 öre times 25 over 10 000 is 250.125, cut to 250 kronor.
    const std::int64_t kronor = wholeQuotient(surplus.ore, maxAllocationPercent, 10'000);
    return Money{detail::checkedMultiply(kronor, 100)};
}

Money CorporateTax::taxableIncome() const
{
    return surplusBeforeAllocation() - allocation;
}

Money CorporateTax::taxBase() const
{
    const Money income = taxableIncome();
    if (income <= Money::zero)
        return Money::zero;
    // Integer division drops the remainder: 12 345 678 öre becomes 12 340 000 öre, or 123 400
    // kronor.
    return Money{income.ore / 10'000 * 10'000};
}

Money CorporateTax::tax() const
{
    // A base of 12 340 000 öre times 206 over 100 000 is 25 420.4, cut to 25 420 kronor.
    const std::int64_t kronor = wholeQuotient(taxBase().ore, ratePerMille, 100'000);
    return Money{detail::checkedMultiply(kronor, 100)};
}

std::vector<CorporateTax::Line> CorporateTax::lines(const FiscalYear& year) const
{
    std::vector<Line> result;
    const Money allocationDifference = allocation - bookedAllocation;
    if (!allocationDifference.isZero()) {
        // With 250 computed and 100 booked, 8811 is debited 150 and the reserve account credited
        // 150.
        result.emplace_back(8811, allocationDifference);
        result.emplace_back(fundAccount(year).number, -allocationDifference);
    }
    const Money taxDifference = tax() - bookedTax;
    if (!taxDifference.isZero()) {
        // 8910 lies within the range summed into bookedTax, so a posted tax line counts as booked
        // next time.
        result.emplace_back(8910, taxDifference);
        result.emplace_back(2512, -taxDifference);
    }
    return result;
}

Account CorporateTax::fundAccount(const FiscalYear& year)
{
    const int endYear = year.end.year();
    // The modulo of a year before year 0 would be negative; real years never are.
    const int lastDigit = ((endYear % 10) + 10) % 10;
    // The numbers run from 2120 to 2129 and repeat every ten years: 2024 and 2034 both give 2124,
    // told apart by name.
    return Account{2120 + lastDigit, "Periodiseringsfond " + std::to_string(endYear), true};
}

} // namespace varnolt

std::size_t
std::hash<varnolt::YearEndTax>::operator()(const varnolt::YearEndTax& tax) const noexcept
{
    std::size_t seed = std::hash<varnolt::Uuid>{}(tax.fiscalYearId);
    boost::hash_combine(seed, std::hash<varnolt::Money>{}(tax.standardIncome));
    boost::hash_combine(seed, std::hash<varnolt::Money>{}(tax.deficitBroughtForward));
    // An absent voucher contributes a fixed 0, so equal values hash alike.
    boost::hash_combine(seed, tax.voucherId ? std::hash<varnolt::Uuid>{}(*tax.voucherId) : 0U);
    return seed;
}

std::size_t
std::hash<varnolt::CorporateTax>::operator()(const varnolt::CorporateTax& tax) const noexcept
{
    std::size_t seed = 0;
    // Covers the same fields as the defaulted equality; a new field belongs in this list too.
    for (varnolt::Money amount : {tax.resultBeforeAllocationAndTax,
                                  tax.nonDeductible,
                                  tax.nonTaxable,
                                  tax.standardIncome,
                                  tax.deficitBroughtForward,
                                  tax.allocation,
                                  tax.bookedAllocation,
                                  tax.bookedTax})
        boost::hash_combine(seed, std::hash<varnolt::Money>{}(amount));
    return seed;
}

/*
 * Splits a fiscal year into VAT periods with filing deadlines, sums ledger lines into the boxes of
 * the return and builds the lines of a settlement voucher. compute() keeps exact öre in `exact`,
 * and boxes() and vatToPay() truncate from that map when called, so no rounded amount is stored.
 * The static settlementLines() uses no report: it clears account balances and takes both the
 * chosen lines and the amount to pay from its caller.
 */
#include "core/vat/VatReport.h"

#include <set>

#include <boost/container_hash/hash.hpp>

#include "core/foundation/CheckedArithmetic.h"

namespace varnolt {

namespace {

int monthsPerPeriod(VatPeriod kind)
{
    switch (kind) {
    case VatPeriod::month:
        return 1;
    case VatPeriod::quarter:
        return 3;
    case VatPeriod::year:
        return 12;
    }
    return 12;
}

// The given month of the given year, then `months` months on, as (year, month).
std::pair<int, int> monthsLater(int year, int month, int months)
{
    // Counting months from zero lets the division carry the year: November 2025 plus 2 gives index
    // 12, so 2026 and month 1.
    const int index = month - 1 + months;
    return {year + index / 12, index % 12 + 1};
}

Day firstOfMonth(int year, int month)
{
    // The result is dereferenced unchecked, so `month` must be 1 to 12.
    return *Day::fromYmd(year, month, 1);
}

// Whole kronor of an öre amount, truncated toward zero.
std::int64_t truncatedKronor(Money amount)
{
    return amount.ore / 100;
}

} // namespace

std::vector<VatReportingPeriod> VatReportingPeriod::periods(const FiscalYear& fiscalYear,
                                                            VatPeriod kind)
{
    const int n = monthsPerPeriod(kind);
    const Day start = fiscalYear.start;
    // Quarters follow the calendar: a start in May gives (5 - 1) / 3 * 3 + 1 = 4, so the first
    // step begins on 1 April. A yearly step begins in the fiscal year's own first month.
    Day cursor = kind == VatPeriod::year
                     ? firstOfMonth(start.year(), start.month())
                     : firstOfMonth(start.year(), (start.month() - 1) / n * n + 1);
    std::vector<VatReportingPeriod> result;
    while (cursor <= fiscalYear.end) {
        // The cursor moves on whole, unclipped steps and only the stored interval is cut. A
        // quarterly year starting 15 May gets 15 May to 30 June, then continues from 1 July. A
        // fiscal year longer than twelve months gets a second, shorter yearly period.
        const Day unclippedEnd = cursor.addingMonths(n).addingDays(-1);
        const Day first = std::max(cursor, fiscalYear.start);
        const Day last = std::min(unclippedEnd, fiscalYear.end);
        result.push_back(
            VatReportingPeriod{DayInterval{first, last}, kind, deadlineFor(last, kind)});
        cursor = unclippedEnd.addingDays(1);
    }
    return result;
}

Day VatReportingPeriod::deadlineFor(Day lastDay, VatPeriod kind)
{
    const auto [year, month] = monthsLater(lastDay.year(), lastDay.month(), 2);
    Day deadline;
    switch (kind) {
    case VatPeriod::month:
    case VatPeriod::quarter:
        // Due dates in January and August fall on the 17th: a period ending in November or June.
        // One ending in March is due 12 May.
        deadline = *Day::fromYmd(year, month, month == 1 || month == 8 ? 17 : 12);
        break;
    case VatPeriod::year:
        // A year ending in December 2025 is due 12 May 2026, one ending in June 2026 on 26 August
        // 2026.
        deadline = lastDay.month() == 12 ? *Day::fromYmd(lastDay.year() + 1, 5, 12)
                                         : *Day::fromYmd(year, month, 26);
        break;
    }
    return deadline.nextWorkingDay();
}

std::string VatReportingPeriod::title() const
{
    const Day last = interval.end;
    std::string year = std::to_string(last.year());
    switch (kind) {
    case VatPeriod::month: {
        std::string name = swedishCalendar().monthName(last.month());
        // Every Swedish month name starts with an ASCII letter.
        if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
            name[0] = static_cast<char>(name[0] - 'a' + 'A');
        return name + " " + year;
    }
    case VatPeriod::quarter:
        return "Kvartal " + std::to_string((last.month() - 1) / 3 + 1) + " " + year;
    case VatPeriod::year:
        return "Helår " + year;
    }
    return year;
}

VatReport VatReport::compute(const std::vector<LedgerLine>& lines,
                             const VatMapping& mapping,
                             DayInterval period)
{
    std::map<VatBox, Money> sums;
    std::set<std::int64_t> unmapped;
    for (const LedgerLine& line : lines) {
        if (!period.contains(line.date))
            continue;
        // Debits are positive in the ledger, so credit-normal boxes flip the sign: a line of -2500
        // öre adds 2500. A VAT account without a box is noted even if its lines cancel out.
        if (auto box = mapping.box(line.account))
            sums[*box] += isDebitNormal(*box) ? line.amount : -line.amount;
        else if (VatMapping::isVatAccount(line.account))
            unmapped.insert(line.account);
    }
    // Boxes whose lines cancel out are dropped, so they compare equal to boxes that had no lines.
    std::erase_if(sums, [](const auto& entry) { return entry.second.isZero(); });
    return VatReport{
        period, std::move(sums), std::vector<std::int64_t>(unmapped.begin(), unmapped.end())};
}

std::map<VatBox, std::int64_t> VatReport::boxes() const
{
    std::map<VatBox, std::int64_t> declared;
    for (const auto& [box, amount] : exact) {
        // Box 49 comes from vatToPay() below, so any sum mapped straight to it is ignored.
        if (box == VatBox::vatToPay)
            continue;
        if (const std::int64_t kronor = truncatedKronor(amount); kronor != 0)
            declared[box] = kronor;
    }
    if (const std::int64_t toPay = vatToPay(); toPay != 0)
        declared[VatBox::vatToPay] = toPay;
    return declared;
}

std::int64_t VatReport::vatToPay() const
{
    std::int64_t total = 0;
    for (const auto& [box, amount] : exact) {
        // Each box is truncated before summing so the total agrees with the declared boxes. Output
        // VAT of 100.90 and 50.90 less input VAT of 20.50 gives 100 + 50 - 20 = 130, while
        // exactVatToPay() gives 131.30.
        if (isOutputVat(box))
            total = detail::checkedAdd(total, truncatedKronor(amount));
        else if (box == VatBox::inputVat)
            total = detail::checkedSubtract(total, truncatedKronor(amount));
    }
    return total;
}

Money VatReport::exactVatToPay() const
{
    Money total;
    for (const auto& [box, amount] : exact) {
        if (isOutputVat(box))
            total += amount;
        else if (box == VatBox::inputVat)
            total -= amount;
    }
    return total;
}

std::vector<std::pair<std::int64_t, Money>>
VatReport::settlementLines(const std::vector<LedgerLine>& periodLines, std::int64_t toPay)
{
    std::map<std::int64_t, Money> balances;
    for (const LedgerLine& line : periodLines)
        if (VatMapping::isVatAccount(line.account))
            balances[line.account] += line.amount;

    std::vector<std::pair<std::int64_t, Money>> result;
    Money total;
    // Balances of -100.60 and 40.20 become lines of 100.60 and -40.20, leaving `total` at 60.40.
    // With toPay 60, account 2650 gets -60.00 and 3740 gets -0.40, so the voucher sums to zero.
    for (const auto& [account, balance] : balances) {
        if (balance.isZero())
            continue;
        result.emplace_back(account, -balance);
        total -= balance;
    }
    // Without this return, a non-zero toPay would give a voucher that only moves money between
    // 2650 and 3740.
    if (result.empty())
        return result;
    if (toPay != 0) {
        const Money taxAccount{-detail::checkedMultiply(toPay, 100)};
        result.emplace_back(2650, taxAccount);
        total += taxAccount;
    }
    if (!total.isZero())
        result.emplace_back(3740, -total);
    return result;
}

} // namespace varnolt

std::size_t std::hash<varnolt::VatReportingPeriod>::operator()(
    const varnolt::VatReportingPeriod& period) const noexcept
{
    std::size_t seed = 0;
    boost::hash_combine(seed, std::hash<varnolt::Day>{}(period.interval.start));
    boost::hash_combine(seed, std::hash<varnolt::Day>{}(period.interval.end));
    boost::hash_combine(seed, std::hash<std::string_view>{}(varnolt::toStoredText(period.kind)));
    boost::hash_combine(seed, std::hash<varnolt::Day>{}(period.deadline));
    return seed;
}

std::size_t
std::hash<varnolt::VatReport>::operator()(const varnolt::VatReport& report) const noexcept
{
    std::size_t seed = 0;
    boost::hash_combine(seed, std::hash<varnolt::Day>{}(report.period.start));
    boost::hash_combine(seed, std::hash<varnolt::Day>{}(report.period.end));
    // The map iterates in key order, so equal reports feed the seed in the same sequence.
    for (const auto& [box, amount] : report.exact) {
        boost::hash_combine(seed, std::hash<varnolt::VatBox>{}(box));
        boost::hash_combine(seed, std::hash<varnolt::Money>{}(amount));
    }
    for (std::int64_t account : report.unmappedVatAccounts)
        boost::hash_combine(seed, std::hash<std::int64_t>{}(account));
    return seed;
}

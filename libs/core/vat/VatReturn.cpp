/*
 * Answers, from one snapshot of ledger lines, VAT codes, settlements and filed returns, what a
 * period's report holds, what is left to settle and what has changed since filing. report() is the
 * base that settlementLines() and changesSinceFiled() recompute from, and state() gathers their
 * results for display. Settlements and filed returns belong to a period only when both dates match
 * exactly, while a settlement's ledger lines are found through its voucher id.
 */
#include "core/vat/VatReturn.h"

#include <algorithm>
#include <set>

#include <boost/container_hash/hash.hpp>

#include "core/foundation/CheckedArithmetic.h"

namespace varnolt {

namespace {

// Overlap is not enough: a settlement for April to June does not count for April alone.
bool sameInterval(const VatSettlement& settlement, DayInterval period)
{
    return settlement.start == period.start && settlement.end == period.end;
}

} // namespace

VatError::VatError(VatErrorCase errorCase)
    : CasedError(errorCase, messageFor(errorCase))
{}

std::string VatError::messageFor(const VatErrorCase& errorCase)
{
    // std::visit needs an overload for each alternative, so a new error case without a message
    // does not compile.
    struct Messages
    {
        std::string operator()(const UnmappedAccount& c) const
        {
            return "Konto " + std::to_string(c.account)
                   + " har momsbelopp men ingår inte i någon momskod. Koppla kontot till en ruta "
                     "under "
                     "Momskoder eller boka om beloppet.";
        }

        std::string operator()(const UnexplainedDifference& c) const
        {
            return "Momskontona och momsrapporten skiljer sig med " + c.difference.formatted()
                   + ", mer än öresavrundning. Kontrollera konteringarna på momskontona innan "
                     "avräkningen.";
        }

        std::string operator()(NothingToSettle) const
        {
            return "Det finns inget att avräkna för perioden.";
        }

        std::string operator()(NotVatRegistered) const
        {
            return "Företaget är inte momsregistrerat.";
        }

        std::string operator()(MissingOrganizationNumber) const
        {
            return "Ange person- eller organisationsnummer under Inställningar → Företag.";
        }
    };

    return std::visit(Messages{}, errorCase);
}

VatReport VatSnapshot::report(DayInterval period) const
{
    // A settlement voucher empties the VAT accounts, so counting its lines would cancel the VAT it
    // settles. Vouchers of all settlements are left out, since one for another period may be dated
    // inside this one.
    std::set<Uuid> settlementVouchers;
    for (const VatSettlement& settlement : settlements)
        settlementVouchers.insert(settlement.voucherId);
    std::vector<LedgerLine> business;
    for (const LedgerLine& line : lines)
        if (!settlementVouchers.contains(line.voucherId))
            business.push_back(line);
    return VatReport::compute(business, VatMapping::fromCodes(codes), period);
}

std::int64_t VatSnapshot::settledAmount(DayInterval period) const
{
    std::set<Uuid> own;
    for (const VatSettlement& settlement : settlements)
        if (sameInterval(settlement, period))
            own.insert(settlement.voucherId);
    Money total;
    // The date is not checked, because a settlement voucher may be dated after the period it
    // settles. Credits on 2650 are negative: two settlements of -6000 and 1000 öre sum to -5000,
    // so 50 kronor are settled.
    for (const LedgerLine& line : lines)
        if (line.account == 2650 && own.contains(line.voucherId))
            total += line.amount;
    return (-total).ore / 100;
}

std::vector<std::pair<std::int64_t, Money>> VatSnapshot::settlementLines(DayInterval period) const
{
    const VatReport current = report(period);
    // An unmapped account would be cleared by the voucher yet be missing from the amount to pay,
    // and its balance would end up on 3740. The lowest such account is reported first.
    if (!current.unmappedVatAccounts.empty())
        throw VatError(VatError::UnmappedAccount{current.unmappedVatAccounts.front()});

    std::set<Uuid> all;
    std::set<Uuid> own;
    for (const VatSettlement& settlement : settlements) {
        all.insert(settlement.voucherId);
        if (sameInterval(settlement, period))
            own.insert(settlement.voucherId);
    }
    // The period's own earlier settlements net out what they already moved.
    std::vector<LedgerLine> periodLines;
    // Three groups are told apart: this period's settlement lines count whatever their date, those
    // of other settlements are left out whatever their date, and the rest count by date.
    for (const LedgerLine& line : lines)
        if (own.contains(line.voucherId)
            || (!all.contains(line.voucherId) && period.contains(line.date)))
            periodLines.push_back(line);

    // Only what is not yet settled goes to 2650. With 60 kronor settled and the report now at 75,
    // toPay is 15. If nothing was posted since, the VAT balances net to zero and the result is
    // empty.
    const std::int64_t toPay = detail::checkedSubtract(current.vatToPay(), settledAmount(period));
    auto result = VatReport::settlementLines(periodLines, toPay);

    Money remainder;
    for (const auto& [account, amount] : result)
        if (account == 3740)
            remainder += amount;
    // Each declared box is truncated to whole kronor and may leave up to one krona behind.
    const auto declaredCount = static_cast<std::int64_t>(current.boxes().size());
    // In öre: with three declared boxes, box 49 included, a remainder of 299 passes and 300
    // throws. The minimum of one covers a period where each box is under one krona and none is
    // declared.
    const std::int64_t tolerance = 100 * std::max<std::int64_t>(declaredCount, 1);
    if (remainder.magnitude().ore >= tolerance)
        throw VatError(VatError::UnexplainedDifference{remainder});
    return result;
}

std::optional<VatReturn> VatSnapshot::filedReturn(DayInterval period) const
{
    // The first match wins, so the order of `returns` decides when several cover the same dates.
    for (const VatReturn& filed : returns)
        if (filed.start == period.start && filed.end == period.end)
            return filed;
    return std::nullopt;
}

std::vector<VatBox> VatSnapshot::changesSinceFiled(DayInterval period) const
{
    const auto filed = filedReturn(period);
    // An empty result also means that nothing was filed; filedReturn() tells the two cases apart.
    if (!filed)
        return {};
    const auto current = report(period).boxes();
    std::vector<VatBox> changed;
    // Going through the full list of boxes catches one found on only one side. A missing box
    // counts as 0, which fits boxes() leaving out zero amounts.
    for (VatBox box : allVatBoxes) {
        const auto now = current.find(box);
        const auto then = filed->declaredBoxes.find(rawValue(box));
        const std::int64_t currentAmount = now == current.end() ? 0 : now->second;
        const std::int64_t declaredAmount = then == filed->declaredBoxes.end() ? 0 : then->second;
        if (currentAmount != declaredAmount)
            changed.push_back(box);
    }
    return changed;
}

VatPeriodState VatSnapshot::state(DayInterval period) const
{
    VatPeriodState state;
    // Looked up before anything that can fail, so a filed return is shown even when the report
    // cannot be made.
    state.filed = filedReturn(period);
    // A sum beyond the amount range has no report either; the screen shows why, as for bad codes.
    try {
        state.report = report(period);
    } catch (const VarnoltError& error) {
        state.problem = error.message();
        // Without a report the settlement and change fields keep their defaults.
        return state;
    }
    // A settlement that would fail is not "nothing to settle": the period still needs the user,
    // and the reason is shown rather than hidden.
    try {
        state.needsSettlement = !settlementLines(period).empty();
    } catch (const VarnoltError& error) {
        state.needsSettlement = true;
        state.settlementProblem = error.message();
    }
    // Can be true together with needsSettlement, when lines were posted to the period after it was
    // settled.
    state.hasSettlement = std::ranges::any_of(
        settlements, [&](const VatSettlement& s) { return sameInterval(s, period); });
    try {
        state.changedBoxes = changesSinceFiled(period);
    } catch (const VarnoltError&) {
        // No problem text is set here; the list is just left empty.
        state.changedBoxes.clear();
    }
    return state;
}
} // namespace varnolt

std::size_t
std::hash<varnolt::VatReturn>::operator()(const varnolt::VatReturn& vatReturn) const noexcept
{
    std::size_t seed = 0;
    boost::hash_combine(seed, std::hash<varnolt::Uuid>{}(vatReturn.id));
    boost::hash_combine(seed, std::hash<varnolt::Day>{}(vatReturn.start));
    boost::hash_combine(seed, std::hash<varnolt::Day>{}(vatReturn.end));
    for (const auto& [box, amount] : vatReturn.declaredBoxes) {
        boost::hash_combine(seed, std::hash<std::int64_t>{}(box));
        boost::hash_combine(seed, std::hash<std::int64_t>{}(amount));
    }
    // The tick count is hashed because C++20 has no std::hash for time points.
    boost::hash_combine(seed,
                        std::hash<std::int64_t>{}(vatReturn.declaredAt.time_since_epoch().count()));
    return seed;
}

std::size_t std::hash<varnolt::VatSettlement>::operator()(
    const varnolt::VatSettlement& settlement) const noexcept
{
    std::size_t seed = 0;
    boost::hash_combine(seed, std::hash<varnolt::Uuid>{}(settlement.voucherId));
    boost::hash_combine(seed, std::hash<varnolt::Day>{}(settlement.start));
    boost::hash_combine(seed, std::hash<varnolt::Day>{}(settlement.end));
    return seed;
}

std::size_t
std::hash<varnolt::VatPeriodState>::operator()(const varnolt::VatPeriodState& state) const noexcept
{
    std::size_t seed = 0;
    // An absent report or filed return adds nothing to the seed, which at worst costs a collision.
    if (state.report)
        boost::hash_combine(seed, std::hash<varnolt::VatReport>{}(*state.report));
    boost::hash_combine(seed, std::hash<std::optional<std::string>>{}(state.problem));
    boost::hash_combine(seed, std::hash<bool>{}(state.needsSettlement));
    boost::hash_combine(seed, std::hash<bool>{}(state.hasSettlement));
    if (state.filed)
        boost::hash_combine(seed, std::hash<varnolt::VatReturn>{}(*state.filed));
    for (varnolt::VatBox box : state.changedBoxes)
        boost::hash_combine(seed, std::hash<varnolt::VatBox>{}(box));
    boost::hash_combine(seed, std::hash<std::optional<std::string>>{}(state.settlementProblem));
    return seed;
}

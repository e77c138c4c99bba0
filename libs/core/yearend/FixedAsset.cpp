/*
 * Works out straight-line depreciation for the fixed-asset register and picks the accounts it is
 * booked on. FixedAsset computes one year's amount from the cost, the useful life and what is
 * already written off. FixedAssetStatus adds up its list of depreciations and passes that sum on
 * as the amount already written off, so the last year takes only what is left. Nothing is stored
 * or booked here: the results follow from the fields and the arguments alone.
 */
#include "core/yearend/FixedAsset.h"

#include <algorithm>

#include <boost/container_hash/hash.hpp>

namespace varnolt {

Money FixedAsset::depreciation(const FiscalYear& year, Money alreadyDepreciated) const
{
    if (acquisitionDate > year.end || usefulLifeYears <= 0)
        return Money::zero;
    // Disposed of during the year still takes the year's amount.
    if (disposedDate && *disposedDate < year.start)
        return Money::zero;
    // Two roundings in turn: to the öre, then to whole kronor.
    const Money yearly = cost.multiplied(1, usefulLifeYears).multiplied(1, 100).multiplied(100, 1);
    // Caps the last year and gives zero once the cost is used up. A cost of 10 000 kronor over
    // three years gives 3 333 a year; after three years 9 999 is written off and the fourth takes
    // the one krona left.
    const Money left = std::max(cost - alreadyDepreciated, Money::zero);
    // A negative cost has nothing to write off; a negative depreciation would book the asset up.
    return std::max(std::min(yearly, left), Money::zero);
}

std::int64_t FixedAsset::depreciationExpenseAccount() const
{
    return account >= 1210 && account <= 1219 ? 7831 : 7832;
}

std::int64_t FixedAsset::accumulatedDepreciationAccount() const
{
    // Integer division drops the last digit: 1225 becomes 122, then 1220, then 1229.
    return account / 10 * 10 + 9;
}

Money FixedAsset::directExpenseLimit(std::int64_t year)
{
    // Amounts are in öre, so this is 28 650 kronor, shared by all years before 2025. The last
    // figure likewise serves 2026 and every later year.
    if (year < 2025)
        return Money{2'865'000};
    if (year == 2025)
        return Money{2'940'000};
    return Money{2'960'000};
}

Money FixedAssetStatus::accumulated() const
{
    Money total = Money::zero;
    for (const AssetDepreciation& depreciation : depreciations)
        total += depreciation.amount;
    return total;
}

Money FixedAssetStatus::bookValue() const
{
    return asset.cost - accumulated();
}

bool FixedAssetStatus::isDepreciated(const FiscalYear& year) const
{
    return std::ranges::any_of(depreciations, [&](const AssetDepreciation& depreciation) {
        return depreciation.fiscalYearId == year.id;
    });
}

Money FixedAssetStatus::pendingDepreciation(const FiscalYear& year) const
{
    // Checked first, since a second yearly amount would otherwise be offered as long as some of
    // the cost is left.
    if (isDepreciated(year))
        return Money::zero;
    return asset.depreciation(year, accumulated());
}

} // namespace varnolt

std::size_t
std::hash<varnolt::FixedAsset>::operator()(const varnolt::FixedAsset& asset) const noexcept
{
    std::size_t seed = 0;
    boost::hash_combine(seed, std::hash<varnolt::Uuid>{}(asset.id));
    boost::hash_combine(seed, std::hash<std::string>{}(asset.name));
    boost::hash_combine(seed, std::hash<std::int64_t>{}(asset.account));
    boost::hash_combine(seed, std::hash<varnolt::Day>{}(asset.acquisitionDate));
    boost::hash_combine(seed, std::hash<varnolt::Money>{}(asset.cost));
    boost::hash_combine(seed, std::hash<std::int64_t>{}(asset.usefulLifeYears));
    boost::hash_combine(seed, std::hash<std::optional<varnolt::Day>>{}(asset.disposedDate));
    boost::hash_combine(seed, std::hash<std::string>{}(asset.note));
    return seed;
}

std::size_t std::hash<varnolt::AssetDepreciation>::operator()(
    const varnolt::AssetDepreciation& depreciation) const noexcept
{
    std::size_t seed = 0;
    boost::hash_combine(seed, std::hash<varnolt::Uuid>{}(depreciation.assetId));
    boost::hash_combine(seed, std::hash<varnolt::Uuid>{}(depreciation.fiscalYearId));
    boost::hash_combine(seed, std::hash<varnolt::Money>{}(depreciation.amount));
    boost::hash_combine(seed, std::hash<varnolt::Uuid>{}(depreciation.voucherId));
    return seed;
}

std::size_t std::hash<varnolt::FixedAssetStatus>::operator()(
    const varnolt::FixedAssetStatus& status) const noexcept
{
    // The order of the depreciations counts, as it does when two statuses are compared.
    std::size_t seed = std::hash<varnolt::FixedAsset>{}(status.asset);
    for (const varnolt::AssetDepreciation& depreciation : status.depreciations)
        boost::hash_combine(seed, std::hash<varnolt::AssetDepreciation>{}(depreciation));
    return seed;
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "core/books/FiscalYear.h"
#include "core/foundation/Day.h"
#include "core/foundation/Money.h"
#include "core/foundation/Uuid.h"

namespace varnolt {

// An entry of the fixed-asset register (inventarier), written off straight-line over whole
// years. Nothing is validated here: the register screen and the database operations check input.
struct FixedAsset
{
    Uuid id;
    // Also the note of the asset's depreciation lines.
    std::string name;
    // The balance-sheet account the asset stands on, a 12xx account such as 1220.
    std::int64_t account = 0;
    Day acquisitionDate;
    Money cost;
    // The yearly depreciation is the cost divided by this.
    std::int64_t usefulLifeYears = 0;
    // Sold or scrapped; absent while in use.
    std::optional<Day> disposedDate;
    std::string note;

    // What is written off in `year` given what already is. A full yearly amount whatever day of
    // the year the asset was acquired: the cost over the useful life rounded to the öre, then to
    // whole kronor; never more than is left of the cost and never below zero. Zero when acquired
    // after the year, disposed of before it, or without a useful life. Throws ArithmeticError
    // only when the cost less what is written off leaves the 64-bit range.
    [[nodiscard]] Money depreciation(const FiscalYear& year, Money alreadyDepreciated) const;

    // 7831 for an asset on 1210-1219, else 7832.
    [[nodiscard]] std::int64_t depreciationExpenseAccount() const;
    // The asset's account with its last digit replaced by 9: 1220 gives 1229.
    [[nodiscard]] std::int64_t accumulatedDepreciationAccount() const;

    // Half the price base amount of the calendar year: equipment below it may be expensed
    // directly instead of being registered.
    [[nodiscard]] static Money directExpenseLimit(std::int64_t year);

    friend bool operator==(const FixedAsset&, const FixedAsset&) = default;
};

// One booked yearly depreciation of an asset. Never changed once stored.
struct AssetDepreciation
{
    Uuid assetId;
    Uuid fiscalYearId;
    // Written off; positive.
    Money amount;
    // The posted voucher that booked it.
    Uuid voucherId;

    friend bool operator==(const AssetDepreciation&, const AssetDepreciation&) = default;
};

// An asset as the register lists it: with the depreciations that still stand (those whose voucher
// has not been reversed).
struct FixedAssetStatus
{
    FixedAsset asset;
    std::vector<AssetDepreciation> depreciations;

    [[nodiscard]] const Uuid& id() const { return asset.id; }

    // Every depreciation, whatever its year.
    [[nodiscard]] Money accumulated() const;
    // Cost less accumulated.
    [[nodiscard]] Money bookValue() const;
    [[nodiscard]] bool isDepreciated(const FiscalYear& year) const;
    // Zero when the year is already depreciated, else the asset's depreciation for the year.
    [[nodiscard]] Money pendingDepreciation(const FiscalYear& year) const;

    friend bool operator==(const FixedAssetStatus&, const FixedAssetStatus&) = default;
};

BOOST_DESCRIBE_STRUCT(
    FixedAsset, (), (id, name, account, acquisitionDate, cost, usefulLifeYears, disposedDate, note))
BOOST_DESCRIBE_STRUCT(AssetDepreciation, (), (assetId, fiscalYearId, amount, voucherId))
BOOST_DESCRIBE_STRUCT(FixedAssetStatus, (), (asset, depreciations))

} // namespace varnolt

template <>
struct std::hash<varnolt::FixedAsset>
{
    std::size_t operator()(const varnolt::FixedAsset& asset) const noexcept;
};

template <>
struct std::hash<varnolt::AssetDepreciation>
{
    std::size_t operator()(const varnolt::AssetDepreciation& depreciation) const noexcept;
};

template <>
struct std::hash<varnolt::FixedAssetStatus>
{
    std::size_t operator()(const varnolt::FixedAssetStatus& status) const noexcept;
};

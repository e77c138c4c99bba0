#pragma once

#include <optional>
#include <vector>

#include "core/foundation/Uuid.h"
#include "core/yearend/FixedAsset.h"
#include "database/internal/sqlite/Connection.h"

namespace varnolt {

// The depreciation rows whose voucher no posted correction reverses, of one asset or (without an
// id) of all, in the table's order.
std::vector<AssetDepreciation> validDepreciations(sqlite::Connection& db,
                                                  const std::optional<Uuid>& assetId);

// The register: every asset by acquisition day, each with its valid depreciations.
std::vector<FixedAssetStatus> assetStatuses(sqlite::Connection& db);

} // namespace varnolt

#pragma once

#include "core/yearend/FixedAsset.h"
#include "core/yearend/YearEndLines.h"
#include "core/yearend/YearEndTax.h"
#include "database/internal/RowMapper.h"

// The tables of the year end: fixed assets and their depreciations, accruals, the tax.
namespace varnolt {

VARNOLT_RECORD_TABLE(FixedAsset, &FixedAsset::id)
VARNOLT_RECORD_TABLE(AssetDepreciation,
                     &AssetDepreciation::assetId,
                     &AssetDepreciation::fiscalYearId,
                     &AssetDepreciation::voucherId)
VARNOLT_RECORD_TABLE(YearEndAccrual, &YearEndAccrual::voucherId)
VARNOLT_RECORD_TABLE(YearEndTax, &YearEndTax::fiscalYearId)

} // namespace varnolt

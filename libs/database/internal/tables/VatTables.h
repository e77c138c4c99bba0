#pragma once

#include "core/vat/VatCode.h"
#include "core/vat/VatReturn.h"
#include "database/internal/RowMapper.h"

// The tables of VAT: the codes, the settlements and the filed returns.
namespace varnolt {

VARNOLT_RECORD_TABLE(VatCode, &VatCode::id)
VARNOLT_RECORD_TABLE(VatSettlement, &VatSettlement::voucherId)
VARNOLT_RECORD_TABLE(VatReturn, &VatReturn::id)

} // namespace varnolt

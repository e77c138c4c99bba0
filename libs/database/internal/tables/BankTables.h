#pragma once

#include "core/bank/BankTransaction.h"
#include "database/internal/RowMapper.h"

// The table of imported bank transactions.
namespace varnolt {

VARNOLT_RECORD_TABLE(BankTransaction, &BankTransaction::id)

} // namespace varnolt

#pragma once

#include "core/books/Voucher.h"
#include "core/foundation/Uuid.h"
#include "database/internal/sqlite/Connection.h"

namespace varnolt {

class AppDatabase;

// Inside a write: posts the caller's payment voucher for an unpaid supplier bill and marks the
// bill paid by it. Returns the posted voucher.
Voucher postSupplierBillPayment(const AppDatabase& database,
                                sqlite::Connection& connection,
                                const VoucherDetail& detail,
                                const Uuid& billId);

} // namespace varnolt

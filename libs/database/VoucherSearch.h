#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/books/Voucher.h"
#include "core/foundation/Day.h"
#include "core/foundation/Uuid.h"
#include "database/AppDatabase.h"

namespace varnolt {

// Which vouchers latestVouchers() lists, and how many.
struct VoucherSearch
{
    // Absent: drafts and posted vouchers alike.
    std::optional<VoucherStatus> status;
    // Found in the text or the counterparty, ignoring letter case; empty matches every voucher.
    std::string query;
    // Inclusive bounds on the voucher date.
    std::optional<Day> from;
    std::optional<Day> to;
    std::size_t limit = 50;
};

// The year's vouchers with their lines and attachments, newest date first and, on one date,
// newest created first (ties keep observeVouchers() order): the first `search.limit` that the
// search keeps, from one read. Reads no further than that, so a short list of a big year stays
// quick.
std::vector<VoucherDetail>
latestVouchers(const AppDatabase& database, const Uuid& fiscalYearId, const VoucherSearch& search);

} // namespace varnolt

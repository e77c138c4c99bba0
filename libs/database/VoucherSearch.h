#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/books/Voucher.h"
#include "core/foundation/Day.h"

namespace varnolt {

// Which vouchers AppDatabase::latestVouchers() lists, and how many.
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

} // namespace varnolt

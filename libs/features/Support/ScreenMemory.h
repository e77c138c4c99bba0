#pragma once

#include <set>

#include "core/foundation/Uuid.h"

namespace varnolt {

// What the user settled on a screen that the books do not store, kept while the window shows the
// company: a screen built again on the next visit starts from it instead of from nothing.
struct ScreenMemory
{
    // Fiscal years whose bank and cash balances the user confirmed on the year-end checklist.
    std::set<Uuid> bankConfirmedYears;
};

} // namespace varnolt

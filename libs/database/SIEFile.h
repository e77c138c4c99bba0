#pragma once

#include <string>
#include <string_view>

#include "core/foundation/Day.h"
#include "core/foundation/Uuid.h"
#include "database/AppDatabase.h"

namespace varnolt {

// The year's SIE file as bytes, exactly SIEExport::data() of SIEExport::text() over
// archiveSource(fiscalYearId), read for the file alone in one read: a year that holds a good part
// of the books in one pass over the lines table (its lines held in a compact form until they are
// written), a smaller one voucher by voucher as SQLite joins them, nothing held. Throws
// BookkeepingError::NotFound without a company or that year.
std::string sieFile(const AppDatabase& database,
                    const Uuid& fiscalYearId,
                    Day generated,
                    std::string_view programVersion);

} // namespace varnolt

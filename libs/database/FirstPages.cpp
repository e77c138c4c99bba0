#include "database/FirstPages.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "database/AppDatabase.h"
#include "database/PassedOverRows.h"
#include "database/internal/Frame.h"
#include "database/internal/RowMapper.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

VoucherPage AppDatabase::firstVouchers(const Uuid& fiscalYearId, std::size_t count) const
{
    return read(*this, [&](sqlite::Connection& connection) {
        VoucherPage page;
        const auto limit = static_cast<std::int64_t>(count);
        // The numbered vouchers come in the order of the year's (series, number) index, so the
        // read stops after `count` rows.
        auto vouchers = fetchAll<Voucher>(connection,
                                          "SELECT * FROM voucher WHERE fiscalYearId = ? "
                                          "AND number IS NOT NULL ORDER BY series, number LIMIT ?",
                                          fiscalYearId,
                                          limit);
        if (vouchers.size() < count) {
            auto drafts = fetchAll<Voucher>(connection,
                                            "SELECT * FROM voucher WHERE fiscalYearId = ? "
                                            "AND number IS NULL ORDER BY series, date, createdAt "
                                            "LIMIT ?",
                                            fiscalYearId,
                                            limit - static_cast<std::int64_t>(vouchers.size()));
            vouchers.insert(vouchers.end(),
                            std::make_move_iterator(drafts.begin()),
                            std::make_move_iterator(drafts.end()));
        }
        page.vouchers = voucherDetails(connection, std::move(vouchers));

        // A year holds few corrections: the reversing vouchers, then what they reverse.
        page.corrections = fetchAll<Voucher>(
            connection,
            "SELECT * FROM voucher WHERE reversesVoucherId IS NOT NULL AND +fiscalYearId = ?",
            fiscalYearId);
        const std::size_t reversing = page.corrections.size();
        for (std::size_t i = 0; i < reversing; ++i) {
            const auto original = page.corrections[i].reversesVoucherId;
            if (auto reversed = fetchByKey<Voucher>(connection, *original);
                reversed && reversed->fiscalYearId == fiscalYearId) {
                page.corrections.push_back(std::move(*reversed));
            }
        }
        return page;
    });
}

std::vector<VoucherDetail> AppDatabase::firstPostedVouchers(const Uuid& fiscalYearId,
                                                            std::size_t count) const
{
    return read(*this, [&](sqlite::Connection& connection) {
        // Only the posting time of each posted voucher is read to order them; the sort is stable
        // over the (series, number) order, and an absent time orders first.
        struct Posted
        {
            std::optional<Instant> at;
            std::int64_t rowid = 0;
        };

        std::vector<Posted> posted;
        auto statement = connection.prepare(
            "SELECT postedAt, rowid FROM voucher WHERE fiscalYearId = ? AND number IS NOT NULL "
            "AND status = 'posted' ORDER BY series, number");
        statement.bind(1, fiscalYearId);
        while (statement.step()) {
            posted.push_back(Posted{sqlite::instantColumn(statement, 0), statement.int64At(1)});
        }
        const auto first =
            posted.begin() + static_cast<std::ptrdiff_t>(std::min(count, posted.size()));
        std::stable_sort(posted.begin(), posted.end(), [](const Posted& a, const Posted& b) {
            return a.at < b.at;
        });
        std::vector<Voucher> vouchers;
        for (auto at = posted.begin(); at != first; ++at) {
            auto voucher =
                fetchAll<Voucher>(connection, "SELECT * FROM voucher WHERE rowid = ?", at->rowid);
            std::move(voucher.begin(), voucher.end(), std::back_inserter(vouchers));
        }
        return voucherDetails(connection, std::move(vouchers));
    });
}

Listed<AuditEvent> AppDatabase::latestAuditEvents(std::size_t count) const
{
    return read(*this, [&](sqlite::Connection& connection) {
        const PassedOverRows passedOver;
        std::vector<AuditEvent> events = fetchList<AuditEvent>(
            connection,
            "SELECT * FROM auditEvent ORDER BY timestamp DESC, rowid DESC LIMIT ?",
            static_cast<std::int64_t>(count));
        return Listed<AuditEvent>(std::move(events), passedOver.rows());
    });
}

} // namespace varnolt

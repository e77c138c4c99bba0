#include "database/FirstPages.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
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
        // Listed as observeVoucherList() lists them: a voucher that does not read is passed over.
        const PassedOverRows passedOver;
        const auto limit = static_cast<std::int64_t>(count);
        // The numbered vouchers come in the order of the year's (series, number) index, so the
        // read stops after `count` rows.
        auto vouchers = fetchList<Voucher>(connection,
                                           "SELECT * FROM voucher WHERE fiscalYearId = ? "
                                           "AND number IS NOT NULL ORDER BY series, number LIMIT ?",
                                           fiscalYearId,
                                           limit);
        if (vouchers.size() < count) {
            auto drafts = fetchList<Voucher>(connection,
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

        // A year holds few corrections, found in their own index: the reversing vouchers, then
        // what they reverse.
        page.corrections = fetchList<Voucher>(
            connection,
            "SELECT * FROM voucher WHERE fiscalYearId = ? AND reversesVoucherId IS NOT NULL",
            fiscalYearId);
        const std::size_t reversing = page.corrections.size();
        for (std::size_t i = 0; i < reversing; ++i) {
            const auto original = page.corrections[i].reversesVoucherId;
            if (auto reversed = fetchByKey<Voucher>(connection, *original);
                reversed && reversed->fiscalYearId == fiscalYearId) {
                page.corrections.push_back(std::move(*reversed));
            }
        }
        page.passedOver = passedOver.rows();
        return page;
    });
}

std::vector<VoucherDetail> AppDatabase::firstPostedVouchers(const Uuid& fiscalYearId,
                                                            std::size_t count) const
{
    if (count == 0) {
        return {};
    }
    return read(*this, [&](sqlite::Connection& connection) {
        // A posted voucher's place in the list: its posting time, an absent one first, then its
        // series and number as SQL orders them.
        struct Placed
        {
            std::optional<Instant> at;
            std::string series;
            std::int64_t number = 0;
            std::int64_t rowid = 0;
            bool withoutMilliseconds = false;
        };
        const auto placedOf = [](sqlite::Statement& statement) {
            std::vector<Placed> placed;
            while (statement.step()) {
                const bool isText = statement.columnType(0) == sqlite::ValueType::Text;
                placed.push_back(Placed{sqlite::instantColumn(statement, 0),
                                        statement.textAt(1),
                                        statement.int64At(2),
                                        statement.int64At(3),
                                        isText && statement.textAt(0).size() == 19});
            }
            return placed;
        };
        const auto placedBefore = [](const Placed& a, const Placed& b) {
            return std::tie(a.at, a.series, a.number) < std::tie(b.at, b.series, b.number);
        };

        // The posting-order index holds them sorted by the stored time, then series and number:
        // the read stops after `count`.
        auto first = connection.prepare(
            "SELECT postedAt, series, number, rowid FROM voucher WHERE fiscalYearId = ? "
            "AND status = 'posted' AND number IS NOT NULL ORDER BY postedAt, series, number "
            "LIMIT ?");
        first.bind(1, fiscalYearId);
        first.bind(2, static_cast<std::int64_t>(count));
        std::vector<Placed> placed = placedOf(first);

        // A time stored without milliseconds sorts before the same time stored with them, where
        // the list keeps one instant's vouchers in (series, number) order. Such a pair lies side
        // by side in the index, so only the page's last instant can reach past the page: its
        // vouchers are read again in the list's order.
        if (!placed.empty() && placed.back().at) {
            const Instant last = *placed.back().at;
            const auto group = std::find_if(
                placed.begin(), placed.end(), [&](const Placed& p) { return p.at == last; });
            const bool twinned = std::any_of(
                group, placed.end(), [](const Placed& p) { return p.withoutMilliseconds; });
            if (twinned) {
                const std::string stored = instantStoredText(last);
                const auto wanted = placed.end() - group;
                placed.erase(group, placed.end());
                auto instant = connection.prepare(
                    "SELECT postedAt, series, number, rowid FROM voucher WHERE fiscalYearId = ? "
                    "AND status = 'posted' AND number IS NOT NULL AND postedAt IN (?, ?) "
                    "ORDER BY series, number LIMIT ?");
                instant.bind(1, fiscalYearId);
                instant.bind(2, stored);
                instant.bind(3, stored.substr(0, 19));
                instant.bind(4, static_cast<std::int64_t>(wanted));
                auto again = placedOf(instant);
                std::move(again.begin(), again.end(), std::back_inserter(placed));
            }
        }
        // Earlier instants stored both ways are whole in the page: put in the list's order too.
        std::stable_sort(placed.begin(), placed.end(), placedBefore);

        std::vector<Voucher> vouchers;
        vouchers.reserve(placed.size());
        for (const Placed& p : placed) {
            // Passed over, where the caller listens (PassedOverRows), when it does not read.
            auto voucher =
                fetchList<Voucher>(connection, "SELECT * FROM voucher WHERE rowid = ?", p.rowid);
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

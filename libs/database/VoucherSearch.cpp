#include "database/VoucherSearch.h"

#include <string>
#include <utility>

#include "core/foundation/Text.h"
#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

std::vector<VoucherDetail> AppDatabase::latestVouchers(const Uuid& fiscalYearId,
                                                       const VoucherSearch& search) const
{
    if (search.limit == 0) {
        return {};
    }
    // The unary + keeps SQLite off the year's index: walking the date index from its end yields
    // the newest vouchers first, so the loop below stops after `limit` rows instead of reading and
    // sorting the whole year. Rows of later years are passed over on the way.
    std::string sql = "SELECT * FROM voucher WHERE +fiscalYearId = ?";
    if (search.status) {
        sql += " AND status = ?";
    }
    if (search.from) {
        sql += " AND date >= ?";
    }
    if (search.to) {
        sql += " AND date <= ?";
    }
    sql += " ORDER BY date DESC, createdAt DESC, number IS NULL, series, number";
    const std::string query = text::lowercased(search.query);
    return read(*this, [&](sqlite::Connection& connection) {
        auto statement = connection.prepare(sql);
        int index = 1;
        statement.bind(index++, fiscalYearId);
        if (search.status) {
            statement.bind(index++, *search.status);
        }
        if (search.from) {
            statement.bind(index++, *search.from);
        }
        if (search.to) {
            statement.bind(index++, *search.to);
        }
        std::vector<Voucher> kept;
        std::optional<RowDecoder<Voucher>> decoder;
        while (kept.size() < search.limit && statement.step()) {
            if (!decoder) {
                decoder.emplace(statement);
            }
            // A voucher another program wrote in a form this one does not read is named, not
            // allowed to take the whole list with it.
            std::optional<Voucher> listed = decodeListedRow(*decoder, statement);
            if (!listed) {
                continue;
            }
            Voucher voucher = std::move(*listed);
            if (!query.empty() && text::lowercased(voucher.text).find(query) == std::string::npos
                && text::lowercased(voucher.counterparty).find(query) == std::string::npos) {
                continue;
            }
            kept.push_back(std::move(voucher));
        }
        return voucherDetails(connection, std::move(kept));
    });
}

} // namespace varnolt

/*
 * Corrects a posted voucher by posting a reversal of it, dated on the day the caller gives. All
 * refusals come first, then the reversal is saved as a draft and posted, and last the records that
 * pointed to the original are released. Year-end accruals need extra checks because their vouchers
 * can be tied to an automatic reversal in the next year.
 */
#include <optional>
#include <string>

#include "core/books/BookkeepingError.h"
#include "core/books/Posting.h"
#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/Vouchers.h"
#include "database/internal/tables/BooksTables.h"
#include "database/internal/tables/YearEndTables.h"

namespace varnolt {

namespace {

[[noreturn]] void refuseReversal(std::string text)
{
    throw BookkeepingError(BookkeepingError::CannotReverse{std::move(text)});
}

} // namespace

Voucher AppDatabase::reverse(const Uuid& id, Day on) const
{
    return write(*this, [&](sqlite::Connection& connection) {
        const auto detail = fetchVoucherDetail(connection, id);
        // A draft is answered like a missing voucher: only posted ones can be reversed.
        if (!detail || !detail->voucher.isPosted()) {
            throw BookkeepingError(BookkeepingError::NotFound{});
        }
        if (detail->voucher.reversesVoucherId) {
            refuseReversal("En rättelse kan inte rättas. Bokför en ny verifikation i stället.");
        }
        const auto reversals = connection.fetchOne<std::int64_t>(
            "SELECT COUNT(*) FROM voucher WHERE reversesVoucherId = ?", id);
        if (reversals.value_or(0) != 0) {
            refuseReversal("Verifikationen är redan rättad.");
        }
        // Accruals are keyed by the id of their own voucher, so this finds one only when the
        // voucher being reversed booked it.
        const auto accrual = fetchByKey<YearEndAccrual>(connection, id);
        if (accrual && accrual->kind == YearEndAccrual::Kind::result) {
            refuseReversal("Bokslutsposten för årets resultat kan inte rättas.");
        }
        if (accrual && accrual->reversalVoucherId) {
            refuseReversal(
                "Bokslutsposten är redan återförd i nästa år. Rätta i det året i stället.");
        }
        // The opposite direction from the lookup above: here the voucher is itself the automatic
        // reversal of some accrual.
        const auto reversedAccruals = connection.fetchOne<std::int64_t>(
            "SELECT COUNT(*) FROM yearEndAccrual WHERE reversalVoucherId = ?", id);
        if (reversedAccruals.value_or(0) != 0) {
            refuseReversal("Återföringen av en bokslutspost görs automatiskt och kan inte rättas.");
        }
        // The year is chosen by the reversal's date, not by the original voucher, so the two may
        // lie in different years. Both boundary days belong to the year. END is an SQL keyword,
        // hence the quotes around that column.
        const auto year = fetchOne<FiscalYear>(
            connection,
            "SELECT * FROM fiscalYear WHERE start <= ? AND \"end\" >= ? ORDER BY start LIMIT 1",
            on,
            on);
        if (!year) {
            throw BookkeepingError(BookkeepingError::NoFiscalYear{on});
        }

        const auto reversal =
            Posting::reversal(*detail, on, *year, AppDatabaseAccess::clock(*this));
        varnolt::saveDraft(*this, connection, reversal);
        Voucher posted = varnolt::post(*this, connection, reversal.voucher.id);

        // With its voucher reversed, the accrual no longer stands, so its row goes too.
        if (accrual) {
            deleteByKey<YearEndAccrual>(connection, id);
        }
        // Only now, with the reversal posted, may a paid supplier bill change.
        connection.execute("UPDATE supplierBill SET paidVoucherId = NULL WHERE paidVoucherId = ?",
                           id);
        // Bank transactions matched to the original voucher lose that link and are not moved over
        // to the reversal.
        connection.execute("UPDATE bankTransaction SET voucherId = NULL WHERE voucherId = ?", id);
        return posted;
    });
}

} // namespace varnolt

/*
 * Books a fiscal year's unpaid customer invoices or supplier bills as one closing voucher dated
 * the last day of the year. Each public method does all its work inside one write: it reads the
 * year's status, refuses when that kind is already booked or there is nothing to book, and hands
 * the lines to bookAccrual. That helper saves a draft, posts it and records the accrual, in that
 * order. Since the status is read in the write that books, the check and the booking rest on the
 * same state.
 */
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/books/BookingTemplate.h"
#include "core/books/BookkeepingError.h"
#include "core/yearend/YearEndLines.h"
#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/Vouchers.h"
#include "database/internal/YearEnd.h"
#include "database/internal/tables/BooksTables.h"
#include "database/internal/tables/YearEndTables.h"

namespace varnolt {

namespace {

// Posts the accrual voucher of `kind` at the year's end and records it as the year's accrual.
Voucher bookAccrual(const AppDatabase& database,
                    sqlite::Connection& db,
                    const FiscalYear& year,
                    YearEndAccrual::Kind kind,
                    std::string counterparty,
                    const std::vector<PostingLine>& lines)
{
    VoucherDetail detail;
    // Chosen here because the lines and the posting below refer to the voucher by this id.
    detail.voucher.id = Uuid::random();
    detail.voucher.fiscalYearId = year.id;
    detail.voucher.series = VoucherSeries::closing;
    detail.voucher.date = year.end;
    detail.voucher.text = std::string(title(kind));
    detail.voucher.counterparty = std::move(counterparty);
    detail.voucher.createdAt = database.clock().now();
    for (const PostingLine& line : lines) {
        // The position is the number of lines already added, so three lines get 0, 1 and 2 in the
        // order they were given.
        detail.lines.push_back(VoucherLine{Uuid::random(),
                                           detail.voucher.id,
                                           static_cast<std::int64_t>(detail.lines.size()),
                                           line.account,
                                           line.amount,
                                           line.note});
    }
    // The draft has to be stored first, since post is given only its id.
    varnolt::saveDraft(database, db, detail);
    Voucher posted = varnolt::post(database, db, detail.voucher.id);
    // Recorded after posting because the row ties the posted voucher's id to the year and the
    // kind.
    insert(db, YearEndAccrual{posted.id, year.id, kind, std::nullopt});
    return posted;
}

} // namespace

Voucher AppDatabase::bookReceivablesAtYearEnd(const Uuid& fiscalYearId) const
{
    return varnolt::write(*this, [&](sqlite::Connection& db) {
        const YearEndStatus status = yearEndStatus(db, fiscalYearId);
        // Asked before the lines are looked at, so a second call is told that the accrual is
        // booked even if no lines remain.
        if (status.isBooked(YearEndAccrual::Kind::receivables)) {
            throw BookkeepingError(BookkeepingError::AlreadyBooked{"Obetalda kundfakturor"});
        }
        // Without this, an empty list would go on to bookAccrual and make a voucher with no lines.
        if (status.receivableLines.empty()) {
            throw BookkeepingError(BookkeepingError::NothingToBook{});
        }
        return bookAccrual(*this,
                           db,
                           status.year,
                           YearEndAccrual::Kind::receivables,
                           "Kunder",
                           status.receivableLines);
    });
}

// The map goes from a bill's id to the id of the template chosen for it. Each unpaid bill in the
// status needs an entry; entries for other bills are never looked up.
Voucher AppDatabase::bookPayablesAtYearEnd(const Uuid& fiscalYearId,
                                           const std::map<Uuid, Uuid>& templates) const
{
    return varnolt::write(*this, [&](sqlite::Connection& db) {
        const YearEndStatus status = yearEndStatus(db, fiscalYearId);
        if (status.isBooked(YearEndAccrual::Kind::payables)) {
            throw BookkeepingError(BookkeepingError::AlreadyBooked{"Obetalda leverantörsfakturor"});
        }
        if (status.unpaidBills.empty()) {
            throw BookkeepingError(BookkeepingError::NothingToBook{});
        }
        // Fetched once and looked up by id, instead of one query for each bill.
        std::map<Uuid, BookingTemplate> byId;
        for (auto& bookingTemplate : fetchAll<BookingTemplate>(db)) {
            byId.emplace(bookingTemplate.id, std::move(bookingTemplate));
        }
        std::vector<YearEnd::PayableBill> bills;
        for (const SupplierBill& bill : status.unpaidBills) {
            const auto chosen = templates.find(bill.id);
            // All or nothing: with three unpaid bills and a choice for two of them, the call
            // throws and no voucher is made for the two.
            if (chosen == templates.end()) {
                throw BookkeepingError(BookkeepingError::NothingToBook{});
            }
            const auto found = byId.find(chosen->second);
            // A chosen template that is not among the stored ones stops the booking in the same
            // way.
            if (found == byId.end()) {
                throw BookkeepingError(BookkeepingError::NothingToBook{});
            }
            // The template is copied, not moved, because several bills may have the same one
            // chosen.
            bills.push_back(YearEnd::PayableBill{bill, found->second});
        }
        std::vector<PostingLine> lines;
        // The lines are computed from all the bills together and then put in the type bookAccrual
        // takes, keeping their order.
        for (auto& line : YearEnd::payableLines(bills)) {
            lines.push_back(PostingLine{line.account, line.amount, std::move(line.note)});
        }
        return bookAccrual(
            *this, db, status.year, YearEndAccrual::Kind::payables, "Leverantörer", lines);
    });
}

} // namespace varnolt

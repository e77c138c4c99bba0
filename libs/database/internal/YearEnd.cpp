#include "database/internal/YearEnd.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "core/books/BookkeepingError.h"
#include "core/vat/VatCode.h"
#include "database/AppDatabase.h"
#include "database/PassedOverRows.h"
#include "database/internal/FixedAssets.h"
#include "database/internal/Frame.h"
#include "database/internal/Invoices.h"
#include "database/internal/Ledger.h"
#include "database/internal/OpeningBalances.h"
#include "database/internal/RowMapper.h"
#include "database/internal/tables/BooksTables.h"
#include "database/internal/tables/InvoicingTables.h"
#include "database/internal/tables/VatTables.h"
#include "database/internal/tables/YearEndTables.h"

namespace varnolt {

namespace {

// The invoices issued by `yearEnd` with their lines, each with only what its receivable lines read:
// its family, number and rounding and the buyer's name. Decoding every invoice's parties whole
// was most of the checklist's read.
std::vector<InvoiceDetail> issuedInvoices(sqlite::Connection& db, Day yearEnd)
{
    auto statement =
        db.prepare("SELECT id, number, status, creditsInvoiceId, issueDate, roundsToWholeKronor,\n"
                   "json_extract(buyer, '$.name') AS buyer\n"
                   "FROM invoice WHERE status = 'issued' AND issueDate <= ?");
    statement.bindAll(yearEnd);
    std::vector<Invoice> invoices;
    while (statement.step()) {
        Invoice invoice;
        sqlite::decodeField(invoice.id, statement, 0, "id");
        sqlite::decodeField(invoice.number, statement, 1, "number");
        sqlite::decodeField(invoice.status, statement, 2, "status");
        sqlite::decodeField(invoice.creditsInvoiceId, statement, 3, "creditsInvoiceId");
        sqlite::decodeField(invoice.issueDate, statement, 4, "issueDate");
        sqlite::decodeField(invoice.roundsToWholeKronor, statement, 5, "roundsToWholeKronor");
        sqlite::decodeField(invoice.buyer.name, statement, 6, "buyer");
        invoices.push_back(std::move(invoice));
    }
    return invoiceDetails(db, std::move(invoices));
}

// What paying every customer invoice still open at the year's end into 1510 would book.
std::vector<PostingLine> receivableLines(sqlite::Connection& db, const FiscalYear& year)
{
    // Only what the rules below keep: invoices issued and payments made by the year's end.
    const auto details = issuedInvoices(db, year.end);
    const auto codes = fetchAll<VatCode>(db);
    const auto payments = fetchAll<InvoicePayment>(
        db,
        "SELECT p.* FROM invoicePayment p\n"
        "WHERE p.date <= ? AND NOT EXISTS (SELECT 1 FROM voucher r WHERE r.reversesVoucherId = "
        "p.voucherId AND r.status = 'posted')",
        year.end);
    const auto booked = bookedByPayments(db, year.end);
    std::vector<PostingLine> lines;
    for (auto& line : YearEnd::receivableLines(details, codes, payments, booked, year.end)) {
        lines.push_back(PostingLine{line.account, line.amount, std::move(line.note)});
    }
    return lines;
}

// The bills dated by the year's end that had no payment voucher dated by then.
std::vector<SupplierBill> unpaidBills(sqlite::Connection& db, const FiscalYear& year)
{
    return fetchAll<SupplierBill>(
        db,
        "SELECT b.* FROM supplierBill b LEFT JOIN voucher v ON v.id = b.paidVoucherId\n"
        "WHERE b.invoiceDate <= ? AND (b.paidVoucherId IS NULL OR v.date > ?)\n"
        "ORDER BY b.dueDate",
        year.end,
        year.end);
}

// Drafts are the numberless vouchers, first in each series of the year's (series, number) index.
// Read series by series, each found by a seek past the last, the drafts' entries alone are read:
// reading by the year alone read an entry of every voucher of the year. Counted as the voucher
// list shows them: one that does not read is passed over and named.
void readDrafts(sqlite::Connection& db, const Uuid& fiscalYearId, YearEndStatus& status)
{
    const PassedOverRows passedOver;
    const auto drafts = fetchList<Voucher>(
        db,
        "WITH RECURSIVE s(series) AS (\n"
        "  SELECT (SELECT series FROM voucher WHERE fiscalYearId = ?1\n"
        "          ORDER BY series LIMIT 1)\n"
        "  UNION ALL\n"
        "  SELECT (SELECT series FROM voucher WHERE fiscalYearId = ?1 AND series > s.series\n"
        "          ORDER BY series LIMIT 1)\n"
        "  FROM s WHERE s.series IS NOT NULL)\n"
        "SELECT v.* FROM s CROSS JOIN voucher v\n"
        "ON v.fiscalYearId = ?1 AND v.series = s.series AND v.number IS NULL",
        fiscalYearId);
    status.draftCount = static_cast<std::int64_t>(drafts.size());
    status.unreadableDrafts = passedOver.rows();
}

// The ledger as the checklist keeps it: one line per account holding the year's change, dated the
// year's last day. Made from the kept sums, so no line is read.
LedgerSnapshot condensedLedger(sqlite::Connection& db, const FiscalYear& year)
{
    std::vector<LedgerLine> lines;
    for (const AccountBalance& balance : ledgerBalances(db, year.id)) {
        LedgerLine line;
        line.account = balance.account.number;
        line.amount = balance.change;
        line.date = year.end;
        lines.push_back(std::move(line));
    }
    return LedgerSnapshot(fetchAll<Account>(db, "SELECT * FROM account ORDER BY number"),
                          openingBalances(db, year.id),
                          std::move(lines));
}

} // namespace

std::optional<YearEndTax> validYearEndTax(sqlite::Connection& db, const Uuid& fiscalYearId)
{
    return fetchOne<YearEndTax>(
        db,
        "SELECT t.* FROM yearEndTax t\n"
        "WHERE t.fiscalYearId = ?\n"
        "AND (t.voucherId IS NULL OR NOT EXISTS (SELECT 1 FROM voucher r WHERE "
        "r.reversesVoucherId = t.voucherId AND r.status = 'posted'))",
        fiscalYearId);
}

namespace {

YearEndStatus statusOf(sqlite::Connection& db, const Uuid& fiscalYearId, bool condensed)
{
    auto company = fetchOne<Company>(db, "SELECT * FROM company LIMIT 1");
    if (!company) {
        throw BookkeepingError(BookkeepingError::NotFound{});
    }
    auto year = fetchByKey<FiscalYear>(db, fiscalYearId);
    if (!year) {
        throw BookkeepingError(BookkeepingError::NotFound{});
    }

    YearEndStatus status;
    status.company = std::move(*company);
    status.year = *year;
    status.ledger = condensed ? condensedLedger(db, *year) : ledgerSnapshot(db, year->id);
    status.accruals = fetchAll<YearEndAccrual>(
        db, "SELECT * FROM yearEndAccrual WHERE fiscalYearId = ?", year->id);
    readDrafts(db, year->id, status);

    const bool cash = status.company.accountingMethod == AccountingMethod::cash;
    if (cash && !status.isBooked(YearEndAccrual::Kind::receivables)) {
        status.receivableLines = receivableLines(db, *year);
    }
    if (cash && !status.isBooked(YearEndAccrual::Kind::payables)) {
        status.unpaidBills = unpaidBills(db, *year);
    }
    status.assets = assetStatuses(db);

    for (const AccountBalance& balance : status.ledger.balances()) {
        if (balance.account.number >= 2610 && balance.account.number <= 2649) {
            status.vatBalance += balance.closing();
        }
    }
    status.result = Ledger::yearResult(status.ledger.balances());
    status.resultToCarry = Ledger::resultToCarry(status.ledger.balances());
    status.nextYear = fetchOne<FiscalYear>(
        db, "SELECT * FROM fiscalYear WHERE start = ? LIMIT 1", year->end.addingDays(1));
    status.earlierOpenYear = fetchOne<FiscalYear>(
        db,
        "SELECT * FROM fiscalYear WHERE \"end\" < ? AND status = 'open' ORDER BY start LIMIT 1",
        year->start);
    status.tax = validYearEndTax(db, year->id);
    return status;
}

} // namespace

YearEndStatus yearEndStatus(sqlite::Connection& db, const Uuid& fiscalYearId)
{
    return statusOf(db, fiscalYearId, false);
}

DatabaseObservation<YearEndStatus> AppDatabase::observeYearEnd(const Uuid& fiscalYearId) const
{
    // Every fetch is delivered: the checklist wants to hear of each commit.
    return observe<YearEndStatus>(
        *this,
        [fiscalYearId](sqlite::Connection& db) { return statusOf(db, fiscalYearId, true); },
        false);
}

} // namespace varnolt

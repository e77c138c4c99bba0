/*
 * Closes a fiscal year, and tells beforehand which opening balances of the following year that
 * would change. The closing first reads the year-end status and refuses a year that is not ready,
 * then posts the result voucher, marks the year closed, finds or creates the next year, replaces
 * that year's opening balances and posts reversals of the accruals there. These steps run in one
 * write callback, and their order matters: each posting needs its year open, and the carried
 * balances must be read once the result is booked. The preview and the closing share
 * carriedBalances(), so both work from the same figures.
 */
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/books/AuditEvent.h"
#include "core/books/BookkeepingError.h"
#include "core/books/LegalFormRules.h"
#include "core/foundation/Error.h"
#include "core/yearend/YearEndLines.h"
#include "core/yearend/YearEndTax.h"
#include "database/AppDatabase.h"
#include "database/Records.h"
#include "database/internal/FiscalYears.h"
#include "database/internal/Frame.h"
#include "database/internal/Ledger.h"
#include "database/internal/OpeningBalances.h"
#include "database/internal/Vouchers.h"
#include "database/internal/YearEnd.h"
#include "database/internal/tables/BooksTables.h"
#include "database/internal/tables/YearEndTables.h"

namespace varnolt {

namespace {

// Refuses the closing while the year is not ready; the first reason found wins.
void requireClosable(const YearEndStatus& status)
{
    if (status.year.status == FiscalYearStatus::closed) {
        throw BookkeepingError(BookkeepingError::FiscalYearClosed{});
    }
    if (status.earlierOpenYear) {
        throw BookkeepingError(BookkeepingError::EarlierYearOpen{status.earlierOpenYear->title()});
    }
    if (status.draftCount != 0) {
        throw BookkeepingError(BookkeepingError::DraftsRemain{status.draftCount});
    }
    // Reached only when draftCount is zero. A draft that cannot be read stops the closing too,
    // with a decoding error that names it in place of a count.
    if (!status.unreadableDrafts.empty()) {
        throw DecodingError(status.unreadableDraftsText());
    }
    // The balance must be exactly zero; a remainder of either sign refuses the closing.
    if (!status.vatBalance.isZero()) {
        throw BookkeepingError(BookkeepingError::VatNotSettled{status.vatBalance});
    }
    // Legal forms that do not pay corporate tax skip this whole step. For the others a tax record
    // must exist even when there was nothing to book, and status.tax is tested first because it is
    // dereferenced further down.
    if (status.paysCorporateTax()) {
        if (!status.tax) {
            throw BookkeepingError(BookkeepingError::TaxNotBooked{});
        }
        const CorporateTax tax = status.corporateTax();
        // The tax is worked out again from the status and compared with what was booked. With 1000
        // booked and 1200 now due, a record that names a voucher gives TaxOutOfDate, and one
        // without a voucher gives TaxNotBooked.
        if (tax.bookedTax != tax.tax()) {
            // A record of nothing to book names no voucher to correct: the tax is simply not
            // booked for the result as it now stands.
            if (!status.tax->voucherId)
                throw BookkeepingError(BookkeepingError::TaxNotBooked{});
            throw BookkeepingError(BookkeepingError::TaxOutOfDate{});
        }
    }
}

// Builds the voucher in memory only, without lines or a number. The caller adds lines, saves it as
// a draft and then posts it by its id.
VoucherDetail newClosingVoucher(const AppDatabase& database,
                                const Uuid& fiscalYearId,
                                Day date,
                                std::string text,
                                std::string counterparty)
{
    VoucherDetail detail;
    detail.voucher.id = Uuid::random();
    detail.voucher.fiscalYearId = fiscalYearId;
    detail.voucher.series = VoucherSeries::closing;
    detail.voucher.date = date;
    detail.voucher.text = std::move(text);
    detail.voucher.counterparty = std::move(counterparty);
    detail.voucher.createdAt = database.clock().now();
    return detail;
}

void addLine(VoucherDetail& detail, std::int64_t account, Money amount, std::string note = {})
{
    // The position is the number of lines already there, so the first line gets 0 and the second
    // 1. The voucher's id must be set before this, since each line copies it.
    detail.lines.push_back(VoucherLine{Uuid::random(),
                                       detail.voucher.id,
                                       static_cast<std::int64_t>(detail.lines.size()),
                                       account,
                                       amount,
                                       std::move(note)});
}

// The following year's opening balances that closing `year` carries: its closing balances once
// the result is in equity, gathered by the legal form. The result entry is added when it is not
// booked yet, so the map is the same before the closing books it and after: what the closing
// writes is what it says beforehand.
AccountAmounts
carriedBalances(sqlite::Connection& db, const FiscalYear& year, const LegalFormRules& legalForm)
{
    const auto balances = ledgerBalances(db, year.id);
    AccountAmounts closing;
    for (const AccountBalance& balance : balances) {
        closing[balance.account.number] = balance.closing();
    }
    for (const auto& [account, amount] : legalForm.resultLines(Ledger::resultToCarry(balances))) {
        // Adds to what the account already holds: a closing balance of -100 and a result line of
        // -50 carry -150. An account without a balance is created here.
        closing[account] += amount;
    }
    return legalForm.openingBalances(closing);
}

// The accounts whose opening balance in the following year changes from `current` to `carried`.
std::vector<OpeningBalanceChange> changedBalances(sqlite::Connection& db,
                                                  const AccountAmounts& current,
                                                  const AccountAmounts& carried)
{
    // Joins both maps by account number, so an account found in only one still appears, with the
    // other side left at its default. With current {1930: 500, 2099: 100} and carried {1930: 500,
    // 2091: 100}, 1930 is dropped and 2091 and 2099 are returned, in that order.
    std::map<std::int64_t, OpeningBalanceChange> changes;
    for (const auto& [account, amount] : current) {
        changes[account].current = amount;
    }
    for (const auto& [account, amount] : carried) {
        changes[account].carried = amount;
    }
    std::vector<OpeningBalanceChange> changed;
    for (auto& [account, change] : changes) {
        if (change.current == change.carried) {
            continue;
        }
        change.account = account;
        // Looked up only for accounts that changed; one without a row in the chart gets an empty
        // name.
        change.name = db.fetchOne<std::string>("SELECT name FROM account WHERE number = ?", account)
                          .value_or("");
        changed.push_back(std::move(change));
    }
    return changed;
}

} // namespace

// Changes nothing in the books. An empty list means that there is nothing to replace, or that
// either year is already closed; an unknown year or an absent company throws NotFound.
std::vector<OpeningBalanceChange>
AppDatabase::openingBalancesReplacedByClosing(const Uuid& fiscalYearId) const
{
    return varnolt::read(*this, [&](sqlite::Connection& db) {
        const auto company = fetchOne<Company>(db, "SELECT * FROM company LIMIT 1");
        const auto year = fetchByKey<FiscalYear>(db, fiscalYearId);
        if (!company || !year) {
            throw BookkeepingError(BookkeepingError::NotFound{});
        }
        if (year->status == FiscalYearStatus::closed) {
            return std::vector<OpeningBalanceChange>{};
        }
        // The year the closing carries into, found as the year-end status finds it.
        const auto next = fetchOne<FiscalYear>(
            db, "SELECT * FROM fiscalYear WHERE start = ? LIMIT 1", year->end.addingDays(1));
        if (!next || next->status == FiscalYearStatus::closed) {
            return std::vector<OpeningBalanceChange>{};
        }
        // Without stored opening balances the closing fills them in for the first time, so there
        // is nothing to warn about.
        const AccountAmounts current = openingBalances(db, next->id);
        if (current.empty()) {
            return std::vector<OpeningBalanceChange>{};
        }
        return changedBalances(db, current, carriedBalances(db, *year, rules(company->legalForm)));
    });
}

FiscalYear AppDatabase::closeFiscalYear(const Uuid& id) const
{
    return varnolt::write(*this, [&](sqlite::Connection& db) {
        const YearEndStatus status = yearEndStatus(db, id);
        requireClosable(status);
        const LegalFormRules& legalForm = rules(status.company.legalForm);
        FiscalYear year = status.year;

        // The result into equity, while the year is still open for posting.
        const auto resultLines = legalForm.resultLines(status.resultToCarry);
        // When the legal form gives no result lines, neither a voucher nor a result record is
        // made.
        if (!resultLines.empty()) {
            VoucherDetail detail = newClosingVoucher(
                *this, year.id, year.end, "Årets resultat " + year.title(), status.company.name);
            for (const auto& [account, amount] : resultLines) {
                addLine(detail, account, amount);
            }
            varnolt::saveDraft(*this, db, detail);
            const Voucher posted = varnolt::post(*this, db, detail.voucher.id);
            // Records the voucher as the year's result entry. The loop over accruals below passes
            // over this kind, so the result is not reversed in the next year.
            insert(db,
                   YearEndAccrual{posted.id, year.id, YearEndAccrual::Kind::result, std::nullopt});
        }
        // Read from the ledger again rather than from the status, which was taken before the
        // result voucher was posted.
        const AccountAmounts carried = carriedBalances(db, year, legalForm);

        year.status = FiscalYearStatus::closed;
        update(db, year);
        appendAudit(*this,
                    db,
                    AuditKind::fiscalYearClosed,
                    "Stängde räkenskapsår " + year.title() + ", resultat "
                        + status.result.decimalString() + " kr",
                    entityId(year.id));

        FiscalYear next;
        if (status.nextYear) {
            next = *status.nextYear;
        } else {
            // Checked against the legal form, and against every stored year: a later year that
            // does not start right after this one may still overlap the twelve months.
            next = legalForm.nextYear(year);
            insertFiscalYear(*this, db, next);
        }
        if (next.status == FiscalYearStatus::closed) {
            throw BookkeepingError(BookkeepingError::FiscalYearClosed{});
        }

        // The old rows are removed first, so an account that is no longer carried does not keep
        // its former opening balance.
        db.execute("DELETE FROM openingBalance WHERE fiscalYearId = ?", next.id);
        for (const auto& [account, amount] : carried) {
            insert(db, OpeningBalance{next.id, account, amount});
        }
        appendAudit(*this,
                    db,
                    AuditKind::openingBalancesChanged,
                    "Ingående balanser " + next.title() + " från bokslutet " + year.title(),
                    entityId(next.id));

        // The accruals of unpaid items turn round on the next year's first day.
        for (YearEndAccrual accrual : fetchAll<YearEndAccrual>(
                 db, "SELECT * FROM yearEndAccrual WHERE fiscalYearId = ?", year.id)) {
            // An accrual that already names its reversal is left alone, since a second one would
            // cancel it twice.
            if (accrual.kind == YearEndAccrual::Kind::result || accrual.reversalVoucherId) {
                continue;
            }
            const auto booked = fetchVoucherDetail(db, accrual.voucherId);
            if (!booked) {
                continue;
            }
            VoucherDetail reversal =
                newClosingVoucher(*this,
                                  next.id,
                                  next.start,
                                  "Återföring av " + booked->voucher.reference().value_or("") + " "
                                      + year.title() + ": " + booked->voucher.text,
                                  booked->voucher.counterparty);
            // Same accounts with the sign turned: lines of 1000 and -1000 become -1000 and 1000,
            // so a balanced voucher gives a balanced reversal.
            for (const VoucherLine& line : booked->lines) {
                addLine(reversal, line.account, -line.amount, line.note);
            }
            varnolt::saveDraft(*this, db, reversal);
            const Voucher posted = varnolt::post(*this, db, reversal.voucher.id);
            // Stored so that the test at the top of the loop recognises this accrual as reversed.
            accrual.reversalVoucherId = posted.id;
            update(db, accrual);
        }
        return next;
    });
}

} // namespace varnolt

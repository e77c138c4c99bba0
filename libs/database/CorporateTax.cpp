/*
 * Books a fiscal year's corporate tax and allocation as one closing voucher and records the inputs
 * the calculation used. The year's status supplies the ledger, which together with the caller's
 * amounts gives the tax and the voucher lines. If there are lines, a draft is saved and then
 * posted; if there are none, the tax row is stored without a voucher. That second case is what
 * isStale() looks at on a later call, to decide whether the tax may be booked again.
 */
#include <cstdint>
#include <optional>
#include <string>

#include "core/books/AuditEvent.h"
#include "core/books/BookkeepingError.h"
#include "core/yearend/YearEndTax.h"
#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/Vouchers.h"
#include "database/internal/YearEnd.h"
#include "database/internal/tables/BooksTables.h"
#include "database/internal/tables/YearEndTables.h"

namespace varnolt {

namespace {

// A tax row stored without a voucher (nothing had to be booked then) stands as long as the tax
// computed from its inputs still equals what the ledger holds; once the result has moved, closing
// would refuse it as out of date, and with no voucher to correct the only way on is to book again.
bool isStale(const YearEndStatus& status)
{
    // No tax row means nothing to be stale, and a row with a voucher counts as booked however the
    // ledger has moved since.
    if (!status.tax || status.tax->voucherId) {
        return false;
    }
    const CorporateTax computed = status.corporateTax();
    // For example, a row stored when both sides were 0 turns stale once later postings bring the
    // computed tax to 5 000 while the booked tax is still 0.
    return computed.tax() != computed.bookedTax;
}

std::string taxSummary(const FiscalYear& year,
                       const CorporateTax& tax,
                       Money standardIncome,
                       Money deficitBroughtForward)
{
    return "Skatt " + year.title() + ": överskott " + tax.taxableIncome().decimalString()
           + " kr, bolagsskatt " + tax.tax().decimalString() + " kr, periodiseringsfond "
           + tax.allocation.decimalString() + " kr, schablonintäkt "
           + standardIncome.decimalString() + " kr, underskott från föregående år "
           + deficitBroughtForward.decimalString() + " kr";
}

} // namespace

std::optional<Voucher> AppDatabase::bookCorporateTax(const Uuid& fiscalYearId,
                                                     Money standardIncome,
                                                     Money deficitBroughtForward,
                                                     Money allocation) const
{
    return varnolt::write(*this, [&](sqlite::Connection& db) -> std::optional<Voucher> {
        const YearEndStatus status = yearEndStatus(db, fiscalYearId);
        const FiscalYear& year = status.year;
        if (year.status == FiscalYearStatus::closed) {
            throw BookkeepingError(BookkeepingError::FiscalYearClosed{});
        }
        if (!status.paysCorporateTax()) {
            throw BookkeepingError(BookkeepingError::NothingToBook{});
        }
        // Lets through a year without a tax row, or one whose row is stale; the latter is written
        // again by the save() further down.
        if (status.tax && !isStale(status)) {
            throw BookkeepingError(BookkeepingError::AlreadyBooked{"Skatt och periodiseringsfond"});
        }

        const CorporateTax tax(status.ledger, standardIncome, deficitBroughtForward, allocation);
        // An allocation equal to the one already in the ledger is accepted even above the maximum.
        // With a maximum of 25 000 and 30 000 booked, 30 000 passes but 27 000 does not; a
        // negative amount is refused unconditionally.
        const bool allowed =
            allocation >= Money{}
            && (allocation <= tax.maxAllocation() || allocation == tax.bookedAllocation);
        if (!allowed) {
            throw BookkeepingError(BookkeepingError::AllocationTooLarge{tax.maxAllocation()});
        }

        // Stays empty when the calculation gives no lines, and then the tax row and the return
        // value carry no voucher either.
        std::optional<Voucher> posted;
        const auto lines = tax.lines(year);
        if (!lines.empty()) {
            const Account fund = CorporateTax::fundAccount(year);
            // The fund account is added only if a line uses it, and before the draft that names it
            // is saved. One match is enough, hence the break.
            for (const auto& [account, amount] : lines) {
                if (account == fund.number) {
                    // An account of that number already there keeps its name and flag.
                    db.execute(
                        "INSERT OR IGNORE INTO account (number, name, isActive) VALUES (?, ?, ?)",
                        fund.number,
                        fund.name,
                        fund.isActive);
                    break;
                }
            }

            VoucherDetail detail;
            detail.voucher.id = Uuid::random();
            detail.voucher.fiscalYearId = year.id;
            detail.voucher.series = VoucherSeries::closing;
            detail.voucher.date = year.end;
            detail.voucher.text = "Skatt och periodiseringsfond " + year.title();
            detail.voucher.counterparty = "Skatteverket";
            detail.voucher.createdAt = clock().now();
            for (const auto& [account, amount] : lines) {
                // The size is read before push_back() appends, so the lines are numbered 0, 1, 2
                // in the order the calculation gave them.
                detail.lines.push_back(VoucherLine{Uuid::random(),
                                                   detail.voucher.id,
                                                   static_cast<std::int64_t>(detail.lines.size()),
                                                   account,
                                                   amount,
                                                   {}});
            }
            varnolt::saveDraft(*this, db, detail);
            // Posting takes only the id, so the draft has to be stored first.
            posted = varnolt::post(*this, db, detail.voucher.id);
        }

        // Comes after posting because the row refers to the posted voucher. The inputs are kept
        // with it, since the tax is computed from them again when the year's status is examined.
        varnolt::save(db,
                      YearEndTax{year.id,
                                 standardIncome,
                                 deficitBroughtForward,
                                 posted ? std::optional<Uuid>(posted->id) : std::nullopt});
        appendAudit(*this,
                    db,
                    AuditKind::taxCalculated,
                    taxSummary(year, tax, standardIncome, deficitBroughtForward),
                    entityId(year.id));
        return posted;
    });
}

} // namespace varnolt

/*
 * Reads and replaces a fiscal year's opening balances, and takes them in from an SIE file. The
 * AppDatabase methods open a write and hand its connection to the free setOpeningBalances, which
 * checks the new balances against each other, the closing of the year before and the posted lines.
 * Only then does it delete the old rows, insert the new ones and append the audit row.
 */
#include "database/internal/OpeningBalances.h"

#include <string>

#include "core/books/BookkeepingError.h"
#include "core/formats/SIEImport.h"
#include "core/foundation/Error.h"
#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/Ledger.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

namespace {

// Within what the books sum, like a voucher: every balance, and the debits together.
void requireBalanced(const AccountAmounts& balances)
{
    Money sum;
    Money debits;
    for (const auto& [account, amount] : balances) {
        if (!amount.fitsInBooks()) {
            throw BookkeepingError(BookkeepingError::AmountTooLarge{});
        }
        sum += amount;
        // Bounding the positive side is enough: the sum must come out at zero below, so the
        // negative amounts together are as large. With 1930: 500 and 2010: -500, debits is 500 and
        // sum is 0.
        if (amount > Money::zero) {
            debits += amount;
            if (!debits.fitsInBooks()) {
                throw BookkeepingError(BookkeepingError::SumTooLarge{});
            }
        }
    }
    if (!sum.isZero()) {
        throw BookkeepingError(BookkeepingError::OpeningBalancesUnbalanced{sum});
    }
}

// Each account's balance with the year's posted lines stays within what the books sum, as posting
// keeps it, or comes nearer to zero than with the balances it replaces.
void requireBalancesInBooks(sqlite::Connection& db,
                            const AccountAmounts& balances,
                            const Uuid& fiscalYearId)
{
    // These are the balances still stored, so this must run before setOpeningBalances deletes
    // them.
    const AccountAmounts before = openingBalances(db, fiscalYearId);
    const auto changes = accountSums(db, fiscalYearId);
    const auto openingOf = [](const AccountAmounts& amounts, std::int64_t account) {
        const auto found = amounts.find(account);
        return found != amounts.end() ? found->second : Money::zero;
    };
    // An account without an entry in changes is not visited: its balance is the opening amount
    // alone, which requireBalanced has bounded.
    for (const auto& [account, change] : changes) {
        try {
            const Money closing = change + openingOf(balances, account);
            // Were the limit 100, with a change of 30 and an old opening of 90 (120 together), a
            // new opening of 80 gives 110 and passes, being nearer to zero, while 95 gives 125 and
            // is refused.
            if (closing.fitsInBooks()
                || closing.magnitude() <= (change + openingOf(before, account)).magnitude()) {
                continue;
            }
        } catch (const ArithmeticError&) {
        }
        // Reached when the new balance is too large and farther from zero than the old, and also
        // when the arithmetic threw.
        throw BookkeepingError(BookkeepingError::SumTooLarge{account});
    }
}

} // namespace

AccountAmounts openingBalances(sqlite::Connection& db, const Uuid& fiscalYearId)
{
    auto statement =
        db.prepare("SELECT account, amount FROM openingBalance WHERE fiscalYearId = ?");
    statement.bind(1, fiscalYearId);
    AccountAmounts balances;
    while (statement.step()) {
        balances.emplace_hint(balances.end(),
                              statement.column<std::int64_t>(0),
                              sqlite::decodeColumn<Money>(statement, 1));
    }
    return balances;
}

void setOpeningBalances(const AppDatabase& database,
                        sqlite::Connection& db,
                        const AccountAmounts& balances,
                        const Uuid& fiscalYearId)
{
    requireBalanced(balances);
    const auto year = fetchByKey<FiscalYear>(db, fiscalYearId);
    if (!year) {
        throw BookkeepingError(BookkeepingError::NotFound{});
    }
    // Only a closed year ending the day before this one starts blocks the change: a start of
    // 2025-01-01 looks for an end of 2024-12-31. An open year before it does not.
    const auto closedBefore =
        db.fetchOne<std::int64_t>(
              "SELECT COUNT(*) FROM fiscalYear WHERE \"end\" = ? AND status = 'closed'",
              year->start.addingDays(-1))
            .value_or(0);
    if (closedBefore > 0) {
        throw BookkeepingError(BookkeepingError::OpeningBalancesFromClosing{});
    }
    requireBalancesInBooks(db, balances, fiscalYearId);
    db.execute("DELETE FROM openingBalance WHERE fiscalYearId = ?", fiscalYearId);
    std::string list;
    for (const auto& [account, amount] : balances) {
        if (amount.isZero()) {
            continue;
        }
        insert(db, OpeningBalance{fiscalYearId, account, amount});
        list += list.empty() ? "" : ", ";
        list += std::to_string(account) + ": " + amount.decimalString();
    }
    appendAudit(database,
                db,
                AuditKind::openingBalancesChanged,
                "Ingående balanser " + year->title() + ": " + (list.empty() ? "inga" : list),
                entityId(fiscalYearId));
}

void AppDatabase::setOpeningBalances(const AccountAmounts& balances, const Uuid& fiscalYearId) const
{
    // Checked before the write begins, so unbalanced input never starts one; the free function
    // checks again for its other callers.
    requireBalanced(balances);
    write(*this, [&](sqlite::Connection& db) {
        // The namespace must be written out: inside this method the plain name finds the method
        // itself, which hides the free function.
        varnolt::setOpeningBalances(*this, db, balances, fiscalYearId);
    });
}

void AppDatabase::importOpeningBalances(const SIEImport& file, const Uuid& fiscalYearId) const
{
    write(*this, [&](sqlite::Connection& db) {
        const auto year = fetchByKey<FiscalYear>(db, fiscalYearId);
        if (!year) {
            throw BookkeepingError(BookkeepingError::NotFound{});
        }
        // The file's own opening balances for its year, its closing balances for the year after
        // it; any other year is refused, so a file of another year never fills this one.
        const AccountAmounts balances = file.openingBalancesFor(*year);
        // A file without balances for the year would only erase the stored ones.
        if (balances.empty()) {
            throw SIEImportError(SIEImportError::NoOpeningBalances{});
        }
        // Comes ahead of the accounts below, so an unbalanced file is refused before any is
        // inserted.
        requireBalanced(balances);
        const auto chart = fetchAll<Account>(db, "SELECT * FROM account ORDER BY number");
        for (const auto& account : file.missingAccounts(chart, balances)) {
            if (!Account::isValidNumber(account.number)) {
                continue;
            }
            insert(db, account);
            appendAudit(*this,
                        db,
                        AuditKind::accountChanged,
                        "Lade till konto " + account.title() + " från SIE-import",
                        std::to_string(account.number));
        }
        varnolt::setOpeningBalances(*this, db, balances, fiscalYearId);
        // Follows the openingBalancesChanged row from the call above, so an import leaves both.
        appendAudit(*this,
                    db,
                    AuditKind::imported,
                    "Importerade ingående balanser från SIE ("
                        + file.companyName.value_or("okänt företag") + ")",
                    entityId(fiscalYearId));
    });
}

} // namespace varnolt

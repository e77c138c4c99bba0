#include "database/BooksCheck.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "core/books/LegalFormRules.h"
#include "core/foundation/Error.h"
#include "database/AppDatabase.h"
#include "database/DatabaseError.h"
#include "database/HandedOverWrite.h"
#include "database/UserMessage.h"
#include "database/internal/Access.h"
#include "database/internal/BooksQuickLook.h"
#include "database/internal/BooksSoundness.h"
#include "database/internal/BooksTrust.h"
#include "database/internal/Frame.h"
#include "database/internal/Guards.h"
#include "database/internal/Ledger.h"
#include "database/internal/OpeningBalances.h"
#include "database/internal/PostingHistory.h"
#include "database/internal/RowMapper.h"
#include "database/internal/StepSums.h"
#include "database/internal/sqlite/Statement.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

namespace {

// Posted vouchers that posting would have refused, as "A12 (2025-03-01)": those without any line
// apart from those whose lines do not balance.
void unbalancedVouchers(sqlite::Connection& connection, BooksCheck& check)
{
    forEachUnbalancedVoucher(connection, [&](const sqlite::Statement& row) {
        auto label = row.column<std::string>(static_cast<int>(UnbalancedVoucherColumn::label));
        if (sqlite::integerAt(row, static_cast<int>(UnbalancedVoucherColumn::lineCount)) == 0) {
            check.vouchersWithoutLines.push_back(std::move(label));
        } else {
            check.unbalancedVouchers.push_back(std::move(label));
        }
    });
}

// A year as the user knows it; what a damaged row holds as it stands.
std::string yearTitle(const std::string& start, const std::string& end)
{
    const auto first = Day::parse(start);
    const auto last = Day::parse(end);
    if (!first || !last) {
        return start + " – " + end;
    }
    return FiscalYear{Uuid(), *first, *last, FiscalYearStatus::open}.title();
}

// Posting numbers each series of a year 1, 2, 3 … without gaps, and a posted voucher is never
// deleted: a missing number is a voucher another program removed.
std::vector<std::string> missingVouchers(sqlite::Connection& connection)
{
    auto statement = connection.prepare(R"(
        SELECT y.start, y."end", g.series, g.previous + 1, g.number - 1
        FROM (SELECT fiscalYearId, CAST(series AS TEXT) AS series, number,
                     coalesce(lag(number) OVER (PARTITION BY fiscalYearId, series
                                                ORDER BY number), 0) AS previous
              FROM voucher WHERE status = 'posted' AND number IS NOT NULL) g
        JOIN fiscalYear y ON y.id = g.fiscalYearId
        WHERE g.number > g.previous + 1
        ORDER BY y.start, g.series, g.number)");
    std::vector<std::string> missing;
    while (statement.step()) {
        const auto series = statement.column<std::string>(2);
        const auto first = sqlite::integerAt(statement, 3);
        const auto last = sqlite::integerAt(statement, 4);
        missing.push_back(
            series + std::to_string(first)
            + (last > first ? "–" + series + std::to_string(last) : "") + " ("
            + yearTitle(statement.column<std::string>(0), statement.column<std::string>(1)) + ")");
    }
    return missing;
}

// The audit rows of postings and corrections name their voucher by its id as text.
std::vector<std::string> auditRowsWithoutVoucher(sqlite::Connection& connection)
{
    auto statement = connection.prepare(R"(
        SELECT summary, entityId FROM auditEvent
        WHERE kind IN ('voucherPosted', 'voucherCorrected') AND entityId IS NOT NULL
          AND upper(entityId) NOT IN (
              SELECT substr(hex(id), 1, 8) || '-' || substr(hex(id), 9, 4) || '-'
                     || substr(hex(id), 13, 4) || '-' || substr(hex(id), 17, 4) || '-'
                     || substr(hex(id), 21)
              FROM voucher)
        ORDER BY timestamp, rowid)");
    std::vector<std::string> rows;
    constexpr std::string_view posted = "Bokförde ";
    while (statement.step()) {
        // "Bokförde A3 (2025-02-03) Hyra [...]": the posting as the row tells it.
        const auto summary = statement.column<std::optional<std::string>>(0).value_or("");
        const auto close = summary.find(')');
        if (summary.starts_with(posted) && close != std::string::npos) {
            rows.push_back(summary.substr(posted.size(), close + 1 - posted.size()));
        } else {
            rows.push_back(statement.column<std::string>(1));
        }
    }
    return rows;
}

// Closing a year carries its closing balances into the next year's opening balances, and both
// are fixed from then on: a closed year whose lines no longer give those balances was changed.
std::vector<std::string> closingNotCarried(sqlite::Connection& connection)
{
    const auto company = fetchOne<Company>(connection, "SELECT * FROM company LIMIT 1");
    if (!company) {
        return {};
    }
    const LegalFormRules& legalForm = rules(company->legalForm);
    const auto years = fetchAll<FiscalYear>(connection, "SELECT * FROM fiscalYear ORDER BY start");
    std::vector<std::string> notCarried;
    for (const FiscalYear& year : years) {
        if (year.status != FiscalYearStatus::closed) {
            continue;
        }
        const auto next = std::find_if(years.begin(), years.end(), [&](const FiscalYear& other) {
            return other.start == year.end.addingDays(1);
        });
        if (next == years.end()) {
            continue;
        }
        bool carried = false;
        try {
            AccountAmounts closing = openingBalances(connection, year.id);
            auto lines = connection.prepare(
                "SELECT l.account, sum(l.amount) "
                "FROM voucher v JOIN voucherLine l ON l.voucherId = v.id "
                "WHERE v.fiscalYearId = ? AND v.status = 'posted' GROUP BY l.account");
            lines.bind(1, year.id);
            stepSums(lines, [&](const sqlite::Statement& row) {
                closing[sqlite::integerAt(row, 0)] += sqlite::moneyAt(row, 1);
            });
            AccountAmounts opening = openingBalances(connection, next->id);
            std::erase_if(opening, [](const auto& entry) { return entry.second.isZero(); });
            carried = legalForm.openingBalances(closing) == opening;
        } catch (const ArithmeticError&) {
            // Sums beyond the range of an amount: never the case in books Varnolt kept.
        }
        if (!carried) {
            notCarried.push_back(year.title() + " → " + next->title());
        }
    }
    return notCarried;
}

// Counted by table and parent, in their byte order.
std::vector<ForeignKeyOrphans> foreignKeyOrphans(sqlite::Connection& connection)
{
    std::map<std::pair<std::string, std::string>, std::int64_t> counts;
    forEachForeignKeyViolation(connection, [&](const ForeignKeyViolation& violation) {
        ++counts[{violation.table, violation.parent}];
    });
    std::vector<ForeignKeyOrphans> orphans;
    orphans.reserve(counts.size());
    for (const auto& [link, rows] : counts) {
        orphans.push_back(ForeignKeyOrphans{link.first, link.second, rows});
    }
    return orphans;
}

// "a, b och c", at most `shown` of a list that may name every voucher of the books, then how many
// more.
std::string joined(const std::vector<std::string>& parts,
                   std::size_t shown = std::numeric_limits<std::size_t>::max())
{
    const std::size_t count = std::min(parts.size(), shown);
    const bool more = parts.size() > shown;
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "" : i + 1 == count && !more ? " och " : ", ") + parts[i];
    }
    if (more) {
        text += " och " + std::to_string(parts.size() - shown) + " till";
    }
    return text;
}

// Whether every guard is as the migrations make it, so that sums found equal to the lines stay
// so for every program until the schema changes. A table rebuilt otherwise is not whole either.
bool guardsWhole(sqlite::Connection& connection, bool tablesAsMigrated)
{
    if (!tablesAsMigrated) {
        return false;
    }
    if (bookstrust::guardsKnownWhole(connection)) {
        return true;
    }
    if (!brokenGuards(connection).foundNothing()) {
        return false;
    }
    bookstrust::guardsWhole(connection);
    return true;
}

// What the rows of a table of the books are called in Swedish, one and many; the user never sees
// a table's own name.
struct RowWords
{
    std::string_view one;
    std::string_view many;
};

RowWords rowWords(std::string_view table)
{
    static const std::map<std::string_view, RowWords> words{
        {"account", {"ett konto", "konton"}},
        {"assetDepreciation", {"en avskrivning", "avskrivningar"}},
        {"attachment", {"ett underlag", "underlag"}},
        {"auditEvent", {"en rad i behandlingshistoriken", "rader i behandlingshistoriken"}},
        {"bankTransaction", {"en banktransaktion", "banktransaktioner"}},
        {"bookingTemplate", {"en konteringsmall", "konteringsmallar"}},
        {"company", {"företagsuppgifterna", "företagsuppgifter"}},
        {"customer", {"en kund", "kunder"}},
        {"fiscalYear", {"ett räkenskapsår", "räkenskapsår"}},
        {"fixedAsset", {"en inventarie", "inventarier"}},
        {"invoice", {"en faktura", "fakturor"}},
        {"invoiceDocument", {"ett fakturadokument", "fakturadokument"}},
        {"invoiceLine", {"en fakturarad", "fakturarader"}},
        {"invoicePayment", {"en fakturabetalning", "fakturabetalningar"}},
        {"invoiceReminder", {"en betalningspåminnelse", "betalningspåminnelser"}},
        {"ledgerDaySum", {"en summa per dag och konto", "summor per dag och konto"}},
        {"openingBalance", {"en ingående balans", "ingående balanser"}},
        {"supplierBill", {"en leverantörsfaktura", "leverantörsfakturor"}},
        {"vatCode", {"en momskod", "momskoder"}},
        {"vatReturn", {"en momsdeklaration", "momsdeklarationer"}},
        {"vatSettlement", {"en momsredovisning", "momsredovisningar"}},
        {"voucher", {"en verifikation", "verifikationer"}},
        {"voucherLine", {"en verifikationsrad", "verifikationsrader"}},
        {"yearEndAccrual", {"en bokslutspost", "bokslutsposter"}},
        {"yearEndTax", {"en skatteberäkning", "skatteberäkningar"}},
    };
    const auto found = words.find(table);
    return found != words.end() ? found->second : RowWords{"en rad", "rader"};
}

// "3 verifikationsrader till konton som inte finns", "ett underlag till en verifikation som inte
// finns".
std::string orphanText(const ForeignKeyOrphans& orphan)
{
    const RowWords child = rowWords(orphan.table);
    const RowWords parent = rowWords(orphan.parent);
    if (orphan.rows == 1) {
        return std::string(child.one) + " till " + std::string(parent.one) + " som inte finns";
    }
    return std::to_string(orphan.rows) + " " + std::string(child.many) + " till "
           + std::string(parent.many) + " som inte finns";
}

std::string places(std::size_t count)
{
    return count == 1 ? "ett ställe" : std::to_string(count) + " ställen";
}

BooksCheck readBooks(const AppDatabase& database,
                     const std::stop_token& stop,
                     std::uint64_t generation,
                     std::optional<bookstrust::SumsFoundEqual>& equal)
{
    return read(database, [&](sqlite::Connection& connection) {
        const sqlite::StopWhenRequested abandon(connection, stop);
        equal.reset();
        BooksCheck found;
        // Once per file as it lies (checked before this read, outside it): Varnolt's own writes
        // keep its pages sound, and another program that changes the schema changes its version.
        // Changed by another program since, it is checked here.
        if (!bookstrust::pagesKnownSound(connection)) {
            if (connection.fetchAll<std::string>("PRAGMA integrity_check")
                != std::vector<std::string>{"ok"}) {
                // Damage only where a connection of its own finds it in the file as it lies.
                if (const auto& told =
                        AppDatabaseAccess::writer(database).configuration().damageFound) {
                    told();
                }
                found.damaged = bookstrust::damaged(connection).has_value();
                found.hasBackups = bookstrust::damaged(connection).value_or(false);
                if (!found.damaged) {
                    throw StoreError(StoreError::DatabaseReplacedWhileOpen{});
                }
                return found;
            }
            bookstrust::pagesSound(connection);
        }
        const BooksQuickLook look = booksQuickLook(connection);
        if (!look.sumsAgree) {
            found.disagreeingSums = ledgerSumDisagreements(connection).size();
        }
        if (!look.vouchersBalance) {
            unbalancedVouchers(connection, found);
        }
        if (!look.numbersWithoutGaps) {
            found.missingVouchers = missingVouchers(connection);
        }
        if (!look.historyNamesVouchers) {
            found.auditRowsWithoutVoucher = auditRowsWithoutVoucher(connection);
        }
        if (!look.historyMatchesVouchers) {
            auto history = postingHistoryFindings(connection);
            found.vouchersUnlikeHistory = std::move(history.differing);
            found.vouchersWithoutHistory = std::move(history.missing);
        }
        found.changedTables = changedTables(connection);
        try {
            found.closingNotCarried = closingNotCarried(connection);
        } catch (const DecodingError&) {
            // A year or company row that no version of ours writes: the foreign-key check and
            // the other findings still tell that the file was changed.
        }
        found.orphans = foreignKeyOrphans(connection);
        found.rowsBelowFirstRowid = rowsBelowFirstRowid(connection);
        if (found.disagreeingSums == 0) {
            equal = bookstrust::sumsFoundEqual(
                connection, guardsWhole(connection, found.changedTables.empty()), generation);
        } else {
            bookstrust::checked(connection, generation);
        }
        return found;
    });
}

BooksCheck settleBooksCheck(const AppDatabase& database,
                            BooksCheck check,
                            const std::stop_token& stop,
                            std::optional<bookstrust::SumsFoundEqual>& equal)
{
    sqlite::Pool& pool = AppDatabaseAccess::writer(database);
    if (check.disagreeingSums == 0) {
        if (equal) {
            // A program that is not Varnolt may have written since the snapshot without moving
            // Varnolt's count of its writes: looked for before the sums are trusted. Unreadable
            // now, they stay untrusted and the next look finds why.
            try {
                (void)lookForOtherWrites(pool, AppDatabaseAccess::guards(database));
                bookstrust::keep(*equal);
            } catch (const std::exception&) {
                bookstrust::distrust(pool.path());
            }
        }
        return check;
    }
    try {
        // Looked at again under the write lock: another program may have rebuilt them since.
        check.rebuiltSums = write(database, stop, [&](sqlite::Connection& connection) {
            const sqlite::StopWhenRequested abandon(connection, stop);
            equal.reset();
            // The write's start has looked for another program's writes under the write lock.
            const std::uint64_t now = bookstrust::generation(pool.path());
            const auto disagreements = ledgerSumDisagreements(connection);
            if (disagreements.empty()) {
                equal = bookstrust::sumsFoundEqual(
                    connection, guardsWhole(connection, check.changedTables.empty()), now);
                return false;
            }
            rebuildLedgerSums(connection);
            appendAudit(database,
                        connection,
                        AuditKind::booksChecked,
                        "Byggde om summorna per dag och konto från de bokförda raderna: de "
                        "stämde inte på "
                            + places(disagreements.size()),
                        std::nullopt);
            equal = bookstrust::sumsFoundEqual(
                connection, guardsWhole(connection, check.changedTables.empty()), now);
            return true;
        });
        // Trusted only once committed: a reader's snapshot until then holds the old sums.
        if (equal) {
            bookstrust::keep(*equal);
        }
        if (!check.rebuiltSums) {
            check.disagreeingSums = 0;
        }
    } catch (const DatabaseError& error) {
        bookstrust::distrust(AppDatabaseAccess::writer(database).path());
        // A check whose screen or program is ending tells nothing, as when it stops earlier.
        if (stop.stop_requested()) {
            throw;
        }
        check.rebuildFailure = userMessage(error);
    } catch (const StoreError& error) {
        bookstrust::distrust(AppDatabaseAccess::writer(database).path());
        check.rebuildFailure = error.what();
    }
    return check;
}

// The check itself, without what is told once beside it.
BooksCheck checkBooksOnly(const AppDatabase& database, const std::stop_token& stop);

} // namespace

BooksCheck AppDatabase::checkBooks(const std::stop_token& stop) const
{
    BooksCheck check = checkBooksOnly(*this, stop);
    // Told once, with the check that follows it.
    const auto notices = bookstrust::takeUntold(AppDatabaseAccess::writer(*this).path());
    check.notices.insert(check.notices.begin(), notices.begin(), notices.end());
    return check;
}

namespace {

BooksCheck checkBooksOnly(const AppDatabase& database, const std::stop_token& stop)
{
    // One snapshot on a reader, so the check holds no lock that the app or another program
    // waits for. One read of the books joined in memory vouches for most of them; a finding's
    // own query, which tells what is wrong, runs only where it cannot. SQLite's own check comes
    // first: in a damaged file no other finding can be believed. A file found damaged
    // is not read again.
    const UpkeepWrites upkeep;
    sqlite::Pool& pool = AppDatabaseAccess::writer(database);
    if (const auto backups = bookstrust::damaged(pool.path())) {
        BooksCheck found;
        found.damaged = true;
        found.hasBackups = *backups;
        return found;
    }
    // SQLite's full check on a read snapshot of its own, outside every lock, when the file's pages
    // were not found sound as it lies (one check at a time, for every program). What it finds
    // of another program's change is news this check begins after.
    try {
        bookstrust::checkPagesUnlessKnown(pool.path(), stop);
    } catch (const StoreError& error) {
        if (!error.is<StoreError::DamagedDatabase>()) {
            throw;
        }
        pool.markChanged();
        BooksCheck found;
        found.damaged = true;
        found.hasBackups = bookstrust::damaged(pool.path()).value_or(false);
        return found;
    }
    // News of another program's write that comes while the check runs voids what it finds equal.
    const std::uint64_t generation = bookstrust::generation(pool.path());
    bookstrust::checkBegins(pool.path());
    std::optional<bookstrust::SumsFoundEqual> equal;
    // SQLite's own word for damage from any read of the check is the verdict, never "busy", where
    // a connection of its own finds it in the file as it lies (the connection's report ran the
    // pool's damageFound); met through a view of a file no longer there, it is a replacement.
    const auto damageFound = [&] {
        pool.markChanged();
        BooksCheck found;
        found.damaged = bookstrust::damaged(pool.path()).has_value();
        found.hasBackups = bookstrust::damaged(pool.path()).value_or(false);
        if (!found.damaged) {
            throw StoreError(StoreError::DatabaseReplacedWhileOpen{});
        }
        return found;
    };
    BooksCheck check;
    try {
        check = readBooks(database, stop, generation, equal);
    } catch (const DatabaseError& error) {
        if (error.code() != SQLITE_CORRUPT && error.code() != SQLITE_NOTADB) {
            throw;
        }
        return damageFound();
    }
    if (check.damaged) {
        // What the screens and callers read before the verdict is read again, and refused.
        pool.markChanged();
        return check;
    }
    return settleBooksCheck(database, std::move(check), stop, equal);
}

} // namespace

bool AppDatabase::booksCheckDue() const
{
    // A file found damaged is not read again, nor checked.
    if (bookstrust::damaged(AppDatabaseAccess::writer(*this).path())) {
        return false;
    }
    // What is to be told once goes with a check.
    if (bookstrust::anyUntold(AppDatabaseAccess::writer(*this).path())) {
        return true;
    }
    return read(*this,
                [](sqlite::Connection& connection) { return bookstrust::checkDue(connection); });
}

bool AppDatabase::keptSumsTrusted() const
{
    return read(*this, [](sqlite::Connection& connection) {
        return bookstrust::keptSumsTrusted(connection);
    });
}

std::optional<std::string> booksCheckMessage(const BooksCheck& check)
{
    if (check.foundNothing()) {
        return std::nullopt;
    }
    std::string told;
    for (const std::string& notice : check.notices) {
        told += (told.empty() ? "" : "\n\n") + notice;
    }
    BooksCheck rest = check;
    rest.notices.clear();
    if (rest.foundNothing()) {
        return told;
    }
    if (!told.empty()) {
        return told + "\n\n" + *booksCheckMessage(rest);
    }
    if (check.damaged) {
        return std::string("Företagets databas är skadad: SQLite:s kontroll av filen hittade fel. "
                           "Varnolt skriver inte längre något i den och visar inga siffror ur "
                           "den, eftersom de inte går att lita på. ")
               + "Avsluta först Varnolt och alla AI-program som använder företaget. "
               + (check.hasBackups ? "Lägg sedan tillbaka den senaste säkerhetskopian ur mappen "
                                     "Backups i företagets mapp."
                                   : "Lägg sedan tillbaka en säkerhetskopia av databasen som du "
                                     "har sparat under Export och arkiv.");
    }
    std::vector<std::string> paragraphs{
        "Bokföringen i företagets databas har ändrats utanför Varnolt, av ett annat program."};
    const auto listed = [&](const std::vector<std::string>& items,
                            std::string_view one,
                            std::string_view many,
                            std::size_t shown = std::numeric_limits<std::size_t>::max()) {
        if (!items.empty()) {
            paragraphs.push_back(std::string(items.size() == 1 ? one : many) + joined(items, shown)
                                 + ".");
        }
    };
    // One item may be a run of numbers: one wording for both.
    listed(check.missingVouchers,
           "Verifikationsnummer saknas i serien: ",
           "Verifikationsnummer saknas i serierna: ");
    listed(check.vouchersWithoutLines,
           "En bokförd verifikation har inga rader: ",
           "Bokförda verifikationer som inte har några rader: ");
    listed(check.unbalancedVouchers,
           "En bokförd verifikation balanserar inte: ",
           "Bokförda verifikationer som inte balanserar: ");
    listed(check.auditRowsWithoutVoucher,
           "Behandlingshistoriken nämner en bokförd verifikation som inte längre finns: ",
           "Behandlingshistoriken nämner bokförda verifikationer som inte längre finns: ");
    // These may name every voucher of the books.
    constexpr std::size_t vouchersShown = 20;
    listed(check.vouchersUnlikeHistory,
           "En bokförd verifikation stämmer inte längre med det som behandlingshistoriken skrev "
           "när den bokfördes (raderna, numret, datumet eller texten): ",
           "Bokförda verifikationer stämmer inte längre med det som behandlingshistoriken skrev "
           "när de bokfördes (raderna, numret, datumet eller texten): ",
           vouchersShown);
    listed(check.vouchersWithoutHistory,
           "En bokförd verifikation saknar sin rad i behandlingshistoriken: ",
           "Bokförda verifikationer saknar sin rad i behandlingshistoriken: ",
           vouchersShown);
    listed(check.closingNotCarried,
           "Ett stängt räkenskapsårs utgående balanser är inte längre nästa års ingående "
           "balanser: ",
           "Stängda räkenskapsårs utgående balanser är inte längre nästa års ingående "
           "balanser: ");
    if (!check.orphans.empty()) {
        std::vector<std::string> found;
        for (const auto& orphan : check.orphans) {
            found.push_back(orphanText(orphan));
        }
        paragraphs.push_back(
            "Uppgifter i bokföringen hänvisar till något som saknas: " + joined(found) + ".");
    }
    listed(check.changedTables,
           "En tabell i företagets databas är inte längre som Varnolt skapade den; dess kolumner "
           "eller regler har ändrats: ",
           "Tabeller i företagets databas är inte längre som Varnolt skapade dem; deras kolumner "
           "eller regler har ändrats: ");
    listed(check.rowsBelowFirstRowid,
           "Ett annat program har lagt rader på radnummer (rowid) 0 eller lägre, där Varnolt "
           "aldrig lägger några: ",
           "Ett annat program har lagt rader på radnummer (rowid) 0 eller lägre, där Varnolt "
           "aldrig lägger några: ");
    if (check.disagreeingSums > 0) {
        // Whether the sums or the lines were changed cannot be told apart: the figures are never
        // called right.
        const std::string found = "Summorna per dag och konto stämde inte med de bokförda "
                                  "raderna på "
                                  + places(check.disagreeingSums)
                                  + ": antingen summorna eller raderna själva har ändrats.";
        if (check.rebuiltSums) {
            paragraphs.push_back(found
                                 + " Varnolt har byggt om summorna från raderna, så översikten "
                                   "och rapporterna visar nu det som raderna säger. Ombyggnaden "
                                   "står i behandlingshistoriken.");
        } else {
            paragraphs.push_back(found + " De kunde inte byggas om just nu: " + check.rebuildFailure
                                 + " Översikten och rapporterna räknar därför direkt från raderna; "
                                   "öppna företaget igen för att försöka bygga om summorna.");
        }
    }
    paragraphs.push_back(
        check.booksChanged()
            ? "Varnolt rättar inte detta själv och har inte ändrat något av det. Ta reda på vilket "
              "program som ändrade bokföringen. Behöver du lägga tillbaka en säkerhetskopia från "
              "tiden före ändringen, avsluta då först Varnolt och alla AI-program som använder "
              "företaget."
            : "Om det var raderna som ändrades stämmer siffrorna inte med det som bokfördes. Ta "
              "reda på vilket program som ändrade bokföringen. Behöver du lägga tillbaka en "
              "säkerhetskopia från tiden före ändringen, avsluta då först Varnolt och alla "
              "AI-program som använder företaget.");
    std::string text;
    for (const auto& paragraph : paragraphs) {
        text += (text.empty() ? "" : "\n\n") + paragraph;
    }
    return text;
}

} // namespace varnolt

#include "database/BooksCheck.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "database/AppDatabase.h"
#include "database/DatabaseError.h"
#include "database/UserMessage.h"
#include "database/internal/BooksSoundness.h"
#include "database/internal/Frame.h"
#include "database/internal/Ledger.h"
#include "database/internal/sqlite/Statement.h"

namespace varnolt {

namespace {

std::vector<std::string> unbalancedVouchers(sqlite::Connection& connection)
{
    std::vector<std::string> vouchers;
    forEachUnbalancedVoucher(connection, [&](const sqlite::Statement& row) {
        vouchers.push_back(
            row.column<std::string>(static_cast<int>(UnbalancedVoucherColumn::label)));
    });
    return vouchers;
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

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == parts.size() ? " och " : ", ") + parts[i];
    }
    return text;
}

std::string places(std::size_t count)
{
    return count == 1 ? "ett ställe" : std::to_string(count) + " ställen";
}

} // namespace

BooksCheck AppDatabase::checkBooks(std::stop_token stop) const
{
    // One snapshot on a reader, so the check holds no lock that the app or another program
    // waits for; the sums are compared in SQL, one aggregate against the other.
    BooksCheck check = read(*this, [&stop](sqlite::Connection& connection) {
        const sqlite::StopWhenRequested abandon(connection, stop);
        BooksCheck found;
        found.disagreeingSums = ledgerSumDisagreements(connection).size();
        found.unbalancedVouchers = unbalancedVouchers(connection);
        found.orphans = foreignKeyOrphans(connection);
        return found;
    });
    if (check.disagreeingSums == 0) {
        return check;
    }
    try {
        // Looked at again under the write lock: another program may have rebuilt them since.
        check.rebuiltSums = write(*this, [&](sqlite::Connection& connection) {
            const sqlite::StopWhenRequested abandon(connection, stop);
            const auto disagreements = ledgerSumDisagreements(connection);
            if (disagreements.empty()) {
                return false;
            }
            rebuildLedgerSums(connection);
            appendAudit(*this,
                        connection,
                        AuditKind::booksChecked,
                        "Byggde om summorna per dag och konto från de bokförda raderna: de "
                        "stämde inte på "
                            + places(disagreements.size()),
                        std::nullopt);
            return true;
        });
        if (!check.rebuiltSums) {
            check.disagreeingSums = 0;
        }
    } catch (const DatabaseError& error) {
        check.rebuildFailure = userMessage(error);
    }
    return check;
}

std::optional<std::string> booksCheckMessage(const BooksCheck& check)
{
    if (check.foundNothing()) {
        return std::nullopt;
    }
    std::vector<std::string> paragraphs;
    if (check.disagreeingSums > 0) {
        const std::string found = "Summorna per dag och konto stämde inte med de bokförda "
                                  "raderna på "
                                  + places(check.disagreeingSums) + ".";
        if (check.rebuiltSums) {
            paragraphs.push_back(found
                                 + " Varnolt har byggt om dem från raderna, så översikten och "
                                   "rapporterna visar nu rätt siffror. Ombyggnaden står i "
                                   "behandlingshistoriken.");
        } else {
            paragraphs.push_back(found + " De kunde inte byggas om just nu: " + check.rebuildFailure
                                 + " Tills de är ombyggda kan översikten och rapporterna visa fel "
                                   "siffror; öppna företaget igen för att försöka på nytt.");
        }
    }
    if (!check.unbalancedVouchers.empty()) {
        paragraphs.push_back(std::string(check.unbalancedVouchers.size() == 1
                                             ? "En bokförd verifikation balanserar inte: "
                                             : "Bokförda verifikationer som inte balanserar: ")
                             + joined(check.unbalancedVouchers) + ".");
    }
    if (!check.orphans.empty()) {
        std::vector<std::string> tables;
        for (const auto& orphan : check.orphans) {
            tables.push_back(orphan.table + " → " + orphan.parent + " ("
                             + std::to_string(orphan.rows) + (orphan.rows == 1 ? " rad" : " rader")
                             + ")");
        }
        paragraphs.push_back(
            "Rader i företagets databas hänvisar till rader som saknas: " + joined(tables) + ".");
    }
    if (!check.unbalancedVouchers.empty() || !check.orphans.empty()) {
        paragraphs.push_back(
            "Så blir det bara när ett annat program har ändrat filen. Varnolt rättar inte detta "
            "själv och har inte ändrat något av det. Ta reda på vilket program som ändrade "
            "bokföringen och lägg vid behov tillbaka en säkerhetskopia från tiden före "
            "ändringen.");
    }
    std::string text;
    for (const auto& paragraph : paragraphs) {
        text += (text.empty() ? "" : "\n\n") + paragraph;
    }
    return text;
}

} // namespace varnolt

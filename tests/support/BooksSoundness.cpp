/*
 * Checks a company's books on disk, and can break them on purpose. booksAreSound reads the file
 * over a connection of its own and starts with isSound, since the later queries mean little on a
 * broken file. The bookkeeping rules follow in SQL, and the AppDatabase is asked for document
 * paths and for its comparison of kept sums. The first broken rule ends the check and is named in
 * the failure.
 */
#include "support/BooksSoundness.h"

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

namespace varnolt::testing {

::testing::AssertionResult isSound(sqlite::Connection& db)
{
    const auto integrity = db.fetchAll<std::string>("PRAGMA integrity_check");
    if (integrity != std::vector<std::string>{"ok"}) {
        return ::testing::AssertionFailure() << "integrity_check: " << integrity.front();
    }
    auto check = db.prepare("PRAGMA foreign_key_check");
    // A row here is a violation: column 0 is the table holding the reference, column 2 the table
    // it points to.
    if (check.step()) {
        return ::testing::AssertionFailure()
               << "foreign_key_check: " << check.column<std::string>(0) << " -> "
               << check.column<std::string>(2);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult booksAreSound(const AppDatabase& database,
                                         const std::filesystem::path& file)
{
    auto db = sqlite::Connection::open(
        file, sqlite::Configuration{.busyTimeout = std::chrono::seconds(10)});
    if (auto sound = isSound(db); !sound)
        return sound;

    // LEFT JOIN keeps a posted voucher without lines in the result: its COUNT is 0, so it is
    // reported although its SUM is NULL. An inner join would drop it unseen.
    const auto unbalanced = db.fetchAll<std::string>(
        "SELECT v.series || v.number FROM voucher v LEFT JOIN voucherLine l ON l.voucherId = v.id "
        "WHERE v.status = 'posted' GROUP BY v.id "
        "HAVING COUNT(l.id) < 2 OR SUM(l.amount) != 0");
    if (!unbalanced.empty())
        return ::testing::AssertionFailure() << "posted but not balanced: " << unbalanced.front();

    std::set<std::string> audited;
    for (const auto& id : db.fetchAll<std::string>(
             "SELECT entityId FROM auditEvent "
             "WHERE kind IN ('voucherPosted', 'voucherCorrected') AND entityId IS NOT NULL"))
        audited.insert(id);
    for (const Uuid& id : db.fetchAll<Uuid>("SELECT id FROM voucher WHERE status = 'posted'")) {
        if (!audited.contains(id.text()))
            return ::testing::AssertionFailure() << "posted without its audit row: " << id.text();
    }

    // With a minimum of 1, the maximum must equal the count: numbers 1, 2, 4 give count 3 but
    // maximum 4. Vouchers without a number are left out.
    auto numbers = db.prepare("SELECT series, COUNT(*), MIN(number), MAX(number) FROM voucher "
                              "WHERE number IS NOT NULL GROUP BY fiscalYearId, series");
    while (numbers.step()) {
        const auto count = numbers.column<std::int64_t>(1);
        if (numbers.column<std::int64_t>(2) != 1 || numbers.column<std::int64_t>(3) != count)
            return ::testing::AssertionFailure()
                   << "numbers of series " << numbers.column<std::string>(0)
                   << " have a gap: " << count << " vouchers up to "
                   << numbers.column<std::int64_t>(3);
    }

    auto documents = db.prepare("SELECT id, sha256, originalFilename FROM attachment");
    while (documents.step()) {
        // Filled in just far enough to find the path and name the document. The file must exist;
        // its content is not compared with sha256.
        Attachment attachment;
        attachment.id = documents.column<Uuid>(0);
        attachment.sha256 = documents.column<std::string>(1);
        attachment.originalFilename = documents.column<std::string>(2);
        if (!std::filesystem::exists(database.fileURL(attachment)))
            return ::testing::AssertionFailure()
                   << "document without its file: " << attachment.originalFilename;
    }

    const auto disagreements = database.checkLedgerSums();
    if (!disagreements.empty()) {
        const auto& first = disagreements.front();
        return ::testing::AssertionFailure()
               << disagreements.size() << " kept sums disagree with the lines, first on "
               << first.date << " account " << first.account;
    }
    return ::testing::AssertionSuccess();
}

void damage(const std::filesystem::path& file)
{
    auto other = sqlite::Connection::open(file);
    const auto version = other.fetchOne<std::int64_t>("PRAGMA schema_version").value();
    // The index keeps its entries by timestamp while its definition now says summary, so
    // integrity_check finds them at odds. Raising schema_version makes connections that are
    // already open read the changed definition instead of their cached one.
    other.execute("PRAGMA writable_schema = ON;"
                  "UPDATE sqlite_master SET sql = 'CREATE INDEX auditEvent_timestamp ON "
                  "auditEvent(summary)' WHERE name = 'auditEvent_timestamp';"
                  "PRAGMA schema_version = "
                  + std::to_string(version + 1) + ";PRAGMA writable_schema = OFF;");
}

} // namespace varnolt::testing

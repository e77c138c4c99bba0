/*
 * Checks the shared machinery that database calls go through: write blocks that roll back as a
 * whole, audit rows, observations that refetch when a commit touches what they read, and lists
 * that pass over unreadable rows. An observation is built from a fetch function and does nothing
 * until it is started or asked for its current value. Once started, its results wait on the
 * executor, so the tests settle the queue before they look at the recorder. The last test writes
 * through separate SQLite connections to imitate another program changing the file.
 */
#include "database/internal/Frame.h"

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/AttachmentStore.h"
#include "database/PassedOverRows.h"
#include "database/internal/Vouchers.h"
#include "database/internal/tables/BooksTables.h"
#include "platform/AppInfo.h"
#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::ObservationRecorder;
using testing::QueueExecutor;

// Owns one company whose database and clock the tests share within a single case. GoogleTest
// builds a new fixture object for every test, so nothing recorded in one reaches the next.
class FrameTest : public ::testing::Test
{
protected:
    // Counts through a read of its own, so it sees committed rows. The table name is spliced into
    // the SQL because SQLite can bind values but not identifiers.
    std::int64_t count(const std::string& table)
    {
        return read(company.database, [&](sqlite::Connection& connection) {
            return connection.fetchOne<std::int64_t>("SELECT COUNT(*) FROM " + table).value();
        });
    }

    CompanyFixture company;
};

// Everything inside one write block stands or falls together. The draft and the audit row are both
// written before the throw, and both must be gone after it, while the exception itself reaches the
// caller unchanged.
TEST_F(FrameTest, AWriteThatThrowsLeavesNoTrace)
{
    const auto vouchers = count("voucher");
    const auto events = count("auditEvent");
    EXPECT_THROW(write(company.database,
                       [&](sqlite::Connection& connection) {
                           saveDraft(company.database,
                                     connection,
                                     company.draft(day("2025-03-01"),
                                                   {{6110, Money::kronor(100)},
                                                    {1930, Money::kronor(-100)}}));
                           appendAudit(company.database,
                                       connection,
                                       AuditKind::exported,
                                       "Exporterade något",
                                       std::nullopt);
                           // Thrown last on purpose: thrown any earlier, the unchanged counts
                           // would not prove that finished statements are undone.
                           throw std::runtime_error("stopp");
                       }),
                 std::runtime_error);
    EXPECT_EQ(count("voucher"), vouchers);
    EXPECT_EQ(count("voucherLine"), 0);
    EXPECT_EQ(count("auditEvent"), events);
}

TEST_F(FrameTest, TheAuditRowCarriesTheClockTheKindTheEntityAndTheVersion)
{
    // The clock is set to a quarter of a second past the minute, so a timestamp stored in whole
    // seconds would fail the comparison below.
    company.clock.set(testing::utc("2025-04-01 12:30:00.250"));
    write(company.database, [&](sqlite::Connection& connection) {
        appendAudit(company.database,
                    connection,
                    AuditKind::exported,
                    "Exporterade SIE-fil",
                    entityId(company.year.id));
    });
    const auto event = company.auditLog().back();
    EXPECT_EQ(event.timestamp, testing::utc("2025-04-01 12:30:00.250"));
    EXPECT_EQ(event.kind, AuditKind::exported);
    EXPECT_EQ(event.summary, "Exporterade SIE-fil");
    EXPECT_EQ(event.entityId, company.year.id.text());
    // A UUID in text form has 36 characters, 32 hex digits and 4 hyphens. This pins that the id is
    // stored as text and not as 16 raw bytes.
    EXPECT_EQ(event.entityId->size(), 36u);
    EXPECT_EQ(event.appVersion, AppInfo::version());
    // The log must already hold an earlier row for this to pass, since with a single row front and
    // back would be the same event.
    EXPECT_NE(event.id, company.auditLog().front().id);
}

// The size before the call is the starting point for reading the log, so an extra event of any
// kind would make the count differ from one. A launch concerns no particular record and therefore
// has no entity id.
TEST_F(FrameTest, LogLaunchAppendsOneLaunchRowAndNothingElse)
{
    const auto before = company.auditLog().size();
    company.database.logLaunch();
    const auto added = company.auditLogSince(before);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].kind, AuditKind::appLaunched);
    EXPECT_EQ(added[0].summary, "Startade Varnolt " + AppInfo::version());
    EXPECT_EQ(added[0].entityId, std::nullopt);
}

// An observation of the number of posted vouchers, counting its fetches.
struct PostedCount
{
    // Shared between this struct and the copies of the fetch lambda, so a test can read the count
    // while the observation holds its own handle. Atomic, so that counting stays correct even if a
    // fetch runs on another thread.
    std::shared_ptr<std::atomic<int>> fetches = std::make_shared<std::atomic<int>>(0);

    DatabaseObservation<std::int64_t> observe(const AppDatabase& database, bool removeDuplicates)
    {
        // The qualification is needed because the member function of the same name hides the free
        // function in here.
        return varnolt::observe<std::int64_t>(
            database,
            [fetches = fetches](sqlite::Connection& connection) {
                // Counted before the query runs, so a fetch whose value is later dropped as a
                // duplicate still shows.
                ++*fetches;
                return connection
                    .fetchOne<std::int64_t>("SELECT COUNT(*) FROM voucher WHERE status = 'posted'")
                    .value();
            },
            removeDuplicates);
    }
};

// Separates three moments: building the observation reads nothing, starting it runs the first
// fetch at once, and the value arrives when the executor runs its queue.
TEST_F(FrameTest, AnObservationReadsNothingBeforeItStartsAndDeliversOnItsExecutor)
{
    PostedCount posted;
    auto observation = posted.observe(company.database, true);
    EXPECT_EQ(*posted.fetches, 0);

    QueueExecutor queue;
    ObservationRecorder<std::int64_t> recorder;
    auto subscription = recorder.start(observation, queue);
    EXPECT_EQ(*posted.fetches, 1);
    EXPECT_TRUE(recorder.values.empty()) << "delivered on the executor only";
    // Exactly one task is waiting, the delivery of the first value. Until it runs, the recorder
    // stays empty although the fetch is done.
    EXPECT_EQ(queue.runPending(), 1u);
    EXPECT_EQ(recorder.values, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(observation.current(), 0);
}

// A commit causes a refetch when it touches what the query read, and a delivery when the fetched
// value also differs from the last one. Posting does both, a launch event does neither, and a
// draft causes a fetch without a delivery.
TEST_F(FrameTest, AnObservationFollowsTheCommitsThatTouchWhatItRead)
{
    PostedCount posted;
    QueueExecutor queue;
    ObservationRecorder<std::int64_t> recorder;
    // The observation passed in is a temporary, so from here the subscription alone represents it.
    // Declared last, it's destroyed before the recorder and the queue it delivers to.
    auto subscription = recorder.start(posted.observe(company.database, true), queue);
    // Lets the first value, 0, arrive before the posting. Otherwise the recorded sequence could
    // not show both values for certain.
    queue.settle(company.database);

    company.post(day("2025-03-01"), {{6110, Money::kronor(100)}, {1930, Money::kronor(-100)}});
    queue.settle(company.database);
    EXPECT_EQ(recorder.values, (std::vector<std::int64_t>{0, 1}));

    // The audit log alone: nothing the fetch read.
    const int fetches = *posted.fetches;
    company.database.logLaunch();
    queue.settle(company.database);
    EXPECT_EQ(*posted.fetches, fetches);

    // A draft touches the vouchers but leaves the count: fetched, equal, dropped.
    company.database.saveDraft(company.draft(day("2025-03-02"), {}));
    queue.settle(company.database);
    // One fetch more but no new value: the draft changed the voucher table, while the number of
    // posted vouchers stayed at 1.
    EXPECT_EQ(*posted.fetches, fetches + 1);
    EXPECT_EQ(recorder.values, (std::vector<std::int64_t>{0, 1}));
    EXPECT_TRUE(subscription.isActive());
}

// Shared delivery follows the same commits and drops the same duplicates; what it hands over is
// the value it keeps to compare the next one with.
TEST_F(FrameTest, ASharedObservationHandsOverTheValueItKeeps)
{
    PostedCount posted;
    QueueExecutor queue;
    std::vector<std::shared_ptr<const std::int64_t>> values;
    auto subscription = posted.observe(company.database, true)
                            .startShared(
                                queue.executor(),
                                [&](std::shared_ptr<const std::int64_t> value) {
                                    // Moved into the list so that the test holds one reference per
                                    // value, which the use count at the end relies on.
                                    values.push_back(std::move(value));
                                },
                                [](std::exception_ptr) { ADD_FAILURE() << "no error expected"; });
    queue.settle(company.database);
    company.post(day("2025-03-01"), {{6110, Money::kronor(100)}, {1930, Money::kronor(-100)}});
    queue.settle(company.database);
    company.database.saveDraft(company.draft(day("2025-03-02"), {}));
    queue.settle(company.database);

    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(*values[0], 0);
    EXPECT_EQ(*values[1], 1);
    // Held by the observation too, for the comparison with the draft's fetch.
    EXPECT_EQ(values[1].use_count(), 2);
}

// With duplicate removal off, each refetch is delivered even if the value is the same. The draft
// gives the second 0 and the external refresh the third.
TEST_F(FrameTest, WithoutDuplicateRemovalEqualValuesAreDeliveredAgain)
{
    PostedCount posted;
    QueueExecutor queue;
    ObservationRecorder<std::int64_t> recorder;
    auto subscription = recorder.start(posted.observe(company.database, false), queue);
    queue.settle(company.database);

    company.database.saveDraft(company.draft(day("2025-03-02"), {}));
    queue.settle(company.database);
    EXPECT_EQ(recorder.values, (std::vector<std::int64_t>{0, 0}));

    // Another program wrote the file: everything fetches again.
    company.database.refreshAfterExternalChange();
    queue.settle(company.database);
    EXPECT_EQ(recorder.values, (std::vector<std::int64_t>{0, 0, 0}));
}

// Cancelling must also stop work already under way. The first posting is committed before the
// cancel but not settled, so its delivery may still be pending, and the second comes after it.
// Neither may reach the recorder.
TEST_F(FrameTest, ACancelledObservationDeliversNothingMore)
{
    PostedCount posted;
    QueueExecutor queue;
    ObservationRecorder<std::int64_t> recorder;
    auto subscription = recorder.start(posted.observe(company.database, true), queue);
    queue.settle(company.database);

    company.post(day("2025-03-01"), {{6110, Money::kronor(100)}, {1930, Money::kronor(-100)}});
    subscription.cancel();
    EXPECT_FALSE(subscription.isActive());
    company.post(day("2025-03-02"), {{6110, Money::kronor(100)}, {1930, Money::kronor(-100)}});
    queue.settle(company.database);
    EXPECT_EQ(recorder.values, (std::vector<std::int64_t>{0}));
}

// An error is final. The first fetch gives 0, the second throws and goes to the error handler, and
// the later draft causes no third fetch.
TEST_F(FrameTest, AFailingFetchEndsTheObservationWithItsError)
{
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto observation = observe<std::int64_t>(
        company.database,
        [calls](sqlite::Connection& connection) -> std::int64_t {
            // The pre-increment makes the first call number 1, so the initial fetch succeeds and
            // the one after the first draft fails.
            if (++*calls == 2) {
                throw std::runtime_error("Raden gick inte att läsa.");
            }
            return connection.fetchOne<std::int64_t>("SELECT COUNT(*) FROM voucher").value();
        },
        true);
    QueueExecutor queue;
    ObservationRecorder<std::int64_t> recorder;
    auto subscription = recorder.start(observation, queue);
    queue.settle(company.database);

    company.database.saveDraft(company.draft(day("2025-03-02"), {}));
    queue.settle(company.database);
    company.database.saveDraft(company.draft(day("2025-03-03"), {}));
    queue.settle(company.database);

    EXPECT_EQ(recorder.values, (std::vector<std::int64_t>{0}));
    ASSERT_EQ(recorder.errorCount, 1u);
    // The recorder holds an exception_ptr, which has to be rethrown before its type can be
    // checked.
    EXPECT_THROW(std::rethrow_exception(recorder.error), std::runtime_error);
    EXPECT_FALSE(subscription.isActive());
    // Still 2 after another commit to the voucher table, which shows that the observation stopped
    // fetching and not merely stopped delivering.
    EXPECT_EQ(*calls, 2);
}

// Starting an observation whose query can't run must not throw at the caller; the error arrives
// through the handler like a later one. Reading the current value has no handler to use and
// therefore throws directly.
TEST_F(FrameTest, AFailingFirstFetchGoesToTheErrorHandlerToo)
{
    auto observation = observe<std::int64_t>(
        company.database,
        [](sqlite::Connection& connection) {
            return connection.fetchOne<std::int64_t>("SELECT COUNT(*) FROM noSuchTable").value();
        },
        true);
    QueueExecutor queue;
    ObservationRecorder<std::int64_t> recorder;
    auto subscription = recorder.start(observation, queue);
    queue.settle(company.database);
    EXPECT_TRUE(recorder.values.empty());
    EXPECT_EQ(recorder.errorCount, 1u);
    EXPECT_THROW((void)observation.current(), DatabaseError);
}

// A row in an unreadable form must not take the rest of its list with it. Lists leave such a row
// out and name it in passedOver. The damage is kept throughout the test, so the checks after the
// table of cases rely on the rows spoiled there.
TEST_F(FrameTest, ListsPassOverARowAnotherProgramWroteAndNameIt)
{
    const AppDatabase& database = company.database;
    // Two rows in each list; another program then writes the second in a form this one does not
    // read.
    std::vector<Uuid> drafts;
    for (const char* text : {"Hyra", "El"}) {
        auto draft = company.draft(day("2025-03-01"), testing::rent, text);
        database.saveDraft(draft);
        drafts.push_back(draft.id());
    }
    std::vector<Uuid> documents;
    for (const std::string name : {"kvitto1.pdf", "kvitto2.pdf"}) {
        // The bytes are those of the file name, which gives each document different content.
        const std::vector<std::uint8_t> bytes(name.begin(), name.end());
        documents.push_back(
            database.importAttachment(bytes, name, UniformType::pdf()).attachment.id);
    }
    // A third document belongs to the second draft.
    const std::string booked = "kvitto3.pdf";
    const Uuid bookedDocument =
        database
            .importAttachment(
                std::vector<std::uint8_t>(booked.begin(), booked.end()), booked, UniformType::pdf())
            .attachment.id;
    // The link is written through a separate connection, without going through the database
    // object. It takes the third document out of the inbox, where the case below expects one
    // readable and one unreadable document.
    sqlite::Connection::open(company.databaseFile())
        .execute("UPDATE attachment SET voucherId = ? WHERE id = ?", drafts[1], bookedDocument);
    std::vector<Uuid> bills;
    std::vector<Uuid> customers;
    for (const char* name : {"Leverantör AB", "Annan AB"}) {
        SupplierBill bill;
        bill.id = Uuid::random();
        bill.supplier = name;
        bill.invoiceDate = day("2025-03-01");
        bill.dueDate = day("2025-03-31");
        bill.amount = Money::kronor(500);
        bill.createdAt = company.clock.now();
        database.save(bill);
        bills.push_back(bill.id);
        Customer customer;
        customer.id = Uuid::random();
        customer.name = name;
        database.save(customer);
        customers.push_back(customer.id);
    }

    // One row to spoil and the list that should pass over it. The value carries its own SQL quotes
    // because it is spliced into the statement as it stands, while the id is bound.
    struct Case
    {
        std::string table;
        std::string column;
        Uuid foreign;
        std::string foreignValue;
        // The list's length and its rows passed over.
        std::function<std::pair<std::size_t, std::vector<std::string>>()> list;
    };

    // Generic, since the lists hold different row types but share a size and a passedOver member.
    const auto listed = [](auto value) {
        return std::pair<std::size_t, std::vector<std::string>>(value.size(), value.passedOver);
    };
    const std::vector<Case> cases{
        {"voucher",
         "createdAt",
         drafts[1],
         "'2026-03-01T00:00:00Z'",
         [&] {
             return listed(database.observeDrafts(company.year.id).current());
         }},
        // The journal's list and its first page, read apart.
        {"voucher",
         "createdAt",
         drafts[1],
         "'17/12/2026 10:00'",
         [&] {
             return listed(database.observeVoucherList(company.year.id).current());
         }},
        {"voucher",
         "createdAt",
         drafts[1],
         "'17/12/2026 10:00'",
         [&] {
             const VoucherPage page = database.firstVouchers(company.year.id, 300);
             return std::pair(page.vouchers.size(), page.passedOver);
         }},
        {"attachment",
         "importedAt",
         documents[1],
         "'2025-03-01T09:00:00Z'",
         [&] {
             return listed(database.observeInbox().current());
         }},
        {"supplierBill",
         "dueDate",
         bills[1],
         "'31/03/2025'",
         [&] {
             return listed(database.observeSupplierBills().current());
         }},
        {"customer",
         "isActive",
         customers[1],
         "'ja'",
         [&] {
             return listed(database.observeCustomers().current());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // Opened and closed within the statement, so the change is on file before the list is
        // read. The list is fetched when the case calls it, so no refresh is needed first.
        sqlite::Connection::open(company.databaseFile())
            .execute("UPDATE " + c.table + " SET " + c.column + " = " + c.foreignValue
                         + " WHERE id = ?",
                     c.foreign);
        const auto [count, passedOver] = c.list();
        // Every list had two rows, so one must remain and one must be named. The start of the
        // message gives id, table and column, enough for someone to find the row.
        EXPECT_EQ(count, 1u);
        ASSERT_EQ(passedOver.size(), 1u);
        EXPECT_THAT(passedOver[0],
                    ::testing::StartsWith("Raden med id " + c.foreign.text() + " i tabellen "
                                          + c.table + " kan inte läsas: kolumnen " + c.column
                                          + " innehåller "));
    }

    // Underlag lists the booked document without its voucher, named, and not free to book or
    // remove.
    const Listed<AttachmentListItem> all = database.observeAttachments().current();
    // Three documents were imported. The second has an unreadable date and drops out, while the
    // third stays although its voucher can't be read.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id(), bookedDocument);
    // The link to the voucher is still stored, but there is no readable voucher to show. The owner
    // text says so, which keeps the document from looking unattached.
    EXPECT_EQ(all[0].voucher, std::nullopt);
    EXPECT_EQ(all[0].owner, "Verifikatet kan inte läsas");
    EXPECT_EQ(all[1].id(), documents[0]);
    // Two rows from two tables are reported for one list: the document that was left out, and the
    // voucher that the listed document belongs to.
    ASSERT_EQ(all.passedOver.size(), 2u);
    EXPECT_THAT(all.passedOver[0], ::testing::HasSubstr(documents[1].text()));
    EXPECT_THAT(all.passedOver[1], ::testing::HasSubstr(drafts[1].text()));

    // An event another program added to the history in a foreign form.
    const std::size_t events = database.observeAuditLog().current().size();
    const Uuid event = Uuid::random();
    // Copies an existing event under a new id and replaces just the timestamp, so the other
    // columns are in a form that can be read and the message must point to the timestamp.
    sqlite::Connection::open(company.databaseFile())
        .execute("INSERT INTO auditEvent SELECT ?, '2026-03-01T00:00:00Z', kind, summary, "
                 "entityId, appVersion FROM auditEvent LIMIT 1",
                 event);
    for (const Listed<AuditEvent>& log :
         {database.observeAuditLog().current(), database.latestAuditEvents(1000)}) {
        EXPECT_EQ(log.size(), events);
        ASSERT_EQ(log.passedOver.size(), 1u);
        EXPECT_THAT(log.passedOver[0],
                    ::testing::StartsWith("Raden med id " + event.text()
                                          + " i tabellen auditEvent kan inte läsas: kolumnen "
                                            "timestamp innehåller "));
    }

    // What sums or decides from rows still fails whole, in Swedish: the year's vouchers.
    EXPECT_THAT([&] { (void)database.observeVouchers(company.year.id).current(); },
                ::testing::ThrowsMessage<DecodingError>(
                    ::testing::StartsWith("Raden med id " + drafts[1].text())));
    // A reader on the thread that opened its own PassedOverRows hears of the rows too.
    const PassedOverRows outer;
    (void)database.observeInbox().current();
    // Read twice, it is named once.
    (void)database.observeInbox().current();
    ASSERT_EQ(outer.rows().size(), 1u);
    // With one row collected, the notice uses the singular and then gives the row's own message.
    EXPECT_THAT(outer.notice(),
                ::testing::StartsWith("En rad kunde inte läsas och visas inte i listan. Raden med "
                                      "id "
                                      + documents[1].text()));
}

} // namespace
} // namespace varnolt

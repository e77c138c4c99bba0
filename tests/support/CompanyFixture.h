#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/books/AuditEvent.h"
#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Voucher.h"
#include "core/foundation/Money.h"
#include "database/AppDatabase.h"
#include "database/DatabaseObservation.h"
#include "support/TestSupport.h"

struct sqlite3;

namespace varnolt::testing {

// The company the fixture sets up: "Exempel AB", 556677-8899, cash method, quarterly VAT, F-tax,
// 30 days' terms; every other text filled in.
Company exampleCompany(LegalForm legalForm = LegalForm::limitedCompany);

// A company database in `folder` as an older version left it: every migration up to and including
// `lastMigration`, in WAL mode, nothing else. Opening it upgrades it.
void makeOlderDatabase(const std::filesystem::path& folder, std::string_view lastMigration);

// One account and amount of a voucher line: {1930, Money::kronor(-500)}.
struct Line
{
    std::int64_t account = 0;
    Money amount;
    std::string note = {};
};

// A new unsaved voucher of the fiscal year `fiscalYearId` (series A unless given), made at
// `createdAt`, its lines in order.
VoucherDetail voucherDraft(const Uuid& fiscalYearId,
                           Day date,
                           const std::vector<Line>& lines,
                           std::string text,
                           std::string counterparty,
                           Instant createdAt,
                           VoucherSeries series = VoucherSeries::general);

// The accounts of a limited company's chart with the longest names, longest first: what widens a
// screen's name columns most.
std::vector<std::int64_t> longestNamedAccounts(std::size_t count);

// Rent paid from the bank account: the plainest balanced voucher.
inline const std::vector<Line> rent = {{5010, Money::kronor(10000)}, {1930, Money::kronor(-10000)}};

// A limited company set up on a real database file in a temporary folder
// (AppDatabase::onDisk), its first fiscal year the calendar year 2025, with a fake clock standing
// at 2025-03-15 09:00 UTC. Use it as a member or as the base of a test fixture:
//   class MyTest : public ::testing::Test { protected: CompanyFixture company; };
class CompanyFixture
{
public:
    explicit CompanyFixture(LegalForm legalForm = LegalForm::limitedCompany);
    CompanyFixture(const CompanyFixture&) = delete;
    CompanyFixture& operator=(const CompanyFixture&) = delete;

    TempDir folder;
    FakeClock clock;
    Company company;
    FiscalYear year;
    // Declared last: it is set up with everything above.
    AppDatabase database;

    // The company folder (the database file and "Underlag" are inside).
    std::filesystem::path companyFolder() const { return folder / "company"; }

    std::filesystem::path databaseFile() const
    {
        return companyFolder() / AppDatabase::databaseFilename;
    }

    // Another handle on the same file, as another program would open it.
    AppDatabase reopen() const;

    // A new unsaved voucher of the fixture's year (series A unless given), created at the clock's
    // time, its lines in order.
    VoucherDetail draft(Day date,
                        const std::vector<Line>& lines,
                        std::string text = "Kontorsmaterial",
                        VoucherSeries series = VoucherSeries::general) const;

    // Saves and posts draft(...) and returns the posted voucher.
    Voucher post(Day date,
                 const std::vector<Line>& lines,
                 std::string text = "Kontorsmaterial",
                 VoucherSeries series = VoucherSeries::general) const;

    // Posts vouchers `first` to `first + count - 1` of a row at the books' bound, each from an
    // income account of its own (3100 on) to a claim of its own (1600 on), made when the chart
    // lacks them. Each is within what posting takes; from the 93rd on, the year's result and its
    // totals pass the 64-bit range: the one way left to figures that cannot be summed.
    void postAtTheBound(Day date, int first, int count) const;

    // The audit log, oldest first.
    std::vector<AuditEvent> auditLog() const;
    // The summaries of auditLog(), oldest first.
    std::vector<std::string> auditSummaries() const;
    // The audit rows written since `before` rows existed, oldest first.
    std::vector<AuditEvent> auditLogSince(std::size_t before) const;
};

// Defines Varnolt's gate for its kept sums on a plain connection, answering yes, as another program
// that copies it would: the connection may then write the sums. SQLite's result code.
int openLedgerSumGate(sqlite3* connection);

// Another program's write on a company file: BEGIN IMMEDIATE on a raw SQLite connection of its
// own, held until release() or the end of the object. The app's writes wait for it meanwhile, up
// to their busy timeout, then fail with "Databasen används just nu av ett annat program…".
class HeldWrite
{
public:
    explicit HeldWrite(const std::filesystem::path& databaseFile);
    HeldWrite(const HeldWrite&) = delete;
    HeldWrite& operator=(const HeldWrite&) = delete;
    ~HeldWrite();

    // Ends the write without changing anything; the waiting writes go on.
    void release();

private:
    sqlite3* m_connection = nullptr;
};

// An executor that only queues, like the app's main thread: deliveries wait until the test runs
// them, on the test's thread.
class QueueExecutor
{
public:
    Executor executor();

    // Runs the jobs queued so far (and those they queue); returns how many ran.
    std::size_t runPending();

    // Waits until the database has no observation fetch queued or running, then runs the pending
    // jobs. After a commit, every value it causes has been delivered once this returns.
    std::size_t settle(const AppDatabase& database);

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
};

// The values and the error an observation delivered, in order.
template <typename T>
class ObservationRecorder
{
public:
    std::vector<T> values;
    std::exception_ptr error;
    std::size_t errorCount = 0;

    std::function<void(T)> onChange()
    {
        return [this](T value) {
            values.push_back(std::move(value));
        };
    }

    std::function<void(std::exception_ptr)> onError()
    {
        return [this](std::exception_ptr e) {
            error = e;
            ++errorCount;
        };
    }

    DatabaseSubscription start(const DatabaseObservation<T>& observation, QueueExecutor& queue)
    {
        return observation.start(queue.executor(), onChange(), onError());
    }
};

} // namespace varnolt::testing

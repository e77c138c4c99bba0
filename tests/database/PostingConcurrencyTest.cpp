#include <atomic>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "database/CompanyLibrary.h"
#include "database/internal/Frame.h"
#include "support/ChildProcess.h"
#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::holdsLock;
using testing::TempDir;

using testing::rent;

std::vector<std::int64_t> postedNumbers(const AppDatabase& database)
{
    return read(database, [](sqlite::Connection& connection) {
        return connection.fetchAll<std::int64_t>(
            "SELECT number FROM voucher WHERE series = 'A' AND status = 'posted' ORDER BY number");
    });
}

std::vector<std::int64_t> oneTo(std::int64_t n)
{
    std::vector<std::int64_t> numbers(static_cast<std::size_t>(n));
    std::iota(numbers.begin(), numbers.end(), 1);
    return numbers;
}

// Another program posting `count` vouchers into the same file.
testing::ChildProcess postingProcess(const std::filesystem::path& folder, int count)
{
    return testing::ChildProcess(VARNOLT_POST_VOUCHERS, {folder.string(), std::to_string(count)});
}

void postRent(const AppDatabase& database, const std::string& text)
{
    database.post(testing::voucherDraft(database.observeFiscalYears().current().front().id,
                                        day("2025-04-01"),
                                        rent,
                                        text,
                                        "Hyresvärden",
                                        systemClock().now()));
}

// A program that holds a company open and lists the companies keeps its locks on the file. So
// another program that opens and closes the company knows it is not the last one and leaves the
// log alone; this program's next write reaches the file, and a third program numbers after it.
TEST(PostingConcurrencyTest, ListingBesideAnOpenCompanyLosesNoWriteOfIt)
{
    TempDir dir;
    const CompanyLibrary library(dir / "data");
    const std::string id = library.create();
    const std::filesystem::path folder = library.folder(id);
    const std::filesystem::path file = folder / "varnolt.sqlite";
    {
        const AppDatabase database = library.open(id);
        database.setUp(testing::exampleCompany(), FiscalYear::calendarYear(2025));
        postRent(database, "Här före listan");
        const std::optional<bool> lockedBefore = holdsLock(file);
        ASSERT_EQ(library.entries().size(), 1u);
        if (lockedBefore) {
            EXPECT_TRUE(*lockedBefore);
            EXPECT_EQ(holdsLock(file), true) << "listing dropped this process's lock";
        }
        {
            auto second = postingProcess(folder, 1);
            EXPECT_EQ(second.wait(), 0);
        }
        postRent(database, "Här efter den andra");
        auto third = postingProcess(folder, 1);
        EXPECT_EQ(third.wait(), 0);
    }
    // Every handle is gone: what the file holds is what every program sees from now on.
    const AppDatabase reopened = library.open(id);
    const auto texts = read(reopened, [](sqlite::Connection& connection) {
        return connection.fetchAll<std::string>(
            "SELECT text FROM voucher WHERE status = 'posted' ORDER BY number");
    });
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Här före listan",
                                        "Från annat program 1",
                                        "Här efter den andra",
                                        "Från annat program 1"}));
    EXPECT_EQ(postedNumbers(reopened), oneTo(4));
    EXPECT_EQ(read(reopened,
                   [](sqlite::Connection& connection) {
                       return connection.fetchOne<std::string>("PRAGMA integrity_check");
                   }),
              "ok");
}

TEST(PostingConcurrencyTest, TwoThreadsPostingAtOnceGetConsecutiveNumbers)
{
    CompanyFixture company;
    constexpr int perThread = 40;
    auto postMany = [&] {
        for (int i = 0; i < perThread; ++i) {
            company.post(day("2025-04-01"), rent, "Tråd");
        }
    };
    std::thread first(postMany);
    std::thread second(postMany);
    first.join();
    second.join();
    EXPECT_EQ(postedNumbers(company.database), oneTo(2 * perThread));
}

// Every program copies the log back into the file now and then, here also a plain SQLite
// connection doing nothing else: none of those writes is taken for another program's writing the
// file over.
TEST(PostingConcurrencyTest, TwoProcessesPostingIntoOneFileLeaveNoGapAndNoRepeat)
{
    CompanyFixture company;
    constexpr int perProcess = 60;
    {
        auto first = postingProcess(company.companyFolder(), perProcess);
        auto second = postingProcess(company.companyFolder(), perProcess);
        std::atomic<bool> posting = true;
        std::thread copyingBack([&] {
            sqlite3* plain = nullptr;
            ASSERT_EQ(sqlite3_open(company.databaseFile().c_str(), &plain), SQLITE_OK);
            sqlite3_busy_timeout(plain, 10'000);
            while (posting) {
                (void)sqlite3_exec(
                    plain, "PRAGMA wal_checkpoint(PASSIVE)", nullptr, nullptr, nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            sqlite3_close(plain);
        });
        // This process writes at the same time, through its own pool.
        for (int i = 0; i < perProcess; ++i) {
            company.post(day("2025-04-01"), rent, "Här");
        }
        EXPECT_EQ(first.wait(), 0);
        EXPECT_EQ(second.wait(), 0);
        posting = false;
        copyingBack.join();
    }
    EXPECT_EQ(postedNumbers(company.database), oneTo(3 * perProcess));
    // Each posting left its one audit row.
    const auto posted = read(company.database, [](sqlite::Connection& connection) {
        return connection
            .fetchOne<std::int64_t>("SELECT COUNT(*) FROM auditEvent WHERE kind = 'voucherPosted'")
            .value();
    });
    EXPECT_EQ(posted, 3 * perProcess);
}

} // namespace
} // namespace varnolt

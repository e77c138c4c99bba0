// A program writing the books is killed at random moments; each time the books open sound: nothing
// posted is lost or half there, the numbering has no gap, and no document row lacks its file.
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/BooksSoundness.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace varnolt {
namespace {

pid_t startWriter(const std::filesystem::path& folder)
{
    std::string program = VARNOLT_BOOKS_WRITER;
    std::string folderText = folder.string();
    char* argv[] = {program.data(), folderText.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start " + program);
    return pid;
}

std::int64_t postedCount(const AppDatabase& database, const FiscalYear& year)
{
    std::int64_t count = 0;
    for (const auto& detail : database.observeVouchers(year.id).current())
        count += detail.voucher.isPosted() ? 1 : 0;
    return count;
}

TEST(CrashSafetyTest, BooksKilledMidWriteOpenSoundTwentyTimes)
{
    testing::CompanyFixture company;
    const auto file = company.databaseFile();
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> lifetime(0, 300);

    std::int64_t posted = 0;
    for (int round = 0; round < 20; ++round) {
        const int milliseconds = lifetime(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", killed " + std::to_string(milliseconds)
                     + " ms after its first post");
        const pid_t writer = startWriter(company.companyFolder());
        // Killed mid-work, never before it began: however slow the machine, it has posted.
        EXPECT_TRUE(testing::eventually(
            [&] { return postedCount(company.database, company.year) > posted; },
            std::chrono::seconds(30),
            std::chrono::milliseconds(10)));
        // The random moment of the kill is what the test varies.
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        ASSERT_EQ(::kill(writer, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own: " << status;

        const AppDatabase reopened = company.reopen();
        ASSERT_TRUE(testing::booksAreSound(reopened, file));
        const std::int64_t now = postedCount(reopened, company.year);
        EXPECT_GT(now, posted) << "posted vouchers were lost, or the writer never posted";
        posted = now;
    }
}

} // namespace
} // namespace varnolt

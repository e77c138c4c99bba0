#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "database/internal/Frame.h"
#include "support/CompanyFixture.h"
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;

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

// Another program posting into the same file.
class PostingProcess
{
public:
    PostingProcess(const std::filesystem::path& folder, int count)
    {
        std::string program = VARNOLT_POST_VOUCHERS;
        std::string folderText = folder.string();
        std::string countText = std::to_string(count);
        char* argv[] = {program.data(), folderText.data(), countText.data(), nullptr};
        if (::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
            throw std::runtime_error("cannot start " + program);
        }
    }

    PostingProcess(const PostingProcess&) = delete;
    PostingProcess& operator=(const PostingProcess&) = delete;

    ~PostingProcess()
    {
        if (m_pid > 0) {
            wait();
        }
    }

    // The exit status.
    int wait()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = 0;
};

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

TEST(PostingConcurrencyTest, TwoProcessesPostingIntoOneFileLeaveNoGapAndNoRepeat)
{
    CompanyFixture company;
    constexpr int perProcess = 60;
    {
        PostingProcess first(company.companyFolder(), perProcess);
        PostingProcess second(company.companyFolder(), perProcess);
        // This process writes at the same time, through its own pool.
        for (int i = 0; i < perProcess; ++i) {
            company.post(day("2025-04-01"), rent, "Här");
        }
        EXPECT_EQ(first.wait(), 0);
        EXPECT_EQ(second.wait(), 0);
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

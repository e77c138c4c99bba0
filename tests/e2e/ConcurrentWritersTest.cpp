// Two programs writing one company at once: varnolt-mcp creating drafts through its tools while
// this process posts through the operations. Nothing is lost, the numbering has no gap, nobody
// sees "database is locked", and this process's observations follow the other's writes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>

#include "McpProcess.h"
#include "database/CompanyLibrary.h"
#include "mcp/JSONValue.h"
#include "platform/Environment.h"
#include "support/BooksSoundness.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using varnolt::testing::McpProcess;
using varnolt::testing::serverEnvironment;
using varnolt::testing::TempDir;

// Both counts are also the expected end result: 60 vouchers without a number, and 60 numbered 1 to
// 60.
constexpr int draftsByTheServer = 60;
constexpr int postsByThisProcess = 60;

using varnolt::testing::eventually;

// Builds a balanced voucher with fresh ids: 100 kronor on account 5010 and -100 on 1930, which sum
// to 0.
VoucherDetail rent(const Uuid& fiscalYearId, int round)
{
    VoucherDetail detail;
    detail.voucher.id = Uuid::random();
    detail.voucher.fiscalYearId = fiscalYearId;
    detail.voucher.date = *Day::parse("2025-04-01");
    detail.voucher.text = "Hyra " + std::to_string(round);
    detail.voucher.counterparty = "Hyresvärden";
    detail.voucher.createdAt = systemClock().now();
    for (const auto& [account, kronor] : {std::pair{5010, 100}, std::pair{1930, -100}}) {
        VoucherLine line;
        line.id = Uuid::random();
        line.voucherId = detail.voucher.id;
        // Read before the line is added, so the positions become 0 and 1.
        line.position = static_cast<std::int64_t>(detail.lines.size());
        line.account = account;
        line.amount = Money::kronor(kronor);
        detail.lines.push_back(line);
    }
    return detail;
}

TEST(ConcurrentWritersTest, TheServerAndThisProcessWriteOneCompanyAtOnce)
{
    TempDir dir;
    CompanyLibrary library(dir / "data");
    const std::string id = library.create();
    library.open(id).setUp(testing::exampleCompany(), FiscalYear::calendarYear(2025));
    library.setAllowsAIAccess(true);
    const std::map<std::string, std::string> environment = serverEnvironment(dir.path());

    std::filesystem::create_directories(dir / "runtime");
    // Declared before the subscription, the signal and the thread that use it, so it is destroyed
    // after them.
    const AppDatabase database = library.open(id);
    const FiscalYear year = database.observeFiscalYears().current().front();
    // Follow the drafts as the app does: refetch on the other program's signal.
    std::mutex mutex;
    std::size_t draftsSeen = 0;
    auto subscription = database.observeVouchers(year.id).start(
        immediateExecutor(),
        [&](const std::vector<VoucherDetail>& vouchers) {
            std::size_t drafts = 0;
            for (const auto& detail : vouchers)
                drafts += detail.voucher.isPosted() ? 0 : 1;
            std::lock_guard lock(mutex);
            draftsSeen = drafts;
        },
        [](std::exception_ptr) {});
    // Kept in a variable until the test ends, because the final check depends on refreshes
    // triggered by the server's writes.
    auto signal = AppDatabase::observeExternalChange(
        [&database] { database.refreshAfterExternalChange(); },
        Environment::fromValues({{"XDG_RUNTIME_DIR", (dir / "runtime").string()}}));

    McpProcess server(environment);
    std::atomic<int> postingFailures = 0;
    std::string postingError;
    std::thread poster([&] {
        // Exceptions are caught inside the thread, since one that escaped would terminate the
        // whole process; the remaining rounds still run.
        for (int round = 0; round < postsByThisProcess; ++round) {
            try {
                database.post(rent(year.id, round));
            } catch (const std::exception& error) {
                // The increment returns the old value, so only the first failure stores its
                // message. The string needs no lock, as it is read after the join.
                if (postingFailures++ == 0)
                    postingError = error.what();
            }
        }
    });

    int refused = 0;
    std::string refusal;
    // Each round waits for the server's answer before sending the next draft, while the other
    // thread keeps posting. Refusals are counted instead of ending the loop, and the first one is
    // kept for the failure message.
    for (int round = 0; round < draftsByTheServer; ++round) {
        // The three lines balance: 80 + 20 - 100 = 0.
        server.write(
            R"({"jsonrpc":"2.0","id":)" + std::to_string(round)
            + R"(,"method":"tools/call","params":{"name":"create_voucher_draft",)"
              R"("arguments":{"company_id":")"
            + id
            + R"(","date":"2025-03-01","counterparty":"Kontorsbutiken","text":"Kontorsmaterial )"
            + std::to_string(round)
            + R"(","lines":[{"account":6110,"amount":"80"},{"account":2641,)"
              R"("amount":"20"},{"account":1930,"amount":"-100"}]}}})"
              "\n");
        const JSONValue answer = JSONValue::parse(server.readLine().value_or("{}"));
        const JSONValue* result = answer["result"];
        const JSONValue* isError = result ? (*result)["isError"] : nullptr;
        // An absent isError counts as success. If no answer line came, the "{}" put in its place
        // has no result and counts as refused.
        if (!result || (isError && isError->boolean().value_or(false))) {
            if (refused++ == 0)
                refusal = answer.encoded();
        }
    }
    poster.join();
    EXPECT_EQ(server.finish(), 0);

    EXPECT_EQ(postingFailures, 0) << postingError;
    EXPECT_EQ(refused, 0) << refusal;
    std::vector<std::int64_t> numbers;
    std::size_t drafts = 0;
    for (const auto& detail : database.observeVouchers(year.id).current()) {
        if (detail.voucher.number)
            numbers.push_back(*detail.voucher.number);
        else
            ++drafts;
    }
    // Sorted so that the order of the observation does not matter. Comparing with 1 to 60 then
    // catches a gap, a duplicate and a lost posting alike.
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::int64_t> expected(postsByThisProcess);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(drafts, static_cast<std::size_t>(draftsByTheServer));
    EXPECT_TRUE(testing::booksAreSound(database, library.folder(id) / "varnolt.sqlite"));
    // Polled because the refresh follows the other program's signal and may come after its last
    // answer. The count reaches 60 only if the observation has caught up with the final draft.
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return draftsSeen == static_cast<std::size_t>(draftsByTheServer);
    })) << "the observation did not follow the server's drafts";
}

} // namespace
} // namespace varnolt

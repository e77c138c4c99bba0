#include "ui/Background.h"

#include <atomic>
#include <memory>
#include <semaphore>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <QThreadPool>

#include "ui/LatestResult.h"

namespace varnolt {
namespace {

std::string messageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(BackgroundTest, ResultsAndErrorsComeBackToTheMainThreadAndTheMemberCanBeAwaited)
{
    const auto mainThread = std::this_thread::get_id();
    BackgroundWork background;
    std::optional<std::thread::id> workedOn;
    std::optional<std::thread::id> deliveredOn;
    std::string error;
    std::optional<std::string> written;
    background.run(
        [&] {
            workedOn = std::this_thread::get_id();
            return 42;
        },
        [&](int value) {
            EXPECT_EQ(value, 42);
            deliveredOn = std::this_thread::get_id();
        },
        [](std::exception_ptr) { ADD_FAILURE(); });
    background.run([]() -> int { throw std::runtime_error("Filen gick inte att läsa."); },
                   [](int) { ADD_FAILURE(); },
                   [&](std::exception_ptr e) { error = messageOf(e); });
    background.write([] { throw std::runtime_error("Kunde inte spara."); },
                     [&](std::exception_ptr e) { written = e ? messageOf(e) : "ok"; });
    EXPECT_EQ(background.pending(), 3);
    ASSERT_TRUE(background.waitForIdle());
    EXPECT_NE(*workedOn, mainThread);
    EXPECT_EQ(*deliveredOn, mainThread);
    EXPECT_EQ(error, "Filen gick inte att läsa.");
    EXPECT_EQ(written, "Kunde inte spara.");
}

TEST(BackgroundTest, WorkOfAMemberThatIsGoneIsAskedToStopAndDeliversNothing)
{
    std::binary_semaphore started(0);
    std::atomic<bool> stopped = false;
    bool delivered = false;
    {
        BackgroundWork background;
        background.run(
            [&](std::stop_token stop) {
                started.release();
                while (!stop.stop_requested())
                    std::this_thread::yield();
                stopped = true;
                return 1;
            },
            [&](int) { delivered = true; },
            [&](std::exception_ptr) { delivered = true; });
        started.acquire();
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(delivered);
}

TEST(BackgroundTest, LatestResultStopsAndDropsAnOvertakenRun)
{
    LatestResult<int> latest;
    std::binary_semaphore started(0);
    std::vector<int> shown;
    latest.run(
        [&](std::stop_token stop) {
            started.release();
            while (!stop.stop_requested())
                std::this_thread::yield();
            return 1;
        },
        [&](int value) { shown.push_back(value); },
        [](std::exception_ptr) { ADD_FAILURE(); });
    started.acquire();
    latest.run([] { return 2; },
               [&](int value) { shown.push_back(value); },
               [](std::exception_ptr) { ADD_FAILURE(); });
    ASSERT_TRUE(latest.work().waitForIdle());
    EXPECT_EQ(shown, std::vector<int>{2});
}

} // namespace
} // namespace varnolt

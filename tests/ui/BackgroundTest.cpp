#include "ui/Background.h"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <QTest>
#include <QThreadPool>

namespace varnolt {
namespace {

TEST(BackgroundTest, ResultsAndErrorsComeBackToTheMainThreadWhileTheOwnerLives)
{
    const auto mainThread = std::this_thread::get_id();
    QObject owner;
    std::optional<std::thread::id> workedOn;
    std::optional<std::thread::id> deliveredOn;
    std::string error;
    runInBackground(
        &owner,
        [&] {
            workedOn = std::this_thread::get_id();
            return 42;
        },
        [&](int value) {
            EXPECT_EQ(value, 42);
            deliveredOn = std::this_thread::get_id();
        },
        [](std::exception_ptr) { ADD_FAILURE(); });
    runInBackground(
        &owner,
        []() -> int { throw std::runtime_error("Filen gick inte att läsa."); },
        [](int) { ADD_FAILURE(); },
        [&](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                error = x.what();
            }
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveredOn && !error.empty(); }, 5000));
    EXPECT_NE(*workedOn, mainThread);
    EXPECT_EQ(*deliveredOn, mainThread);
    EXPECT_EQ(error, "Filen gick inte att läsa.");

    bool delivered = false;
    {
        QObject closed;
        runInBackground(
            &closed, [] { return 1; }, [&](int) { delivered = true; }, [](std::exception_ptr) {});
    }
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
    EXPECT_FALSE(delivered);
}

} // namespace
} // namespace varnolt

/*
 * Starts work on other threads through BackgroundWork and LatestResult and checks what comes back:
 * results and errors arrive on the main thread, and a member that is gone or a run that is
 * overtaken delivers nothing. Deliveries need the main thread, so the tests start work, wait with
 * waitForIdle or waitForAll, and then read what the callbacks wrote. Semaphores hold work at a
 * known point, which keeps the checks independent of which thread is faster. The callbacks capture
 * locals by reference, so work has to end before those locals do.
 */
#include "ui/Background.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QThreadPool>

#include "platform/BoundedProgram.h"
#include "ui/LatestResult.h"

namespace varnolt {
namespace {

// Needs a pointer that holds an error: rethrowing a null one is undefined, so a caller that may
// get null checks first, as the write's callback below does.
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
    // A write has one callback for both outcomes: a null pointer means it was saved, hence the
    // test before messageOf.
    background.write([] { throw std::runtime_error("Kunde inte spara."); },
                     [&](std::exception_ptr e) { written = e ? messageOf(e) : "ok"; });
    // Still three even if a worker is done already: work counts until it is delivered, and the
    // main thread has not waited yet.
    EXPECT_EQ(background.pending(), 3);
    ASSERT_TRUE(background.waitForIdle());
    EXPECT_NE(*workedOn, mainThread);
    EXPECT_EQ(*deliveredOn, mainThread);
    EXPECT_EQ(error, "Filen gick inte att läsa.");
    EXPECT_EQ(written, "Kunde inte spara.");
}

TEST(BackgroundTest, WorkOfAMemberThatIsGoneIsAskedToStopAndDeliversNothing)
{
    // Without this handshake the member could be gone before its work began, and the test would
    // not show that running work is stopped.
    std::binary_semaphore started(0);
    // Set on the worker and read here, so atomic; `delivered` is a plain bool because deliveries
    // belong to the main thread.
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
    // The member is gone, so only the static wait can cover its work, which still writes to this
    // test's locals.
    ASSERT_TRUE(BackgroundWork::waitForAll());
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(delivered);
}

TEST(BackgroundTest, WaitingForAllCoversGoneMembersReleasesAndWorkStartedByADelivery)
{
    std::binary_semaphore letGo(0);
    std::atomic<bool> goneWorkEnded = false;
    std::atomic<bool> released = false;
    std::vector<int> delivered;
    BackgroundWork kept;
    {
        BackgroundWork gone;
        // The work takes no stop token, so the end of its member cannot cut it short: it runs
        // until letGo is released.
        gone.run(
            [&] {
                letGo.acquire();
                goneWorkEnded = true;
                return 0;
            },
            [](int) { ADD_FAILURE(); },
            [](std::exception_ptr) { ADD_FAILURE(); });
    }
    // A value whose freeing is seen: the release ends when the last owner lets go on the worker.
    BackgroundWork::release(std::shared_ptr<const void>(new int(1), [&](const int* value) {
        delete value;
        released = true;
    }));
    kept.run([] { return 1; },
             [&](int value) {
                 delivered.push_back(value);
                 // Started by the delivery: waited for as well.
                 kept.run([] { return 2; },
                          [&](int next) { delivered.push_back(next); },
                          [](std::exception_ptr) { ADD_FAILURE(); });
             },
             [](std::exception_ptr) { ADD_FAILURE(); });
    // The held work, the release and kept's first run make three. The run that returns 2 is not
    // among them yet, since the delivery that starts it needs the main thread to wait.
    EXPECT_GE(BackgroundWork::inFlight(), 3);
    EXPECT_FALSE(BackgroundWork::waitForAll(50)) << "the gone member's work is still held";
    letGo.release();
    ASSERT_TRUE(BackgroundWork::waitForAll());
    EXPECT_EQ(BackgroundWork::inFlight(), 0);
    EXPECT_TRUE(goneWorkEnded);
    EXPECT_TRUE(released);
    // The order is fixed, not a matter of luck: 2 is only started by the delivery of 1.
    EXPECT_EQ(delivered, (std::vector<int>{1, 2}));
}

// QtGui draws scaled pictures with helpers from Qt's global pool and waits for them on the main
// thread: work that waits (a write behind another program's lock) must not sit there.
TEST(BackgroundTest, WorkThatWaitsLeavesQtsOwnPoolFree)
{
    // As many jobs as Qt's pool has threads, so they would fill it if they ran there; at least
    // two, also where the pool has a single thread.
    const int jobs = std::max(2, QThreadPool::globalInstance()->maxThreadCount());
    std::counting_semaphore<> started(0);
    std::counting_semaphore<> letGo(0);
    BackgroundWork background;
    for (int job = 0; job < jobs; ++job) {
        background.run(
            [&] {
                started.release();
                letGo.acquire();
                return 0;
            },
            [](int) {},
            [](std::exception_ptr) { ADD_FAILURE(); });
    }
    // Takes one permit, so it proves that at least one job is running and blocked, not that all of
    // them are.
    ASSERT_TRUE(started.try_acquire_for(std::chrono::seconds(10)));
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    // Each job takes one permit, so every one needs its own before waitForIdle can succeed.
    letGo.release(jobs);
    ASSERT_TRUE(background.waitForIdle());
}

// Renders that take their whole 20 seconds, and more of them than there are threads for, never
// hold a screen's write: it is done while they still run. When their screen goes they stop, the
// one that draws in a child process of its own as well as those that take a token.
TEST(BackgroundTest, AWriteIsDoneWhileDocumentsAreStillBeingRead)
{
    // One render runs the child process and the other 63 loop on their token, which is why the
    // loop below counts from 1.
    constexpr int renders = 64;
    std::counting_semaphore<> started(0);
    std::atomic<int> stopped = 0;
    std::optional<BoundedProgram::Result::End> child;
    bool written = false;
    BackgroundWork screen;
    {
        BackgroundWork documents(BackgroundWork::Lane::documents);
        // A child that would take the whole deadline, started deep inside the work without a
        // token of its own.
        documents.run(
            [&] {
                started.release();
                // The sleep of 20 seconds is shorter than the limit of 30, so the limit cannot be
                // what ends the child: `stopped` can only come from the stop when `documents`
                // goes.
                child =
                    BoundedProgram::run("/bin/sleep", {"20"}, {std::chrono::seconds(30), 1024}).end;
                return 0;
            },
            [](int) {},
            [](std::exception_ptr) {});
        for (int render = 1; render < renders; ++render) {
            documents.run(
                [&](std::stop_token stop) {
                    started.release();
                    while (!stop.stop_requested())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    ++stopped;
                    return 0;
                },
                [](int) {},
                [](std::exception_ptr) {});
        }
        ASSERT_TRUE(started.try_acquire_for(std::chrono::seconds(10)));
        screen.write([&] { written = true; },
                     [](std::exception_ptr error) { EXPECT_FALSE(error); });
        ASSERT_TRUE(screen.waitForIdle());
        EXPECT_TRUE(written);
        // None can have ended by itself: 63 wait for a stop and the child sleeps. The write was
        // therefore done beside them, not after them.
        EXPECT_EQ(documents.pending(), renders);
    }
    ASSERT_TRUE(BackgroundWork::waitForAll());
    // Reaches 63 only if renders still queued when their member went are run too: they find the
    // stop already requested, skip the loop and count themselves.
    EXPECT_EQ(stopped, renders - 1);
    EXPECT_EQ(child, BoundedProgram::Result::End::stopped);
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
    // The first run must be under way before the second starts, so that a running one is overtaken
    // and not one still in the queue.
    started.acquire();
    // Starting this run is what asks the first to stop; nothing else here would end its loop. The
    // 1 it then returns must not reach `shown`.
    latest.run([] { return 2; },
               [&](int value) { shown.push_back(value); },
               [](std::exception_ptr) { ADD_FAILURE(); });
    ASSERT_TRUE(latest.work().waitForIdle());
    EXPECT_EQ(shown, std::vector<int>{2});
}

} // namespace
} // namespace varnolt

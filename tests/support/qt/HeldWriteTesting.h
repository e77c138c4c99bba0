#pragma once

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include "support/CompanyFixture.h"
#include "support/qt/WidgetTesting.h"

namespace varnolt::testing {

// One write a screen starts while another program holds the company's write lock. `start` begins
// it and returns the check that the screen shows it running; the window must keep turning and show
// it, `whileHeld` (typing into the window, say) runs then, nothing may land while the lock is
// held, and the write must land once it is let go. Call under ASSERT_NO_FATAL_FAILURE.
inline void writeBehindAnotherProgram(const std::filesystem::path& databaseFile,
                                      const std::function<std::function<bool()>()>& start,
                                      const std::function<bool()>& landed,
                                      const std::function<void()>& whileHeld = {})
{
    HeldWrite held(databaseFile);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    const std::function<bool()> running = start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(waitFor([&] { return ticks > 3 && running(); }))
        << "the window stopped turning or does not show the write running";
    if (whileHeld)
        whileHeld();
    EXPECT_FALSE(landed()) << "the write landed while another program held the books";
    held.release();
    ASSERT_TRUE(waitFor(landed)) << "the write did not land once the books were free";
}

} // namespace varnolt::testing

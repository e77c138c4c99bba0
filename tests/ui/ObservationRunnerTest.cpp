#include "ui/ObservationRunner.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "support/CompanyFixture.h"
#include "support/qt/WidgetTesting.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;

constexpr int waitMs = 10000;

// An observation of ours: it hands over `values` and then, when given, the error.
DatabaseObservation<int> scripted(std::vector<int> values, std::exception_ptr error = nullptr)
{
    return DatabaseObservation<int>(
        [values, error](Executor executor,
                        std::function<void(int)> onChange,
                        std::function<void(std::exception_ptr)> onError) {
            for (int v : values)
                executor([onChange, v] { onChange(v); });
            if (error)
                executor([onError, error] { onError(error); });
            return DatabaseSubscription();
        },
        [] { return 0; });
}

class ObservationRunnerTest : public ::testing::Test
{
protected:
    CompanyFixture company;
    QWidget screen;
    int factoryCalls = 0;
    std::vector<std::size_t> deliveries; // voucher counts, in order
    std::vector<std::exception_ptr> errors;

    ObservationRunner* followVouchers(QVariant key = QVariant(0))
    {
        return ObservationRunner::observe(
            &screen,
            [this] {
                ++factoryCalls;
                return company.database.observeVouchers(company.year.id);
            },
            [this](std::exception_ptr e) { errors.push_back(e); },
            [this](std::vector<VoucherDetail> v) { deliveries.push_back(v.size()); },
            std::move(key));
    }

    void postOne()
    {
        company.post(company.year.start, {{1930, Money::kronor(-100)}, {6110, Money::kronor(100)}});
    }
};

TEST_F(ObservationRunnerTest, StartsWhenShownAndFollowsCommitsUntilHidden)
{
    ObservationRunner* runner = followVouchers();
    EXPECT_EQ(factoryCalls, 0); // building the screen reads nothing
    EXPECT_FALSE(runner->isRunning());

    screen.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveries.size() == 1; }, waitMs));
    EXPECT_EQ(deliveries.back(), 0u);

    postOne();
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveries.size() == 2; }, waitMs));
    EXPECT_EQ(deliveries.back(), 1u);

    // The same key keeps the running observation: no second fetch.
    runner->setKey(QVariant(0));
    EXPECT_EQ(factoryCalls, 1);

    screen.hide();
    EXPECT_FALSE(runner->isRunning());
    {
        // A screen still shown follows the same vouchers: once it has the new one, the hidden
        // screen would have had it too.
        QWidget shown;
        shown.show();
        std::vector<std::size_t> witnessed;
        ObservationRunner::observe(
            &shown,
            [this] { return company.database.observeVouchers(company.year.id); },
            [](std::exception_ptr) { ADD_FAILURE(); },
            [&](std::vector<VoucherDetail> v) { witnessed.push_back(v.size()); });
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return witnessed == std::vector<std::size_t>{1}; }, waitMs));
        postOne();
        ASSERT_TRUE(QTest::qWaitFor([&] { return witnessed.size() == 2; }, waitMs));
    }
    EXPECT_EQ(deliveries.size(), 2u);

    // Shown again: a fresh observation, whose first value is today's.
    screen.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveries.size() == 3; }, waitMs));
    EXPECT_EQ(deliveries.back(), 2u);
    EXPECT_EQ(factoryCalls, 2);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ObservationRunnerTest, ANewKeyRestartsWithoutReportingTheCancellation)
{
    screen.show();
    ObservationRunner* runner = followVouchers(QVariant(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveries.size() == 1; }, waitMs));

    runner->setKey(QVariant(2));
    EXPECT_EQ(factoryCalls, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveries.size() == 2; }, waitMs));
    EXPECT_TRUE(runner->isRunning());
    EXPECT_TRUE(errors.empty());
}

TEST_F(ObservationRunnerTest, AFailureIsReportedOnceAndEndsTheRunUntilTheKeyChanges)
{
    screen.show();
    std::vector<int> values;
    int starts = 0;
    ObservationRunner* runner = ObservationRunner::observe(
        &screen,
        [&] {
            ++starts;
            return scripted({1, 2}, std::make_exception_ptr(std::runtime_error("trasig")));
        },
        [&](std::exception_ptr e) { errors.push_back(e); },
        [&](int v) { values.push_back(v); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.empty(); }, waitMs));
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(values, (std::vector<int>{1, 2}));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(runner->isRunning());

    runner->setKey(QVariant(7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() == 2; }, waitMs));
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(values, (std::vector<int>{1, 2, 1, 2}));
}

TEST_F(ObservationRunnerTest, AScreenClosedBeforeTheFirstValueGetsNothing)
{
    bool delivered = false;
    {
        QWidget closing;
        closing.show();
        ObservationRunner::observe(
            &closing,
            [this] { return company.database.observeVouchers(company.year.id); },
            [&](std::exception_ptr) { delivered = true; },
            [&](std::vector<VoucherDetail>) { delivered = true; });
    }
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_FALSE(delivered);
}

} // namespace
} // namespace varnolt

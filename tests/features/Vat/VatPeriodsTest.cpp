/*
 * Checks how a period, its state and a given day become a status text with a colour, which period
 * a list opens on, and how a computed state is tied to its interval. The first two tests run
 * tables of cases, with today passed in as an argument and states built by the helpers below. The
 * last one gives VatStates its periods first and a snapshot second, then swaps the periods while
 * the snapshot stays.
 */
#include "features/Vat/VatPeriods.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::utc;

// The kind is fixed and not compared with the dates, so the caller has to pass a real quarter. The
// end is its last day, not the day after.
VatReportingPeriod quarter(const char* start, const char* end, const char* deadline)
{
    return {DayInterval{day(start), day(end)}, VatPeriod::quarter, day(deadline)};
}

// The report is present but empty, so the state counts as worked out. The two flags are
// independent: both true means a settlement exists and there is more to settle.
VatPeriodState stateWith(bool hasSettlement, bool needsSettlement)
{
    VatPeriodState state;
    state.report = VatReport{};
    state.hasSettlement = hasSettlement;
    state.needsSettlement = needsSettlement;
    return state;
}

// Starts from a settled state with nothing left to settle, so that only the declaration and the
// changed boxes decide the status.
VatPeriodState filed(const char* declaredAtUtc, std::vector<VatBox> changed)
{
    VatPeriodState state = stateWith(true, false);
    state.filed = VatReturn{};
    state.filed->declaredAt = utc(declaredAtUtc);
    state.changedBoxes = std::move(changed);
    return state;
}

TEST(PeriodStatusTest, FollowsTheDeclarationThenTheDays)
{
    const VatReportingPeriod q1 = quarter("2025-01-01", "2025-03-31", "2025-05-12");
    const VatPeriodState settled = stateWith(true, false);
    const VatPeriodState unsettled = stateWith(false, true);
    const VatPeriodState settledAgainNeeded = stateWith(true, true);
    // Declared late in the evening of 4 April, Swedish time already the 5th.
    const VatPeriodState declared = filed("2025-04-04 22:30:00", {});
    // One changed box is enough to replace the "Deklarerad" text.
    const VatPeriodState changed = filed("2025-04-04 10:00:00", {VatBox::sales});

    struct Case
    {
        const char* name;
        // Null stands for a period whose state is not there yet.
        const VatPeriodState* state;
        const char* today;
        PeriodStatus expected;
    };

    // The quarter ends on 31 March with the deadline on 12 May, and both days are inclusive: it
    // still runs on 31 March, and is late first on 13 May. A declaration outranks the calendar, so
    // its text is the same on 1 February and 1 September.
    const Case cases[] = {
        {"last day is still running", &settled, "2025-03-31", {"Pågår", StatusColor::secondary}},
        {"no state before its end", nullptr, "2025-02-01", {"Pågår", StatusColor::secondary}},
        {"ended, no state yet", nullptr, "2025-04-01", {"Att deklarera", StatusColor::orange}},
        {"ended, not settled", &unsettled, "2025-04-01", {"Att deklarera", StatusColor::orange}},
        {"settled, more to settle",
         &settledAgainNeeded,
         "2025-05-12",
         {"Att deklarera", StatusColor::orange}},
        {"settled, on the deadline", &settled, "2025-05-12", {"Avräknad", StatusColor::blue}},
        {"settled, day after deadline", &settled, "2025-05-13", {"Försenad", StatusColor::red}},
        {"no state, after deadline", nullptr, "2025-06-01", {"Försenad", StatusColor::red}},
        {"declared, day in Stockholm",
         &declared,
         "2025-09-01",
         {"Deklarerad 2025-04-05", StatusColor::green}},
        {"declared before the end",
         &declared,
         "2025-02-01",
         {"Deklarerad 2025-04-05", StatusColor::green}},
        {"changed after declaration",
         &changed,
         "2025-04-10",
         {"Ändrad efter deklaration", StatusColor::orange}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PeriodStatus::of(q1, c.state, day(c.today)), c.expected);
    }
}

TEST(DefaultSelectionTest, OpensOnTheLastEndedPeriod)
{
    const FiscalYear year{
        Uuid::random(), day("2025-01-01"), day("2025-12-31"), FiscalYearStatus::open};
    const auto periods = VatReportingPeriod::periods(year, VatPeriod::quarter);

    struct Case
    {
        const char* name;
        // A choice is kept as the start day of a period, not as a row, so it can be tested against
        // a new list of periods.
        std::optional<Day> current;
        const char* today;
        std::optional<Day> expected;
    };

    // On 15 August the quarter that ended last is April to June, hence 1 April. Before any has
    // ended, the first one is taken. A choice of 1 October stays although that quarter lies ahead,
    // but 1 February starts no quarter and is replaced.
    const Case cases[] = {
        {"none ended", std::nullopt, "2025-03-31", day("2025-01-01")},
        {"first ended", std::nullopt, "2025-04-01", day("2025-01-01")},
        {"mid year", std::nullopt, "2025-08-15", day("2025-04-01")},
        {"past year", std::nullopt, "2027-01-01", day("2025-10-01")},
        {"user's choice stays", day("2025-10-01"), "2025-08-15", day("2025-10-01")},
        {"stale choice replaced", day("2025-02-01"), "2025-08-15", day("2025-04-01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(defaultSelection(periods, c.current, day(c.today)), c.expected);
    }
    // Without periods there is nothing to select, even when a choice is passed in.
    EXPECT_EQ(defaultSelection({}, day("2025-01-01"), day("2025-08-15")), std::nullopt);
}

TEST(VatStatesTest, AStateBelongsToItsWholeInterval)
{
    const FiscalYear year{
        Uuid::random(), day("2025-01-01"), day("2025-12-31"), FiscalYearStatus::open};
    VatStates states;
    states.setPeriods(VatReportingPeriod::periods(year, VatPeriod::quarter));
    EXPECT_EQ(states.state(DayInterval{day("2025-01-01"), day("2025-03-31")}), nullptr);

    VatSnapshot snapshot;
    snapshot.returns.push_back(VatReturn{
        Uuid::random(), day("2025-01-01"), day("2025-03-31"), {}, utc("2025-04-02 08:00:00")});
    states.setSnapshot(snapshot);
    const VatPeriodState* q1 = states.state(DayInterval{day("2025-01-01"), day("2025-03-31")});
    ASSERT_NE(q1, nullptr);
    EXPECT_TRUE(q1->filed);

    // The company turns to monthly periods: January starts on the quarter's day but is another
    // interval, and its state comes from the same snapshot, not from the quarter.
    states.setPeriods(VatReportingPeriod::periods(year, VatPeriod::month));
    EXPECT_EQ(states.state(DayInterval{day("2025-01-01"), day("2025-03-31")}), nullptr);
    const VatPeriodState* january = states.state(DayInterval{day("2025-01-01"), day("2025-01-31")});
    ASSERT_NE(january, nullptr);
    // January has a state of its own, but the return covers January to March and is not spread
    // over the months.
    EXPECT_FALSE(january->filed);
    EXPECT_EQ(states.periods().size(), 12u);
}

} // namespace
} // namespace varnolt

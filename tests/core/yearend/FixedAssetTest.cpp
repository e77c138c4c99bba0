/*
 * Checks how the cost of an asset is spread over fiscal years. The yearly amount is the cost
 * divided by the useful life, rounded first to the öre and then to a whole krona, and capped at
 * what is left of the cost. FixedAsset works this out for one year from a sum already written off,
 * and FixedAssetStatus adds the booked rows, takes their sum as that input and skips a year that
 * already has a row. Money is counted in öre throughout. The later tests cover the accounts to
 * book on, the direct expense limit, the JSON forms, and equality with hashing.
 */
#include "core/yearend/FixedAsset.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/Coding.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;

// Both days belong to the year. Each call draws a new id, so two years built from the same days
// still count as different years wherever a booking is matched by id.
FiscalYear fiscalYear(const char* start, const char* end)
{
    return FiscalYear{Uuid::random(), day(start), day(end), FiscalYearStatus::open};
}

// The asset starts on account 1220, with no disposal date and an empty note; a test that needs
// something else sets the field afterwards. The id is drawn anew on each call, so two assets from
// equal arguments do not compare equal. Take a copy when equality matters.
FixedAsset asset(std::int64_t costOre, std::int64_t years, const char* acquired = "2024-03-15")
{
    return FixedAsset{Uuid::random(),
                      "Kontorsdator",
                      1220,
                      day(acquired),
                      Money{costOre},
                      years,
                      std::nullopt,
                      ""};
}

// An asset takes a full yearly amount when it was acquired no later than the year's last day and
// was not disposed of before its first day. One day decides: bought on 2025-12-31 gives 25 000 kr,
// bought on 2026-01-01 gives nothing. A useful life of zero or less gives zero, so the division by
// it must be guarded.
TEST(FixedAssetTest, DepreciationOfOneYear)
{
    // Amounts are in öre. The already column holds what earlier years wrote off, passed in by
    // hand, so a row can test the cap without building up a history: 80 000 kr written off of 100
    // 000 kr leaves 20 000 kr, less than the yearly 25 000 kr.
    struct Case
    {
        const char* name;
        std::int64_t cost;
        std::int64_t years;
        const char* acquired;
        std::optional<const char*> disposed;
        std::int64_t already;
        std::int64_t expected;
    };

    // The year 2025; 100 000 kr over 4 years is 25 000 kr a year.
    const Case cases[] = {
        {"acquired on the year's last day", 10'000'000, 4, "2025-12-31", {}, 0, 2'500'000},
        {"acquired on the year's first day", 10'000'000, 4, "2025-01-01", {}, 0, 2'500'000},
        {"acquired the day after the year", 10'000'000, 4, "2026-01-01", {}, 0, 0},
        {"acquired years before", 10'000'000, 4, "2019-06-30", {}, 5'000'000, 2'500'000},
        {"disposed on the year's first day",
         10'000'000,
         4,
         "2022-01-01",
         "2025-01-01",
         0,
         2'500'000},
        {"disposed on the first day, capped",
         10'000'000,
         4,
         "2022-01-01",
         "2025-01-01",
         8'000'000,
         2'000'000},
        {"disposed on the year's last day",
         10'000'000,
         4,
         "2022-01-01",
         "2025-12-31",
         0,
         2'500'000},
        {"disposed the day before the year", 10'000'000, 4, "2022-01-01", "2024-12-31", 0, 0},
        {"disposed later", 10'000'000, 4, "2022-01-01", "2027-05-01", 0, 2'500'000},
        {"no useful life", 10'000'000, 0, "2025-03-01", {}, 0, 0},
        {"negative useful life", 10'000'000, -3, "2025-03-01", {}, 0, 0},
        {"one year, rounded down", 1'234'549, 1, "2025-03-01", {}, 0, 1'234'500},
        {"one year, not rounded up beyond the cost", 1'234'567, 1, "2025-03-01", {}, 0, 1'234'567},
        {"written off to the last öre", 10'000'000, 4, "2022-01-01", {}, 9'999'963, 37},
        {"already written off exactly", 10'000'000, 4, "2022-01-01", {}, 10'000'000, 0},
        {"written off beyond the cost", 10'000'000, 4, "2022-01-01", {}, 10'000'100, 0},
        {"33 333,33 kr a year taken down", 10'000'000, 3, "2025-03-01", {}, 0, 3'333'300},
        {"the 1 kr left after three years", 10'000'000, 3, "2022-03-01", {}, 9'999'900, 100},
        {"16 666,67 kr a year taken up", 10'000'000, 6, "2025-03-01", {}, 0, 1'666'700},
        {"the last of six years", 10'000'000, 6, "2020-03-01", {}, 8'333'500, 1'666'500},
        // 5 001,496 kr: to the öre 5 001,50 kr, then to 5 002 kr; not 5 001 kr in one step.
        {"two roundings in turn", 2'500'748, 5, "2025-03-01", {}, 0, 500'200},
        {"exactly half a krona rounds up", 2'000'100, 2, "2025-03-01", {}, 0, 1'000'100},
        {"just under half a krona rounds down", 2'000'098, 2, "2025-03-01", {}, 0, 1'000'000},
        {"less than half a krona a year", 49, 1, "2025-03-01", {}, 0, 0},
        {"zero cost", 0, 5, "2025-03-01", {}, 0, 0},
        {"negative cost writes nothing off", -10'000'000, 4, "2025-03-01", {}, 0, 0},
    };
    // One year serves all the rows, so the dates in a row must be read against 2025-01-01 and
    // 2025-12-31.
    const FiscalYear year = fiscalYear("2025-01-01", "2025-12-31");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedAsset a = asset(c.cost, c.years, c.acquired);
        // Rows without a disposal date keep the empty optional from asset(), which means the asset
        // is still held.
        if (c.disposed)
            a.disposedDate = day(*c.disposed);
        // Rounding comes before the cap. A cost of 12 345,67 kr over one year rounds up to 12 346
        // kr, more than the asset cost, so the cap brings it back to 12 345,67 kr. With the cap
        // applied first, the rounding could write off more than the cost.
        EXPECT_EQ(a.depreciation(year, Money{c.already}), Money{c.expected});
    }
}

// Each year's amount recorded as a booked depreciation, as the register does, until nothing is
// left: the schedule, and that it adds up to the cost to the öre.
TEST(FixedAssetTest, SchedulesAcrossYearsEndAtTheCostExactly)
{
    // The schedule lists the non-zero amounts in year order, in öre. An empty one means the yearly
    // amount rounds to zero, so the asset keeps its full book value.
    struct Case
    {
        const char* name;
        std::int64_t cost;
        std::int64_t years;
        std::vector<std::int64_t> schedule;
    };

    // Rounding errors gather in the last amount. For 25 007,48 kr over 5 years the yearly 5 001,50
    // kr becomes 5 002 kr; four of those make 20 008 kr and leave 4 999,48 kr. When the amount is
    // rounded down instead, as for 10 000,37 kr over 4 years, the 37 öre left need a year beyond
    // the useful life.
    const Case cases[] = {
        {"100 000 kr over 3 years", 10'000'000, 3, {3'333'300, 3'333'300, 3'333'300, 100}},
        {"100 000 kr over 6 years",
         10'000'000,
         6,
         {1'666'700, 1'666'700, 1'666'700, 1'666'700, 1'666'700, 1'666'500}},
        {"whole kronor each year, öre left for a fifth",
         1'000'037,
         4,
         {250'000, 250'000, 250'000, 250'000, 37}},
        {"rounded up each year, less the last",
         2'500'748,
         5,
         {500'200, 500'200, 500'200, 500'200, 499'948}},
        {"even split", 5'000'000, 5, {1'000'000, 1'000'000, 1'000'000, 1'000'000, 1'000'000}},
        {"below half a krona a year is never written off", 40, 1, {}},
        {"one öre over a year", 1, 1, {}},
        {"under a krona over two years, rounded to one", 150, 2, {100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Acquired in the middle of 2020, so the first year of the loop already takes a full
        // amount.
        FixedAssetStatus status{asset(c.cost, c.years, "2020-06-30"), {}};
        std::vector<std::int64_t> schedule;
        // Fifteen years is well past the longest schedule of six, so an amount that turned up
        // after the asset was fully written off would show as an extra entry.
        for (int y = 2020; y < 2035; ++y) {
            const FiscalYear year = FiscalYear::calendarYear(y);
            const Money amount = status.pendingDepreciation(year);
            // Zero amounts are neither listed nor booked, which is why years after the last
            // write-off leave no trace in the schedule.
            if (amount.isZero())
                continue;
            schedule.push_back(amount.ore);
            // The row has to be added before the next year is asked for. The status works out what
            // is left from these rows, and without them the same yearly amount would return in all
            // fifteen years.
            status.depreciations.push_back(
                AssetDepreciation{status.id(), year.id, amount, Uuid::random()});
        }
        EXPECT_EQ(schedule, c.schedule);
        // Assets whose yearly amount rounds to zero are left out, since nothing is accumulated for
        // them and their book value stays at the cost.
        if (!c.schedule.empty()) {
            EXPECT_EQ(status.accumulated(), Money{c.cost});
            EXPECT_EQ(status.bookValue(), Money::zero);
        }
    }
}

// No proration: short, long and broken fiscal years all take one full yearly amount.
TEST(FixedAssetTest, PartYearsTakeAFullYearlyAmount)
{
    // 120 000 kr over 5 years is 24 000 kr a year, an amount that needs no rounding, so a row can
    // fail only on the dates or on proration.
    const FixedAsset a = asset(12'000'000, 5, "2024-05-20");

    struct Case
    {
        const char* start;
        const char* end;
        std::int64_t expected;
    };

    const Case cases[] = {
        // A first year of eight months, in which the asset was bought.
        {"2024-05-01", "2024-12-31", 2'400'000},
        // A broken year, bought in its last weeks.
        {"2023-07-01", "2024-06-30", 2'400'000},
        // An extended first year of eighteen months.
        {"2023-07-01", "2024-12-31", 2'400'000},
        // A year that ends the day before the acquisition.
        {"2023-05-20", "2024-05-19", 0},
        // A year that starts on the acquisition day.
        {"2024-05-20", "2025-04-30", 2'400'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // Nothing is written off beforehand, so the rows are independent of each other and the cap
        // stays out of play.
        EXPECT_EQ(a.depreciation(fiscalYear(c.start, c.end), Money::zero), Money{c.expected});
    }
}

TEST(FixedAssetTest, AccountsFollowTheAssetAccount)
{
    struct Case
    {
        std::int64_t account;
        std::int64_t expense;
        std::int64_t accumulated;
    };

    // In these rows 1210 to 1219 are expensed on 7831 and the others on 7832. The accumulated
    // depreciation goes to the account with the last digit changed to 9, so 1224 gives 1229, and
    // an asset already on such an account, like 1209, keeps it.
    const Case cases[] = {
        {1209, 7832, 1209},
        {1210, 7831, 1219},
        {1215, 7831, 1219},
        {1219, 7831, 1219},
        {1220, 7832, 1229},
        {1224, 7832, 1229},
        {1226, 7832, 1229},
        {1229, 7832, 1229},
        {1250, 7832, 1259},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        FixedAsset a = asset(100'000, 5);
        // asset() puts the asset on 1220, so the account has to be replaced before either lookup.
        a.account = c.account;
        EXPECT_EQ(a.depreciationExpenseAccount(), c.expense);
        EXPECT_EQ(a.accumulatedDepreciationAccount(), c.accumulated);
    }
}

TEST(FixedAssetTest, DirectExpenseLimitByYear)
{
    // Limits in öre, so 2'865'000 is 28 650 kr. The first and last rows lie outside 2024 to 2026
    // and get the limit of the nearest of those years: 1990 as 2024, and 2030 as 2026.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {1990, 2'865'000},
        {2024, 2'865'000},
        {2025, 2'940'000},
        {2026, 2'960'000},
        {2030, 2'960'000},
    };
    for (const auto& [year, ore] : cases) {
        SCOPED_TRACE(year);
        EXPECT_EQ(FixedAsset::directExpenseLimit(year), Money{ore});
    }
}

TEST(FixedAssetTest, StatusSumsEveryYearAndSkipsABookedYear)
{
    const FiscalYear y2024 = FiscalYear::calendarYear(2024);
    const FiscalYear y2025 = FiscalYear::calendarYear(2025);
    const FiscalYear y2026 = FiscalYear::calendarYear(2026);
    // The status starts without booked rows, so the book value equals the cost and 2024 is due its
    // full 25 000 kr.
    FixedAssetStatus status{asset(10'000'000, 4, "2024-02-01"), {}};
    EXPECT_EQ(status.accumulated(), Money::zero);
    EXPECT_EQ(status.bookValue(), Money{10'000'000});
    EXPECT_FALSE(status.isDepreciated(y2024));
    EXPECT_EQ(status.pendingDepreciation(y2024), Money{2'500'000});

    // The rows add up to 25 000 + 10 000 + 15 000 = 50 000 kr, half the cost.
    status.depreciations = {
        AssetDepreciation{status.id(), y2024.id, Money{2'500'000}, Uuid::random()},
        // A second row of a year stays in the sum: the register only delivers valid ones.
        AssetDepreciation{status.id(), y2025.id, Money{1'000'000}, Uuid::random()},
        AssetDepreciation{status.id(), y2025.id, Money{1'500'000}, Uuid::random()},
    };
    EXPECT_EQ(status.accumulated(), Money{5'000'000});
    EXPECT_EQ(status.bookValue(), Money{5'000'000});
    EXPECT_TRUE(status.isDepreciated(y2024));
    EXPECT_TRUE(status.isDepreciated(y2025));
    EXPECT_FALSE(status.isDepreciated(y2026));
    // Booked already, though half the cost is left.
    EXPECT_EQ(status.pendingDepreciation(y2025), Money::zero);
    // The 50 000 kr left is more than a yearly amount, so 2026 gets the full 25 000 kr.
    EXPECT_EQ(status.pendingDepreciation(y2026), Money{2'500'000});
    // A year matches by id, not by its days.
    FiscalYear sameDays = y2026;
    sameDays.id = y2024.id;
    EXPECT_TRUE(status.isDepreciated(sameDays));
}

TEST(FixedAssetTest, CodedFormsUseTheFieldNames)
{
    FixedAsset a = asset(1'234'550, 3, "2025-03-15");
    a.note = "Serienummer X1";
    Json json = toJson(a);
    // Seven keys, because an asset still held leaves disposedDate out altogether instead of
    // writing null.
    EXPECT_EQ(json.size(), 7u);
    EXPECT_FALSE(json.contains("disposedDate"));
    EXPECT_EQ(json["id"], a.id.text());
    EXPECT_EQ(json["name"], "Kontorsdator");
    EXPECT_EQ(json["account"], 1220);
    EXPECT_EQ(json["acquisitionDate"], "2025-03-15");
    EXPECT_EQ(json["cost"], 1'234'550);
    EXPECT_EQ(json["usefulLifeYears"], 3);
    EXPECT_EQ(json["note"], "Serienummer X1");
    EXPECT_EQ(fromJson<FixedAsset>(json), a);

    // Decoding is more lenient than encoding: an explicit null is read like a missing key.
    json["disposedDate"] = nullptr;
    EXPECT_EQ(fromJson<FixedAsset>(json).disposedDate, std::nullopt);
    a.disposedDate = day("2026-01-31");
    json = toJson(a);
    EXPECT_EQ(json["disposedDate"], "2026-01-31");
    EXPECT_EQ(fromJson<FixedAsset>(json), a);

    // These are the keys that decoding requires; disposedDate is absent from the list because it
    // may be missing. The message has to name the missing key exactly.
    for (const char* key :
         {"id", "name", "account", "acquisitionDate", "cost", "usefulLifeYears", "note"}) {
        SCOPED_TRACE(key);
        // Encoded afresh in each round, so just one key is missing at a time and the error can
        // only be about that one.
        Json missing = toJson(a);
        missing.erase(key);
        EXPECT_THAT(
            [&] { (void)fromJson<FixedAsset>(missing); },
            testing::ThrowsMessage<DecodingError>("Missing key \"" + std::string(key) + "\""));
    }

    const AssetDepreciation depreciation{a.id, Uuid::random(), Money{411'500}, Uuid::random()};
    json = toJson(depreciation);
    // Ids are written as text and the amount as a plain number of öre. Comparing the whole object
    // also catches an added key.
    EXPECT_EQ(json,
              (Json{{"assetId", a.id.text()},
                    {"fiscalYearId", depreciation.fiscalYearId.text()},
                    {"amount", 411'500},
                    {"voucherId", depreciation.voucherId.text()}}));
    EXPECT_EQ(fromJson<AssetDepreciation>(json), depreciation);
    json.erase("voucherId");
    EXPECT_THROW((void)fromJson<AssetDepreciation>(json), DecodingError);

    const FixedAssetStatus status{a, {depreciation}};
    EXPECT_EQ(fromJson<FixedAssetStatus>(toJson(status)), status);
}

TEST(FixedAssetTest, EqualityAndHashTakeEveryField)
{
    const FixedAsset a = asset(1'000'000, 5);
    // One copy per field, each differing from the original in that field alone. A new field in
    // FixedAsset needs a ninth copy here, or equality could overlook it unnoticed.
    std::vector<FixedAsset> changed(8, a);
    changed[0].id = Uuid::random();
    changed[1].name = "Skrivare";
    changed[2].account = 1221;
    changed[3].acquisitionDate = day("2024-03-16");
    changed[4].cost = Money{1'000'001};
    changed[5].usefulLifeYears = 4;
    changed[6].disposedDate = day("2030-01-01");
    changed[7].note = "x";
    for (const FixedAsset& other : changed)
        EXPECT_NE(other, a);
    const FixedAsset copy = a;
    // Hashes are compared between equal values, where they have to agree. Unequal values may share
    // a hash, so nothing is asserted about those.
    EXPECT_EQ(std::hash<FixedAsset>{}(copy), std::hash<FixedAsset>{}(a));

    const AssetDepreciation d{a.id, Uuid::random(), Money{200'000}, Uuid::random()};
    AssetDepreciation other = d;
    EXPECT_EQ(std::hash<AssetDepreciation>{}(other), std::hash<AssetDepreciation>{}(d));
    other.voucherId = Uuid::random();
    EXPECT_NE(other, d);

    const FixedAssetStatus status{a, {d}};
    EXPECT_EQ(std::hash<FixedAssetStatus>{}(FixedAssetStatus{a, {d}}),
              std::hash<FixedAssetStatus>{}(status));
    EXPECT_NE(status, (FixedAssetStatus{a, {}}));
}

} // namespace
} // namespace varnolt

/*
 * Checks the JSON coder on a small record: toJson turns the described struct into an object, and
 * fromJson rebuilds it or throws DecodingError. Sample mixes an id, text, money, an optional day,
 * an enum, a list and an instant, and its defaulted equality makes each round trip compare every
 * member. One test pins the exact text; the other breaks a good object one key at a time and pins
 * the messages.
 */
#include "core/foundation/Coding.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace varnolt {

enum class Colour { red, lightBlue };

// Stored spellings are matched exactly, including case: "Red" is refused in the error cases below.
template <>
struct StoredTextCases<Colour>
{
    static constexpr std::array values{
        std::pair{Colour::red, std::string_view{"red"}},
        std::pair{Colour::lightBlue, std::string_view{"lightBlue"}},
    };
};

struct Sample
{
    Uuid id;
    std::string name;
    Money amount;
    std::optional<Day> due;
    Colour colour = Colour::red;
    std::vector<std::int64_t> numbers;
    bool flag = false;
    Instant createdAt;
    friend bool operator==(const Sample&, const Sample&) = default;
};

// Boost.Describe reports just the members listed here, so a new member of Sample must be added by
// hand; the empty parentheses mean no base classes.
BOOST_DESCRIBE_STRUCT(Sample, (), (id, name, amount, due, colour, numbers, flag, createdAt))

namespace {

using testing::utc;

TEST(CodingTest, RecordRoundTripLeavesAbsentOptionalsOut)
{
    Sample sample{*Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                  "Å",
                  Money{123456},
                  std::nullopt,
                  Colour::lightBlue,
                  {1, -2},
                  true,
                  utc("2025-03-01 09:05:07.123")};
    const Json json = toJson(sample);
    // due is nullopt, so its key is absent rather than null. Keys come out in alphabetical order,
    // not in member order.
    EXPECT_EQ(
        json.dump(),
        R"({"amount":123456,"colour":"lightBlue","createdAt":"2025-03-01 09:05:07.123","flag":true,)"
        R"("id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Å","numbers":[1,-2]})");
    EXPECT_EQ(fromJson<Sample>(json), sample);
    sample.due = testing::day("2025-04-01");
    EXPECT_EQ(toJson(sample)["due"], "2025-04-01");
    EXPECT_EQ(fromJson<Sample>(toJson(sample)), sample);
}

TEST(CodingTest, DecodingErrorsNameTheKey)
{
    const Json good =
        toJson(Sample{Uuid::random(), "x", Money{1}, {}, Colour::red, {}, false, Instant{}});

    struct Case
    {
        const char* what;
        std::function<void(Json&)> change;
        const char* message;
    };

    const Case cases[] = {
        {"missing key", [](Json& j) { j.erase("name"); }, "Missing key \"name\""},
        {"null required", [](Json& j) { j["amount"] = nullptr; }, "Missing key \"amount\""},
        {"money as text",
         [](Json& j) { j["amount"] = "12.00"; },
         "Expected an integer for \"amount\""},
        {"money as double",
         [](Json& j) { j["amount"] = 12.5; },
         "Expected an integer for \"amount\""},
        {"unknown case",
         [](Json& j) { j["colour"] = "Red"; },
         "Unknown value \"Red\" for \"colour\""},
        {"bool as int", [](Json& j) { j["flag"] = 1; }, "Expected a boolean for \"flag\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case breaks a fresh copy, so one broken key can't carry over into the next case.
        Json json = good;
        c.change(json);
        EXPECT_THAT([&] { (void)fromJson<Sample>(json); },
                    testing::ThrowsMessage<DecodingError>(c.message));
    }
    // null counts as absent: it empties an optional member, while the same null in amount above is
    // a missing key.
    Json withNullOptional = good;
    withNullOptional["due"] = nullptr;
    EXPECT_FALSE(fromJson<Sample>(withNullOptional).due.has_value());
}

} // namespace
} // namespace varnolt

#include "database/internal/PostingHistory.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/foundation/Money.h"

namespace varnolt {
namespace {

// The books check writes the lines as posting wrote them into its history row, without
// Money's allocation: the same text for every amount, the extremes among them.
TEST(PostingHistoryTest, ALineReadsAsPostingWroteIt)
{
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    const std::int64_t amounts[] = {0, 1, -1, 9, -10, 99, -100, 12345, -1000000, lowest, highest};
    for (const std::int64_t amount : amounts) {
        for (const std::int64_t account : {std::int64_t{1930}, std::int64_t{-5}, lowest}) {
            std::string line;
            postinghistory::appendLine(line, account, amount);
            EXPECT_EQ(line, std::to_string(account) + " " + Money(amount).decimalString());
            EXPECT_EQ(postinghistory::parsedLine(line), std::pair(account, amount)) << line;
        }
    }
    // Only that text reads as a line: two lines read alike only when their texts are the same.
    for (const char* other : {"1930 075.00",
                              "01930 75.00",
                              "1930 -0.00",
                              "-0 1.00",
                              "1930 75.0",
                              "1930 75.000",
                              "1930  75.00",
                              "1930 +75.00",
                              "1930 75,00",
                              "1930 .75",
                              "1930 92233720368547758.08",
                              "9223372036854775808 1.00",
                              "1930"}) {
        EXPECT_EQ(postinghistory::parsedLine(other), std::nullopt) << other;
    }
    std::string head;
    postinghistory::appendHead(head, "A", 12, "2025-03-01", "Hyra [mars]");
    EXPECT_EQ(head, "Bokförde A12 (2025-03-01) Hyra [mars] [");
}

// The lines a row lists after its head, and nothing when what follows them is not the documents.
TEST(PostingHistoryTest, TheListedLinesEndAtTheirBracket)
{
    struct Case
    {
        const char* summary;
        std::optional<std::vector<std::string>> lines;
    };

    const Case cases[] = {
        {"X [5010 75.00, 1930 -75.00]", std::vector<std::string>{"5010 75.00", "1930 -75.00"}},
        {"X [5010 75.00] underlag: a].pdf, b.pdf", std::vector<std::string>{"5010 75.00"}},
        {"X []", std::vector<std::string>{}},
        {"X [5010 75.00, ]", std::vector<std::string>{"5010 75.00", ""}},
        {"X [5010 75.00] och mer", std::nullopt},
        {"X [5010 75.00", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        std::vector<std::string> lines;
        const bool listed = postinghistory::forEachListedLine(
            c.summary, 3, [&](std::string_view line) { lines.emplace_back(line); });
        EXPECT_EQ(listed ? std::optional(lines) : std::nullopt, c.lines);
    }
}

} // namespace
} // namespace varnolt

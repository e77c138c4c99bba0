// Replays the malformed amounts, days and record forms in tests/corpus/ under the sanitizers;
// the fuzz targets in fuzz/ grow these folders.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/foundation/Coding.h"
#include "core/foundation/Day.h"
#include "core/foundation/Money.h"
#include "support/RecordForms.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

// Whole files, and each line on its own: most inputs of these parsers are one field.
template <typename Check>
void eachPiece(const std::string& bytes, Check check)
{
    check(std::string_view(bytes));
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        check(std::string_view(bytes).substr(start, end - start));
        start = end + 1;
    }
}

TEST(CorpusReplayTest, AmountsParseOrRefuse)
{
    testing::forEachCorpusFile(
        "amounts",
        [](const std::string& bytes) {
            eachPiece(bytes, [](std::string_view text) {
                const auto amount = Money::parsing(text);
                if (!amount)
                    return;
                // What was read is written back in the plain form and reads the same again.
                EXPECT_EQ(Money::parsing(amount->decimalString()), amount) << text;
                EXPECT_EQ(fromJsonText<Money>(toJson(*amount).dump()), amount);
            });
        },
        10);
}

TEST(CorpusReplayTest, DaysParseOrRefuse)
{
    testing::forEachCorpusFile(
        "days",
        [](const std::string& bytes) {
            eachPiece(bytes, [](std::string_view text) {
                const auto day = Day::parse(text);
                if (!day)
                    return;
                EXPECT_EQ(Day::parse(day->description()), day) << text;
            });
        },
        10);
}

TEST(CorpusReplayTest, RecordFormsDecodeOrRefuse)
{
    testing::forEachCorpusFile(
        "records",
        [](const std::string& bytes) {
            testing::decodeAsEveryRecord(bytes, [&](const Json& coded, const Json& again) {
                EXPECT_EQ(again, coded) << bytes;
            });
        },
        10);
}

} // namespace
} // namespace varnolt

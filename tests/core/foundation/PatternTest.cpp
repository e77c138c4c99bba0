/*
 * Checks how Pattern runs a UTF-16 regular expression over UTF-8 text: matches collects the whole
 * match and its groups for every hit, while wholeMatch gives a result when nothing of the text is
 * left over.
 */
#include "core/foundation/Pattern.h"

#include "support/TestSupport.h"

namespace varnolt {
namespace {

using Groups = std::vector<std::string>;

TEST(PatternTest, MatchesGiveTheWholeMatchAndEachGroup)
{
    const Pattern pattern(u"([0-9]+)-([a-zå]+)");
    // The trailing "3-" has no letter after its hyphen, so it adds no entry.
    EXPECT_EQ(pattern.matches("1-å, 22-bc; 3-"),
              (std::vector<Groups>{{"1-å", "1", "å"}, {"22-bc", "22", "bc"}}));
    EXPECT_TRUE(pattern.matches("").empty());
}

TEST(PatternTest, WholeMatchNeedsAllOfTheText)
{
    const Pattern pattern(u"(\\d{3}) ?(\\d{2})");
    EXPECT_EQ(pattern.wholeMatch("123 45"), (Groups{"123 45", "123", "45"}));
    EXPECT_FALSE(pattern.wholeMatch("123 456"));
    EXPECT_FALSE(pattern.wholeMatch("x123 45"));
}

TEST(PatternTest, APatternThatDoesNotCompileMatchesNothing)
{
    const Pattern broken(u"([0-9]");
    EXPECT_TRUE(broken.matches("12").empty());
    EXPECT_FALSE(broken.wholeMatch("12"));
}

} // namespace
} // namespace varnolt

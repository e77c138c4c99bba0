/*
 * Checks a list that stops accepting elements at a count or at a size in encoded JSON bytes, and
 * the answer built from such a list. Elements go in through add, more tells whether something was
 * left out, and take hands over what was kept. boundedAnswer turns the list into text blocks, with
 * a second block for the note when more is true.
 */
#include "mcp/tools/BoundedList.h"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace varnolt {
namespace {

using detail::BoundedList;

TEST(BoundedListTest, KeepsElementsWhileTheCountAndTheJsonSizeAllow)
{
    // Each element is the text "xxxx" (6 bytes of JSON); with brackets and commas n of them take
    // 2 + 6n + (n - 1) bytes.
    struct Case
    {
        const char* name;
        std::size_t maxCount;
        std::size_t maxBytes;
        std::size_t kept;
        bool more;
    };

    const Case cases[] = {
        {"all fit", 10, 1000, 5, false},
        {"count reached exactly", 5, 1000, 5, false},
        {"count passed", 3, 1000, 3, true},
        {"bytes reached exactly: 2 + 6*3 + 2", 10, 22, 3, true},
        {"one byte short of the third", 10, 21, 2, true},
        {"nothing fits", 10, 7, 0, true},
        {"a count of none", 0, 1000, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With 7 bytes nothing fits, since a single element already needs 2 + 6 = 8.
        BoundedList list(c.maxCount, c.maxBytes);
        for (int i = 0; i < 5; ++i)
            list.add(JSONValue("xxxx"));
        EXPECT_EQ(list.more(), c.more);
        JSONValue::Array kept = list.take();
        EXPECT_EQ(kept.size(), c.kept);
        EXPECT_LE(JSONValue(kept).encoded().size(), c.maxBytes);
    }

    // Once full it stays full: a smaller element later does not slip in out of order.
    BoundedList list(10, 10);
    EXPECT_TRUE(list.add(JSONValue("xx")));
    EXPECT_FALSE(list.add(JSONValue("xxxxxxxx")));
    // By size alone this would fit: ["xx",""] takes 2 + 4 + 1 + 2 = 9 of the 10 bytes. It is
    // refused because the add before it failed.
    EXPECT_FALSE(list.add(JSONValue("")));
    EXPECT_EQ(list.take().size(), 1u);
}

TEST(BoundedListTest, AnAnswerCarriesANoteOnlyWhenElementsWereLeftOut)
{
    BoundedList whole(2);
    whole.add(JSONValue(1));
    EXPECT_EQ(detail::boundedAnswer(whole, "Fler finns."),
              (JSONValue::Array{JSONValue::Object{{"type", "text"}, {"text", "[1]"}}}));

    BoundedList cut(1);
    cut.add(JSONValue(1));
    cut.add(JSONValue(2));
    EXPECT_EQ(detail::boundedAnswer(cut, "Fler finns."),
              (JSONValue::Array{JSONValue::Object{{"type", "text"}, {"text", "[1]"}},
                                JSONValue::Object{{"type", "text"}, {"text", "Fler finns."}}}));
}

} // namespace
} // namespace varnolt

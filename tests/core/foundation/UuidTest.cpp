/*
 * Checks that Uuid accepts hyphenated text in either case, writes it back in upper case, and
 * survives the round trip through text and through raw bytes.
 */
#include "core/foundation/Uuid.h"

#include "support/TestSupport.h"

namespace varnolt {
namespace {

TEST(UuidTest, TextInEitherCase)
{
    const auto parsed = Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->text(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(Uuid::parse(parsed->text()), parsed);
    for (const char* bad : {"",
                            "0f8fad5bd9cb469fa16570867728950e",
                            "0f8fad5b-d9cb-469f-a165-70867728950",
                            "0f8fad5b-d9cb-469f-a165-70867728950g",
                            "0f8fad5b+d9cb-469f-a165-70867728950e"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    const auto r = Uuid::random();
    // The high four bits of byte 6 hold the version.
    EXPECT_EQ((r.bytes()[6] >> 4), 4) << "version 4";
    EXPECT_NE(Uuid::random(), r);
    EXPECT_EQ(Uuid::fromBytes(r.bytes().data(), 16), r);
    // Fifteen bytes are refused, so a short buffer gives no value instead of a partly filled one.
    EXPECT_FALSE(Uuid::fromBytes(r.bytes().data(), 15));
}

} // namespace
} // namespace varnolt

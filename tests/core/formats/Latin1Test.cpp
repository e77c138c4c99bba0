#include "core/formats/Latin1.h"

#include "support/TestSupport.h"

namespace varnolt {
namespace {

TEST(Latin1Test, EncodesOneBytePerCharacter)
{
    EXPECT_EQ(encodeLatin1("<Moms>"), "<Moms>");
    EXPECT_EQ(encodeLatin1("Åäö ÿ\u00A0"), std::string("\xC5\xE4\xF6\x20\xFF\xA0"));
    EXPECT_EQ(encodeLatin1(""), "");
    std::string nul(1, '\0');
    EXPECT_EQ(encodeLatin1(nul), nul);
}

TEST(Latin1Test, NothingIsSubstituted)
{
    EXPECT_EQ(encodeLatin1("12 \u20AC"), std::nullopt); // euro sign
    EXPECT_EQ(encodeLatin1("\u2212"), std::nullopt);    // minus sign
    EXPECT_EQ(encodeLatin1("\u0100"), std::nullopt);    // first code point above Latin-1
    EXPECT_EQ(encodeLatin1("a\xC3"), std::nullopt);     // truncated UTF-8
    EXPECT_EQ(encodeLatin1("\xE4"), std::nullopt);      // a Latin-1 byte is not UTF-8
}

TEST(Latin1Test, DecodesEveryByte)
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    const auto text = decodeLatin1(bytes);
    EXPECT_EQ(encodeLatin1(text), bytes);
    EXPECT_EQ(decodeLatin1("\xC5r"), "År");
}

} // namespace
} // namespace varnolt

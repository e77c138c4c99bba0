/*
 * Checks amounts held as a 64-bit count of öre: exact arithmetic, rounding, reading typed text and
 * writing the plain and display forms. Results outside the 64-bit range throw ArithmeticError,
 * while text that can't be read gives an empty optional. Both written forms are read back through
 * Money::parsing, so a change to a format or to the parser has to keep the two in step.
 */
#include "core/foundation/Money.h"

#include <limits>
#include <type_traits>
#include <vector>

#include "core/foundation/Error.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

// Checked when the file is compiled: a constructor that takes a double would stop the build.
static_assert(!std::is_constructible_v<Money, double>, "amounts never come from floating point");
static_assert(!std::is_constructible_v<Money, float>);
static_assert(!std::is_convertible_v<std::int64_t, Money>, "wrapping öre is explicit");

// The range is lopsided, with one more öre below zero than above, so minOre has no positive
// counterpart.
constexpr auto minOre = std::numeric_limits<std::int64_t>::min();
constexpr auto maxOre = std::numeric_limits<std::int64_t>::max();

TEST(MoneyTest, MultipliedRoundsHalfAwayFromZero)
{
    struct Case
    {
        std::int64_t ore, by, dividedBy, expected;
    };

    // Rounding happens once, on the exact quotient: 5 x 1 / 2 is 2.5 and gives 3, and 10 x 3 / -4
    // is -7.5 and gives -8. Thirds go to the nearest öre, so 7 / 3 gives 2.
    const Case cases[] = {
        {5, 1, 2, 3},
        {-5, 1, 2, -3},
        {-1, 1, 2, -1},
        {1, 1, 2, 1},
        {3, 1, 2, 2},
        {7, 1, 3, 2},
        {1, 1, 3, 0},
        {10, 3, -4, -8},
        {-10, 3, -4, 8},
        {0, 5, 7, 0},
        {maxOre, 1, 1, maxOre},
        {minOre, 1, 1, minOre},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ore) + " x " + std::to_string(c.by) + " / "
                     + std::to_string(c.dividedBy));
        EXPECT_EQ(Money{c.ore}.multiplied(c.by, c.dividedBy), Money{c.expected});
    }
}

TEST(MoneyTest, ArithmeticOutsideTheRangeThrows)
{
    EXPECT_THROW(Money{maxOre} + Money{1}, ArithmeticError);
    EXPECT_THROW(Money{minOre} - Money{1}, ArithmeticError);
    EXPECT_THROW(-Money{minOre}, ArithmeticError);
    EXPECT_THROW((void)Money{minOre}.magnitude(), ArithmeticError);
    // One krona is 100 öre, so a tenth of the maximum is already ten times too many kronor.
    EXPECT_THROW((void)Money::kronor(maxOre / 10), ArithmeticError);
    EXPECT_THROW((void)Money{1}.multiplied(1, 0), ArithmeticError);
    EXPECT_THROW((void)Money{minOre}.multiplied(1, -1), ArithmeticError);
    // The product is exact: 25 % of the largest amount of the books has a result, a result
    // outside the range has none.
    EXPECT_EQ(Money{99'999'999'999'999'999}.multiplied(2500, 10000), Money{25'000'000'000'000'000});
    EXPECT_THROW((void)Money{maxOre}.multiplied(3, 2), ArithmeticError);
    // Doubling the maximum doesn't fit in 64 bits, but the final result does, so the product needs
    // a wider type before the division.
    EXPECT_EQ(Money{maxOre}.multiplied(2, 2), Money{maxOre});
    Money m{maxOre};
    EXPECT_THROW(m += Money{1}, ArithmeticError);
    EXPECT_EQ(m, Money{maxOre}) << "a failed += leaves the amount unchanged";
    try {
        (void)(Money{maxOre} + Money{1});
    } catch (const ArithmeticError& error) {
        EXPECT_STREQ(error.what(), "Beloppet är för stort.");
    }
}

TEST(MoneyTest, RoundedToKronor)
{
    // The result is still in öre, in whole hundreds, and halves go away from zero: 150 becomes 200
    // and -150 becomes -200.
    EXPECT_EQ(Money{149}.roundedToKronor(), Money{100});
    EXPECT_EQ(Money{150}.roundedToKronor(), Money{200});
    EXPECT_EQ(Money{-150}.roundedToKronor(), Money{-200});
    EXPECT_EQ(Money{-149}.roundedToKronor(), Money{-100});
}

TEST(MoneyTest, DecimalString)
{
    // For -5 the whole part is zero and has no sign of its own, so the minus must be written
    // separately. minOre can't simply be negated first.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0.00"},
        {5, "0.05"},
        {-5, "-0.05"},
        {123456, "1234.56"},
        {-100, "-1.00"},
        {minOre, "-92233720368547758.08"},
        {maxOre, "92233720368547758.07"},
    };
    for (const auto& [ore, text] : cases)
        EXPECT_EQ(Money{ore}.decimalString(), text);
}

TEST(MoneyTest, ParsingAcceptsTypedForms)
{
    // Comma and point both mark decimals, a missing side counts as zero (",5" is 50 öre), and one
    // decimal means tens of öre, so "12,5" is 1250. The Unicode minus and no-break spaces are read
    // because the display form writes them.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"1 234,50 kr", 123450},
        {"1\u00A0234,50", 123450},
        {"1\u202F234,50", 123450},
        {"\u221212,5", -1250},
        {"- 12", -1200},
        {"12.", 1200},
        {",5", 50},
        {",", 0},
        {".", 0},
        {"-,", 0},
        {"999999999999999", 99999999999999900},
        {"999999999999999,99", 99999999999999999},
        {"0,05", 5},
        {"12kr", 1200},
    };
    for (const auto& [text, ore] : cases) {
        SCOPED_TRACE(text);
        auto parsed = Money::parsing(text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->ore, ore);
    }
}

TEST(MoneyTest, ParsingRefusals)
{
    // Doubtful text is refused rather than guessed at: "12,345" could be thousands or three
    // decimals. The limit of 15 whole digits counts leading zeros, so "0000000000000001" fails
    // though its value is 1.
    const char* cases[] = {
        "1.234,50", "12,345", "1e3",  "+12", "12-",    "12 SEK",           "k r 12",
        "",         "kr",     "   ",  "-",   "0,001",  "1000000000000000", "0000000000000001",
        "12 Kr",    "12 KR",  "--12", "١٢",  "12,3,4",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Money::parsing(text).has_value());
    }
}

TEST(MoneyTest, DisplayForms)
{
    EXPECT_EQ(Money{123450}.formattedAmount(), "1\u00A0234,50");
    EXPECT_EQ(Money{123450}.formatted(), "1\u00A0234,50 kr");
    EXPECT_EQ(Money{-5}.formattedAmount(), "\u22120,05");
    EXPECT_EQ(Money{0}.formattedAmount(), "0,00");
    EXPECT_EQ(Money{-123456789}.formattedAmount(), "\u22121\u00A0234\u00A0567,89");
    EXPECT_EQ(Money{minOre}.formattedAmount(),
              "\u221292\u00A0233\u00A0720\u00A0368\u00A0547\u00A0758,08");
    // Only an exact zero turns blank; a single öre is still shown.
    EXPECT_EQ(Money{0}.formattedAmountOrBlank(), "");
    EXPECT_EQ(Money{1}.formattedAmountOrBlank(), "0,01");
}

TEST(MoneyTest, DisplayFormsParseBack)
{
    // 99999999999999999 is the largest amount the parser takes, 15 whole digits and two decimals.
    // Larger amounts can be written but not read back.
    for (std::int64_t ore : {0LL, 1LL, -5LL, 123450LL, -99999999999999999LL, 99999999999999999LL}) {
        SCOPED_TRACE(ore);
        EXPECT_EQ(Money::parsing(Money{ore}.formatted()), Money{ore});
        EXPECT_EQ(Money::parsing(Money{ore}.decimalString()), Money{ore});
    }
}

TEST(MoneyTest, SumOfAnEmptyListIsZero)
{
    EXPECT_EQ(sum(std::vector<Money>{}), Money::zero);
    EXPECT_EQ(sum(std::vector<Money>{Money{1}, Money{-3}, Money{10}}), Money{8});
}

} // namespace
} // namespace varnolt

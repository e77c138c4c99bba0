/*
 * Checks the two VAT calculations, the printed form and the list of Swedish rates. Rates are in
 * basis points, so 2500 is 25 %, and amounts are whole öre. Included VAT is amount × rate / (10000
 * + rate), and VAT on top is amount × rate / 10000.
 */
#include "core/foundation/VatRate.h"

#include "core/foundation/Error.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

TEST(VatRateTest, VatIncludedAndOnTop)
{
    struct Case
    {
        std::int64_t basisPoints, amount, included, onTop;
    };

    // Halves round away from zero: 25 % on top of 2 is 0.5 and gives 1, and -2 gives -1. The VAT
    // included in 2 is 0.4 and gives 0.
    const Case cases[] = {
        {2500, 12500, 2500, 3125},
        {2500, 10000, 2000, 2500},
        {2500, 1, 0, 0},
        {2500, 3, 1, 1},
        {2500, -3, -1, -1},
        {2500, 2, 0, 1},
        {2500, -2, 0, -1},
        {1200, 11200, 1200, 1344},
        {600, 1, 0, 0},
        {0, 12345, 0, 0},
        {0, -12345, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.amount) + " at " + std::to_string(c.basisPoints));
        const VatRate rate{c.basisPoints};
        EXPECT_EQ(rate.vatIncludedIn(Money{c.amount}), Money{c.included});
        EXPECT_EQ(rate.vatOnTopOf(Money{c.amount}), Money{c.onTop});
    }
}

TEST(VatRateTest, RatesWithoutAResultThrow)
{
    // The divisor 10000 + rate is zero here, and with the largest rate below it no longer fits in
    // 64 bits.
    EXPECT_THROW((void)VatRate{-10000}.vatIncludedIn(Money{100}), ArithmeticError);
    EXPECT_THROW((void)VatRate{std::numeric_limits<std::int64_t>::max()}.vatIncludedIn(Money{100}),
                 ArithmeticError);
    // The product is exact: only a VAT amount outside the range has none.
    EXPECT_EQ(VatRate{2500}.vatOnTopOf(Money{std::numeric_limits<std::int64_t>::max()}),
              Money{std::numeric_limits<std::int64_t>::max() / 4 + 1});
    // At 300 % the VAT is three times the largest amount.
    EXPECT_THROW((void)VatRate{30000}.vatOnTopOf(Money{std::numeric_limits<std::int64_t>::max()}),
                 ArithmeticError);
}

TEST(VatRateTest, Description)
{
    // Trailing zeros of the fraction are dropped, and the decimal sign is a point, not the Swedish
    // comma.
    const std::pair<std::int64_t, const char*> cases[] = {
        {2500, "25 %"},
        {600, "6 %"},
        {0, "0 %"},
        {-2500, "-25 %"},
        {1250, "12.5 %"},
        {1255, "12.55 %"},
        {5, "0.05 %"},
        {-1250, "-12.5 %"},
    };
    for (const auto& [bp, text] : cases)
        EXPECT_EQ(VatRate{bp}.description(), text);
}

TEST(VatRateTest, SwedishRatesInOrder)
{
    ASSERT_EQ(VatRate::swedish.size(), 4u);
    EXPECT_EQ(VatRate::swedish.front(), VatRate::twentyFive);
    EXPECT_EQ(VatRate::swedish[1], VatRate::twelve);
    EXPECT_EQ(VatRate::swedish[2], VatRate::six);
    EXPECT_EQ(VatRate::swedish.back(), VatRate::zero);
}

} // namespace
} // namespace varnolt

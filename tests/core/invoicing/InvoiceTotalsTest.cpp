/*
 * Checks how invoice lines are gathered into one group per VAT code, how VAT and whole-krona
 * rounding are worked out, and how the result becomes account parts. InvoiceTotals::compute looks
 * up the code of each line, sums the bases per code and takes VAT on that sum; net(), vat(),
 * total() and creditParts() then read the stored groups and rounding. One table of cases serves
 * two tests: the first checks the figures, the second that negated lines give the exact mirror
 * image. The remaining tests cover unknown and repeated codes, overflow and the account parts.
 */
#include "core/invoicing/InvoiceTotals.h"

#include <limits>
#include <string>
#include <vector>

#include "core/foundation/Error.h"
#include "core/invoicing/InvoiceError.h"
#include "core/invoicing/InvoiceFixtures.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::invoiceLine;
using testing::starterCode;
using testing::starterCodes;
using testing::ThrowsCase;

// Names the VAT code by id only. The test looks up the full code, so the comparison covers the
// whole VatCode and not just the amounts.
struct Expected
{
    std::string code;
    std::int64_t base;
    std::int64_t vat;
};

struct TotalsCase
{
    const char* name;
    std::vector<InvoiceLine> lines;
    bool roundsToWholeKronor;
    std::vector<Expected> groups;
    // What is added to base plus VAT to reach a whole krona: 12'345 öre gives -45 and a total of
    // 12'300. It is zero when rounding is off.
    std::int64_t rounding;
    std::int64_t total;
};

std::vector<TotalsCase> totalsCases()
{
    // Two lines of 10 öre at 25 % show why VAT is taken on the sum: 20 gives 5, while 2.5 rounded
    // per line would give 3 + 3 = 6. In the fractional case 2.5 x 333 is 832.5, so the base is 833
    // and its VAT of 208.25 becomes 208. Halves go away from zero at each of these steps and in
    // the krona rounding.
    return {
        {"no lines", {}, false, {}, 0, 0},
        {"no lines, rounding on", {}, true, {}, 0, 0},
        {"fractional quantity",
         {invoiceLine("MP1", 2500, 333)},
         false,
         {{"MP1", 833, 208}},
         0,
         1041},
        {"negative quantity",
         {invoiceLine("MP1", -2500, 333)},
         false,
         {{"MP1", -833, -208}},
         0,
         -1041},
        {"VAT on the summed base, not per line",
         {invoiceLine("MP1", 1000, 10), invoiceLine("MP1", 1000, 10)},
         false,
         {{"MP1", 20, 5}},
         0,
         25},
        {"VAT half away from zero",
         {invoiceLine("MP1", 1000, 1234)},
         false,
         {{"MP1", 1234, 309}},
         0,
         1543},
        {"negative VAT half away from zero",
         {invoiceLine("MP1", -1000, 1234)},
         false,
         {{"MP1", -1234, -309}},
         0,
         -1543},
        {"groups in the order of the codes",
         {invoiceLine("MP2", 1000, 10'000),
          invoiceLine("MP1", 2000, 5'000),
          invoiceLine("MF", 1000, 700)},
         false,
         {{"MP1", 10'000, 2'500}, {"MP2", 10'000, 1'200}, {"MF", 700, 0}},
         0,
         24'400},
        {"a code whose lines cancel keeps its group",
         {invoiceLine("MP1", 1000, 10'000),
          invoiceLine("MP1", -1000, 10'000),
          invoiceLine("MP3", 1000, 1'000)},
         false,
         {{"MP1", 0, 0}, {"MP3", 1'000, 60}},
         0,
         1'060},
        {"rounding down",
         {invoiceLine("MF", 1000, 12'345)},
         true,
         {{"MF", 12'345, 0}},
         -45,
         12'300},
        {"rounding up at 50 öre",
         {invoiceLine("MF", 1000, 12'350)},
         true,
         {{"MF", 12'350, 0}},
         50,
         12'400},
        {"rounding down at 49 öre",
         {invoiceLine("MF", 1000, 12'349)},
         true,
         {{"MF", 12'349, 0}},
         -49,
         12'300},
        {"negative rounding away from zero",
         {invoiceLine("MF", -1000, 12'350)},
         true,
         {{"MF", -12'350, 0}},
         -50,
         -12'400},
        {"rounding off keeps the öre",
         {invoiceLine("MF", 1000, 12'345)},
         false,
         {{"MF", 12'345, 0}},
         0,
         12'345},
        {"rounding over base and VAT of several codes",
         {invoiceLine("MP1", 1000, 1'001), invoiceLine("MP2", 3000, 333)},
         true,
         // 1001 + 250 (250.25) + 999 + 120 (119.88) = 2370
         {{"MP1", 1'001, 250}, {"MP2", 999, 120}},
         30,
         2'400},
    };
}

TEST(InvoiceTotalsTest, ComputesGroupsRoundingAndSums)
{
    for (const auto& c : totalsCases()) {
        SCOPED_TRACE(c.name);
        const InvoiceTotals totals =
            InvoiceTotals::compute(c.lines, starterCodes(), c.roundsToWholeKronor);
        std::vector<InvoiceTotals::Group> expected;
        // Both start at zero, which is also the expected sum for the cases without lines.
        Money net, vat;
        for (const auto& g : c.groups) {
            expected.push_back({starterCode(g.code), Money{g.base}, Money{g.vat}});
            net += Money{g.base};
            vat += Money{g.vat};
        }
        // The vectors are compared element by element, so the order of the groups counts: it
        // follows the list of codes, not the lines.
        EXPECT_EQ(totals.groups, expected);
        EXPECT_EQ(totals.rounding, Money{c.rounding});
        // Net and VAT leave the rounding out, and only the total includes it. In the last case
        // 2'000 + 370 + 30 makes 2'400.
        EXPECT_EQ(totals.net(), net);
        EXPECT_EQ(totals.vat(), vat);
        EXPECT_EQ(totals.total(), Money{c.total});
    }
}

TEST(InvoiceTotalsTest, CreditNoteWithNegatedQuantitiesMirrorsTheInvoice)
{
    for (const auto& c : totalsCases()) {
        SCOPED_TRACE(c.name);
        // A copy is negated because the original lines are still needed for the invoice side.
        std::vector<InvoiceLine> negated = c.lines;
        for (auto& line : negated)
            line.quantity = -line.quantity;
        const auto invoice = InvoiceTotals::compute(c.lines, starterCodes(), c.roundsToWholeKronor);
        // This holds only because halves go away from zero in both directions: 308.5 becomes 309
        // and -308.5 becomes -309. Rounding halves upwards would give -308 and leave one öre
        // uncredited.
        const auto credit = InvoiceTotals::compute(negated, starterCodes(), c.roundsToWholeKronor);
        // Stops the test on a mismatch, since the loop below indexes both vectors by the same
        // position.
        ASSERT_EQ(credit.groups.size(), invoice.groups.size());
        for (std::size_t i = 0; i < credit.groups.size(); ++i) {
            EXPECT_EQ(credit.groups[i].base, -invoice.groups[i].base);
            EXPECT_EQ(credit.groups[i].vat, -invoice.groups[i].vat);
        }
        EXPECT_EQ(credit.rounding, -invoice.rounding);
        EXPECT_EQ(credit.total(), -invoice.total());
    }
}

TEST(InvoiceTotalsTest, FirstUnknownCodeInLineOrderFails)
{
    // XYZ stands before ABC here but after it in the alphabet, so the reported code shows that
    // lines are examined in their own order.
    const std::vector<InvoiceLine> lines{
        invoiceLine("MP1", 1000, 100),
        invoiceLine("XYZ", 1000, 100),
        invoiceLine("MP2", 1000, 100),
        invoiceLine("ABC", 1000, 100),
    };
    EXPECT_THAT([&] { (void)InvoiceTotals::compute(lines, starterCodes(), false); },
                ThrowsCase<InvoiceError>(InvoiceError::UnknownVatCode{"XYZ"}));
    EXPECT_THAT([&] { (void)InvoiceTotals::compute(lines, {}, true); },
                ThrowsCase<InvoiceError>(InvoiceError::UnknownVatCode{"MP1"}));
    // Without lines no code is looked up, so an empty code list is no error.
    EXPECT_EQ(InvoiceTotals::compute({}, {}, true), InvoiceTotals{});
}

TEST(InvoiceTotalsTest, RepeatedCodeIdCountsTheLinesOnce)
{
    std::vector<VatCode> codes = starterCodes();
    // Same id but another name, which makes it visible which of the two entries the group keeps.
    VatCode again = starterCode("MP1");
    again.name = "Försäljning 25 % (kopia)";
    codes.push_back(again);
    // The first entry wins. If both matched, there would be two groups and the net would be 22'000
    // instead of 10'000 + 2 x 500 = 11'000.
    const auto totals = InvoiceTotals::compute(
        {invoiceLine("MP1", 1000, 10'000), invoiceLine("MP1", 2000, 500)}, codes, false);
    ASSERT_EQ(totals.groups.size(), 1u);
    EXPECT_EQ(totals.groups[0].code, starterCode("MP1"));
    EXPECT_EQ(totals.net(), Money{11'000});
    EXPECT_EQ(totals.vat(), Money{2'750});
}

TEST(InvoiceTotalsTest, OverflowThrowsArithmeticError)
{
    // MF carries 0 % VAT, so the bases alone decide when the range is exceeded.
    constexpr auto maxOre = std::numeric_limits<std::int64_t>::max();
    // The largest line amount is a thousandth of the range; a thousand of them just fit.
    const std::vector<InvoiceLine> largest(1000, invoiceLine("MF", 1000, maxOre / 1000));
    EXPECT_EQ(InvoiceTotals::compute(largest, starterCodes(), false).net(),
              Money{maxOre / 1000 * 1000});

    // Each line fits; their sum does not.
    std::vector<InvoiceLine> tooMany = largest;
    // The thousand lines leave only 807 öre up to the maximum, so 1000 more cannot fit.
    tooMany.push_back(invoiceLine("MF", 1000, 1000));
    EXPECT_THROW(InvoiceTotals::compute(tooMany, starterCodes(), false), ArithmeticError);
    // Each group fits; the sum of their bases in total() does not.
    std::vector<InvoiceLine> twoGroups = largest;
    twoGroups.push_back(invoiceLine("MP1", 1000, 1000));
    // This must succeed: without rounding, compute does not add the groups together, and the
    // overflow waits until total() is called.
    const auto totals = InvoiceTotals::compute(twoGroups, starterCodes(), false);
    EXPECT_THROW((void)totals.total(), ArithmeticError);
    // ...and with rounding the computation itself sums them.
    EXPECT_THROW(InvoiceTotals::compute(twoGroups, starterCodes(), true), ArithmeticError);
    // The base fits, and so does its VAT: the product is exact.
    EXPECT_EQ(
        InvoiceTotals::compute({invoiceLine("MP1", 1000, maxOre / 1000)}, starterCodes(), false)
            .vat(),
        Money{maxOre / 1000}.multiplied(2500, 10000));
    // A typed quantity times a typed price.
    EXPECT_THROW(InvoiceTotals::compute(
                     {invoiceLine("MP1", 999'999'999'999'999, 99'999'999)}, starterCodes(), true),
                 ArithmeticError);
}

TEST(InvoiceTotalsTest, CreditPartsPerGroupThenRounding)
{
    // Same rate as MP1 but no accounts to book on. Its amounts still count in the total and the
    // rounding.
    VatCode withoutAccounts = starterCode("MP1");
    withoutAccounts.id = "X";
    withoutAccounts.baseAccount.reset();
    withoutAccounts.outputVatAccount.reset();
    std::vector<VatCode> codes = starterCodes();
    codes.push_back(withoutAccounts);
    // Shares the accounts of MP1 under another id, to show that parts are kept per code and not
    // merged per account.
    codes.push_back([] {
        VatCode sameAccount = testing::starterCode("MP1");
        sameAccount.id = "MP1B";
        return sameAccount;
    }());

    const auto totals = InvoiceTotals::compute({invoiceLine("MP1", 1000, 80'010),
                                                invoiceLine("MF", 1000, 10'000),
                                                invoiceLine("X", 1000, 5'000),
                                                invoiceLine("MP1B", 1000, 100)},
                                               codes,
                                               true);
    // 80010 + 20003 (20002.5) + 10000 + 5000 + 1250 + 100 + 25 = 116388: rounded +12.
    EXPECT_EQ(totals.rounding, Money{12});
    // Amounts are negated, base before VAT, in the order of the codes and with the rounding last.
    // MF has no VAT part because its VAT is zero. The parts add up to -110'150; the 6'250 missing
    // from the total of 116'400 are the base and VAT of X, which has no accounts.
    const std::vector<InvoiceFamilyPositionPart> expected{
        {3001, Money{-80'010}},
        {2611, Money{-20'003}},
        {3004, Money{-10'000}},
        {3001, Money{-100}},
        {2611, Money{-25}},
        {3740, Money{-12}},
    };
    EXPECT_EQ(totals.creditParts(), expected);

    // A whole-krona total adds no rounding part, a zero group nothing at all.
    const auto even = InvoiceTotals::compute({invoiceLine("MP1", 1000, 10'000),
                                              invoiceLine("MP2", 1000, 500),
                                              invoiceLine("MP2", -1000, 500)},
                                             starterCodes(),
                                             true);
    // 10'000 + 2'500 is exactly 125 kronor. The two MP2 lines cancel, so that group has neither
    // base nor VAT to book.
    EXPECT_EQ(
        even.creditParts(),
        (std::vector<InvoiceFamilyPositionPart>{{3001, Money{-10'000}}, {2611, Money{-2'500}}}));
}

} // namespace
} // namespace varnolt

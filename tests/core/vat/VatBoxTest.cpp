/*
 * Pins the set of VAT return boxes: their numbers, sections, titles, order and JSON form. Most
 * checks walk allVatBoxes and compare the result with a written-out list, so a box that is added,
 * dropped or moved shows up as a difference. The raw value of a box is its number on the return,
 * and that same number is what sorting and JSON coding use.
 */
#include "core/vat/VatBox.h"

#include <algorithm>

#include "core/vat/VatCoding.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

TEST(VatBoxTest, BoxesNumbersAndSections)
{
    std::vector<std::int64_t> numbers;
    for (VatBox box : allVatBoxes)
        numbers.push_back(rawValue(box));
    EXPECT_EQ(numbers,
              (std::vector<std::int64_t>{5,  6,  7,  8,  10, 11, 12, 20, 21, 22, 23, 24, 30, 31, 32,
                                         35, 36, 37, 38, 39, 40, 41, 42, 48, 49, 50, 60, 61, 62}));
    // Compares the enum values themselves, so the list has to stay in rising number order when a
    // box is added.
    EXPECT_TRUE(std::ranges::is_sorted(allVatBoxes));
    // number() gives text of two digits, so box 5 becomes "05", while rawValue() gives the plain
    // integer 5.
    EXPECT_EQ(number(VatBox::sales), "05");
    EXPECT_EQ(number(VatBox::importVat6), "62");

    // Each section holds the boxes listed under it, in order.
    const std::vector<std::vector<std::int64_t>> bySection = {{5, 6, 7, 8},
                                                              {10, 11, 12},
                                                              {20, 21, 22, 23, 24},
                                                              {30, 31, 32},
                                                              {35, 36, 37, 38, 39, 40, 41, 42},
                                                              {48},
                                                              {49},
                                                              {50},
                                                              {60, 61, 62}};
    for (VatBoxSection s : allVatBoxSections) {
        std::vector<std::int64_t> inSection;
        for (VatBox box : allVatBoxes)
            if (section(box) == s)
                inSection.push_back(rawValue(box));
        // The section's raw value is used as an index into bySection. This needs sections numbered
        // from 0 without gaps, in the same order as the rows above; importVat, with raw value 8,
        // picks the ninth row.
        EXPECT_EQ(inSection, bySection[static_cast<std::size_t>(rawValue(s))]) << title(s);
    }
}

TEST(VatBoxTest, FromRawValue)
{
    // Mostly numbers just outside a run of real boxes, such as 9 between 8 and 10, plus zero, a
    // negative and values above 62. A plain range check from 5 to 62 would wrongly let the gaps
    // through.
    for (std::int64_t n : {9, 13, 19, 25, 29, 33, 34, 43, 47, 51, 59, 0, -5, 63, 100})
        EXPECT_EQ(vatBoxFromRawValue(n), std::nullopt) << n;
    EXPECT_EQ(vatBoxFromRawValue(49), VatBox::vatToPay);
    EXPECT_EQ(vatBoxFromRawValue(5), VatBox::sales);
    EXPECT_EQ(vatBoxSectionFromRawValue(8), VatBoxSection::importVat);
    // Nine sections numbered 0 to 8 make 9 the first value past the end.
    EXPECT_EQ(vatBoxSectionFromRawValue(9), std::nullopt);
    EXPECT_EQ(vatBoxSectionFromRawValue(-1), std::nullopt);
}

TEST(VatBoxTest, Properties)
{
    std::vector<std::int64_t> debitNormal, outputVat;
    for (VatBox box : allVatBoxes) {
        if (isDebitNormal(box))
            debitNormal.push_back(rawValue(box));
        if (isOutputVat(box))
            outputVat.push_back(rawValue(box));
    }
    // Box 49 is in neither list, since it is the net amount to pay or get back. Boxes 30 to 32 and
    // 60 to 62 count as output VAT although they arise from purchases and imports.
    EXPECT_EQ(debitNormal, (std::vector<std::int64_t>{20, 21, 22, 23, 24, 48, 50}));
    EXPECT_EQ(outputVat, (std::vector<std::int64_t>{10, 11, 12, 30, 31, 32, 60, 61, 62}));
}

TEST(VatBoxTest, Titles)
{
    EXPECT_EQ(title(VatBox::sales),
              "Momspliktig försäljning som inte ingår i ruta 06, 07 eller 08");
    EXPECT_EQ(title(VatBox::outputVat25), "Utgående moms 25 %");
    // Three boxes share the title for 25 %, so a title alone doesn't identify a box; the section
    // or the number has to go with it.
    EXPECT_EQ(title(VatBox::reverseChargeVat25), title(VatBox::outputVat25));
    EXPECT_EQ(title(VatBox::importVat25), title(VatBox::outputVat25));
    EXPECT_NE(section(VatBox::reverseChargeVat25), section(VatBox::outputVat25));
    EXPECT_EQ(
        title(VatBox::servicesToEu),
        "Försäljning av tjänster till en näringsidkare i ett annat EU-land enligt huvudregeln");
    EXPECT_EQ(title(VatBox::vatToPay), "Moms att betala eller få tillbaka");
    // Walks every box so that one added without a title fails here, and the number tells which.
    for (VatBox box : allVatBoxes)
        EXPECT_FALSE(title(box).empty()) << number(box);

    EXPECT_EQ(title(VatBoxSection::salesVat),
              "B. Utgående moms på försäljning eller uttag i ruta 05\u201308");
    EXPECT_EQ(title(VatBoxSection::reverseChargeVat),
              "D. Utgående moms på inköp i ruta 20\u201324");
    EXPECT_EQ(title(VatBoxSection::importVat), "I. Utgående moms på import i ruta 50");
}

TEST(VatBoxTest, CodedAsNumber)
{
    EXPECT_EQ(toJson(VatBox::outputVat25), Json(10));
    EXPECT_EQ(fromJson<VatBox>(Json(62)), VatBox::importVat6);
    // No box has number 9, so decoding throws instead of producing an enum value without a name.
    EXPECT_THROW((void)fromJson<VatBox>(Json(9)), DecodingError);
    // The right digits in a JSON string are still refused: the coded form is a number and nothing
    // else.
    EXPECT_THROW((void)fromJson<VatBox>(Json("10")), DecodingError);
}

TEST(VatBoxTest, SortsByNumber)
{
    std::vector<VatBox> boxes{VatBox::importVat6, VatBox::sales, VatBox::inputVat};
    std::ranges::sort(boxes);
    EXPECT_EQ(boxes, (std::vector<VatBox>{VatBox::sales, VatBox::inputVat, VatBox::importVat6}));
}

} // namespace
} // namespace varnolt

/*
 * Checks the Swedish status text and the original that Corrections answers for a voucher, given
 * the list it was built from. A label can come from the voucher's own status and
 * reversesVoucherId, or from another listed voucher that points at it, so each test builds its
 * vouchers first and the index last.
 */
#include "features/Vouchers/Corrections.h"

#include <gtest/gtest.h>

namespace varnolt {
namespace {

Voucher posted(std::int64_t number, std::optional<Uuid> reverses = std::nullopt)
{
    Voucher voucher;
    voucher.id = Uuid::random();
    voucher.number = number;
    voucher.status = VoucherStatus::posted;
    voucher.reversesVoucherId = reverses;
    return voucher;
}

TEST(CorrectionsTest, StatusNamesWhatReversesWhat)
{
    const Voucher corrected = posted(12);
    const Voucher correction = posted(15, corrected.id);
    const Voucher plain = posted(3);
    // The random id matches no voucher in the list, which the index reports as a reversal from an
    // earlier year; original() then has nothing to return.
    const Voucher ofEarlierYear = posted(16, Uuid::random());
    Voucher draft;
    draft.id = Uuid::random();
    draft.reversesVoucherId = Uuid::random(); // a draft reads "Utkast" whatever it refers to
    Voucher numberless = posted(0, corrected.id);
    numberless.number.reset();

    const Corrections index({corrected, correction, plain, ofEarlierYear, draft});
    EXPECT_EQ(index.status(corrected), "Rättad av A15");
    EXPECT_EQ(index.status(correction), "Rättelse av A12");
    EXPECT_EQ(index.status(plain), "Bokförd");
    EXPECT_EQ(index.status(ofEarlierYear), "Rättelse av tidigare år");
    EXPECT_EQ(index.status(draft), "Utkast");
    // Not listed, answered from its own fields and the maps.
    EXPECT_EQ(index.status(numberless), "Rättelse av A12");
    EXPECT_EQ(index.original(correction)->id, corrected.id);
    EXPECT_FALSE(index.original(plain));
    EXPECT_FALSE(index.original(ofEarlierYear));
}

TEST(CorrectionsTest, ReversalWithoutNumberLeavesTheNameEmpty)
{
    const Voucher corrected = posted(1);
    Voucher reversing = posted(0, corrected.id);
    reversing.number.reset();
    const Corrections index({corrected, reversing});
    EXPECT_EQ(index.status(corrected), "Rättad av ");

    // With nothing listed, the label rests on the voucher's own fields, and a reference to another
    // voucher cannot be looked up.
    const Corrections empty(std::vector<Voucher>{});
    EXPECT_EQ(empty.status(posted(4)), "Bokförd");
    EXPECT_EQ(empty.status(posted(5, Uuid::random())), "Rättelse av tidigare år");
}

} // namespace
} // namespace varnolt

/*
 * Runs the voucher actions against a real company database: correcting a posted voucher and
 * linking documents to a draft. A correction posts a reversal and, on request, hands back a new
 * draft with the original's lines, while Corrections works out from the year's vouchers which one
 * reversed which. Each test therefore reads vouchers back from the database after an action
 * instead of relying on the objects it passed in.
 */
#include "features/Vouchers/VoucherActions.h"

#include <gtest/gtest.h>

#include "core/books/BookkeepingError.h"
#include "features/Vouchers/Corrections.h"
#include "features/Vouchers/EditorError.h"
#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;

class VoucherActionsTest : public ::testing::Test
{
protected:
    CompanyFixture company;

    // Rereads the voucher as the database holds it now. The result is dereferenced unchecked, so
    // the voucher must already have been saved or posted.
    VoucherDetail stored(const Voucher& voucher) const
    {
        return *company.database.observeVoucher(voucher.id).current();
    }

    Attachment importFile(const std::string& name, std::string_view bytes) const
    {
        testing::writeFile(company.folder / name, bytes);
        return company.database.importAttachment(company.folder / name).attachment;
    }
};

TEST_F(VoucherActionsTest, CorrectingBothWays)
{
    auto original = company.draft(
        day("2025-02-01"), {{6110, Money::kronor(400), "pennor"}, {1930, Money::kronor(-400)}});
    original.attachments = {importFile("kvitto.pdf", "%PDF kvitto")};
    const Voucher posted = company.database.post(original);
    // The two postings take A1 and A2, so the reversals below become A3 for this one and A4 for
    // the first.
    const Voucher other =
        company.post(day("2025-02-02"), {{6110, Money::kronor(5)}, {1930, Money::kronor(-5)}});

    // Only reverse: nothing prepared, the voucher reads "Rättad av A3".
    EXPECT_FALSE(VoucherActions::correct(company.database, stored(other), false));

    // Moves the clock past the original's February date, so that a draft date taken from today can
    // be told from one copied from the original.
    company.clock.set(testing::utc("2025-04-02 10:00:00"));
    const auto draft = VoucherActions::correct(company.database, stored(posted), true);
    ASSERT_TRUE(draft);
    EXPECT_NE(draft->voucher.id, posted.id);
    EXPECT_EQ(draft->voucher.date, day("2025-04-02"));
    EXPECT_EQ(draft->voucher.createdAt, company.clock.now());
    EXPECT_EQ(draft->voucher.text, posted.text);
    EXPECT_EQ(draft->voucher.counterparty, posted.counterparty);
    EXPECT_EQ(draft->voucher.series, posted.series);
    // A draft has no number until it is posted, and it does not count as the reversal; that is a
    // separate voucher, already posted.
    EXPECT_FALSE(draft->voucher.number);
    EXPECT_FALSE(draft->voucher.reversesVoucherId);
    EXPECT_TRUE(draft->attachments.empty());
    ASSERT_EQ(draft->lines.size(), 2u);
    EXPECT_EQ(draft->lines[0].amount, Money::kronor(400));
    EXPECT_EQ(draft->lines[0].note, "pennor");
    EXPECT_EQ(draft->lines[0].voucherId, draft->voucher.id);
    EXPECT_NE(draft->lines[0].id, original.lines[0].id);

    const auto vouchers = company.database.observeVouchers(company.year.id).current();
    const Corrections index(vouchers);
    EXPECT_EQ(index.status(stored(posted).voucher), "Rättad av A4");
    EXPECT_EQ(index.status(stored(other).voucher), "Rättad av A3");
    // The caller passes in whether the voucher is already reversed. A reversal itself cannot be
    // corrected even when that flag is false, as the second check shows.
    EXPECT_FALSE(VoucherActions::canCorrect(posted, index.reversedBy.contains(posted.id)));
    const auto& correction = index.reversedBy.at(posted.id);
    EXPECT_FALSE(VoucherActions::canCorrect(correction, false));

    // A second correction is refused and prepares nothing.
    try {
        VoucherActions::correct(company.database, stored(posted), true);
        FAIL() << "a corrected voucher was corrected again";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Verifikationen är redan rättad.");
    }
}

TEST_F(VoucherActionsTest, LinkingStopsAtTheFirstRefusalAndNeverMovesAnotherVouchersDocument)
{
    auto draft = company.draft(day("2025-02-01"), {{6110, Money::kronor(1)}});
    company.database.saveDraft(draft);
    auto otherDraft = company.draft(day("2025-02-02"), {{6110, Money::kronor(1)}});
    const Attachment ofOther = importFile("annat.pdf", "%PDF annat");
    otherDraft.attachments = {ofOther};
    company.database.saveDraft(otherDraft);
    const Attachment fresh = importFile("ny.pdf", "%PDF ny");
    const Attachment later = importFile("sen.pdf", "%PDF sen");

    try {
        // The refused document sits in the middle on purpose: the one before it shows what is
        // kept, the one after it that the loop stopped.
        VoucherActions::link(company.database, {fresh, ofOther, later}, draft.voucher.id);
        FAIL() << "a document of another draft was moved";
    } catch (const EditorError& e) {
        EXPECT_STREQ(e.what(), "Underlaget hör redan till ett annat utkast.");
    }
    EXPECT_EQ(stored(draft.voucher).attachments.size(), 1u); // the first link stays
    EXPECT_EQ(stored(otherDraft.voucher).attachments.size(), 1u);
    // Still without a voucher, so it was never reached.
    EXPECT_EQ(company.database.attachment(later.id)->voucherId, std::nullopt);
}

} // namespace
} // namespace varnolt

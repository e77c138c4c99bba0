/*
 * Checks how an edited copy of a company record relates to the stored record it came from. Each
 * test builds a draft from a record, changes the copy through draft(), and then reverts it, saves
 * it, or hands it a newer record through receive(). Saving and receiving are two halves of one
 * round trip: the record is written, read back from the database and passed to receive(), after
 * which the draft reports no changes.
 */
#include "features/Settings/CompanyDraft.h"

#include <gtest/gtest.h>

#include "core/books/BookkeepingError.h"
#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;

TEST(CompanyDraftTest, ChangesFollowTheCopyAndRevertRestoresTheStoredRecord)
{
    CompanyDraft draft(testing::exampleCompany());
    EXPECT_FALSE(draft.hasChanges());
    // The original text is kept so that it can be put back exactly. The flag compares values, so
    // it goes out again when the copy equals the stored record, however many edits lie between.
    const std::string name = draft.draft().name;
    draft.draft().name += "x";
    EXPECT_TRUE(draft.hasChanges());
    draft.draft().name = name;
    EXPECT_FALSE(draft.hasChanges()) << "editing back to the stored value";

    draft.draft().city = "Luleå";
    draft.revert();
    EXPECT_FALSE(draft.hasChanges());
    EXPECT_EQ(draft.draft(), draft.stored());
}

TEST(CompanyDraftTest, SavedCopyComesBackAsTheStoredRecord)
{
    CompanyFixture fixture;
    CompanyDraft draft(fixture.company);
    draft.draft().name = "Nytt Namn AB";
    draft.draft().vatNumber.reset();
    draft.save(fixture.database);

    const auto stored = fixture.database.observeCompany().current();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Nytt Namn AB");
    EXPECT_EQ(stored->vatNumber, std::nullopt) << "VAT switch off stores no number";
    // True because the record differs from the one the draft started from. The same record handed
    // in again gives false, as the test of a record stored elsewhere shows.
    EXPECT_TRUE(draft.receive(*stored));
    EXPECT_FALSE(draft.hasChanges());
}

TEST(CompanyDraftTest, RefusedSaveKeepsTheEdits)
{
    CompanyFixture fixture;
    CompanyDraft draft(fixture.company);
    // A change the database has no objection to, sent along with the refused one. The checks at
    // the end show that the record is refused as a whole: the city isn't stored either, while the
    // copy keeps it.
    draft.draft().city = "Kiruna";
    draft.draft().legalForm = LegalForm::soleProprietorship;
    try {
        draft.save(fixture.database);
        FAIL() << "a changed legal form is refused";
    } catch (const BookkeepingError& error) {
        EXPECT_STREQ(error.what(),
                     "Företagsformen kan inte ändras efter att bokföringen har startat. Lägg till "
                     "ett nytt företag i stället.");
    }
    EXPECT_EQ(draft.draft().city, "Kiruna");
    EXPECT_TRUE(draft.hasChanges());
    EXPECT_EQ(fixture.database.observeCompany().current(), fixture.company);
}

// Another program's save comes into the copy, and what the user typed stays: a field he changed
// keeps his text, every other field shows the new record.
TEST(CompanyDraftTest, RecordStoredElsewhereFillsTheCopyAndKeepsWhatWasTyped)
{
    CompanyFixture fixture;
    CompanyDraft draft(fixture.company);
    draft.draft().phone = "070-1";
    draft.draft().city = "Kiruna";
    EXPECT_FALSE(draft.receive(fixture.company));
    EXPECT_EQ(draft.draft().phone, "070-1");

    Company elsewhere = fixture.company;
    elsewhere.email = "ny@exempel.se";
    // The three fields cover the cases of the merge. Email is changed only elsewhere and is taken
    // over, phone is changed only in the copy and stays, and city is changed on both sides, where
    // the typed Kiruna wins over Luleå.
    elsewhere.city = "Luleå";
    fixture.reopen().save(elsewhere);
    EXPECT_TRUE(draft.receive(*fixture.database.observeCompany().current()));
    EXPECT_EQ(draft.stored(), elsewhere);
    EXPECT_EQ(draft.draft().email, "ny@exempel.se");
    EXPECT_EQ(draft.draft().phone, "070-1");
    EXPECT_EQ(draft.draft().city, "Kiruna") << "typed over what another program stored";
    EXPECT_TRUE(draft.hasChanges());

    // Without edits the copy is the record.
    draft.revert();
    Company later = elsewhere;
    later.bankgiro = "5555-1234";
    EXPECT_TRUE(draft.receive(later));
    EXPECT_EQ(draft.draft(), later);
    EXPECT_FALSE(draft.hasChanges());
}

} // namespace
} // namespace varnolt

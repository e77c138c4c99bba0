/*
 * Tests the journal's search, selection and editability on vouchers stored through a company
 * fixture. The journal is built from a fiscal year alone and gets its vouchers as a snapshot
 * through setVouchers, so a later change in the database reaches it only by another call. The
 * tests then drive it with setQuery and select and compare what it lets through.
 */
#include "features/Vouchers/VoucherJournal.h"

#include <gtest/gtest.h>

#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;

std::vector<std::string> texts(const std::vector<VoucherDetail>& vouchers)
{
    std::vector<std::string> result;
    for (const auto& v : vouchers)
        result.push_back(v.voucher.text);
    return result;
}

// Overload for a list of pointers. They are dereferenced unchecked, so none may be null.
std::vector<std::string> texts(const std::vector<const VoucherDetail*>& vouchers)
{
    std::vector<std::string> result;
    for (const auto* v : vouchers)
        result.push_back(v->voucher.text);
    return result;
}

TEST(VoucherJournalTest, SearchFoldsCaseAndMarksInTextCounterpartyAndReference)
{
    CompanyFixture company;
    const std::vector<testing::Line> lines{{6110, Money::kronor(10)}, {1930, Money::kronor(-10)}};
    // Twelve posted vouchers take the numbers past nine, so "a1" has to find A10 to A12 as well as
    // A1, yet leave out A2 to A9.
    for (int i = 1; i <= 12; ++i)
        company.post(
            day("2025-01-10"), lines, i == 2 ? "Förutbetalda hyror" : "Rad " + std::to_string(i));
    auto draft = company.draft(day("2025-02-01"), lines, "Utkast till kaffe");
    draft.voucher.counterparty = "Café Åkesson";
    company.database.saveDraft(draft);

    VoucherJournal journal(company.year);
    journal.setVouchers(company.database.observeVouchers(company.year.id).current());
    // 12 posted and 1 draft. The blank query below expects this same list, so it would pass on an
    // empty journal without this check.
    ASSERT_EQ(journal.vouchers().size(), 13u);

    struct Case
    {
        const char* query;
        std::vector<std::string> expected;
    } cases[] = {
        {"forutbetalda", {"Förutbetalda hyror"}},
        {"CAFE akesson", {"Utkast till kaffe"}},
        {" \t ", texts(journal.vouchers())},
        // A reference in lower case finds A1, A10, A11, A12 (and nothing by amount or date).
        {"a1", {"Rad 1", "Rad 10", "Rad 11", "Rad 12"}},
        {"2025-01-10", {}},
        {"Utkast", {"Utkast till kaffe"}}, // the text, not the status
        {"FÖRUTBETALDA HYROR", {"Förutbetalda hyror"}},
        // Within one part only: the end of the text and the start of the counterparty are no
        // match together.
        {"kaffecafe", {}},
        {"kaffe\x1f"
         "cafe",
         {}},
    };

    // One journal serves all cases, so each query must replace the last: "Utkast" finds its draft
    // right after a date that found nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        journal.setQuery(c.query);
        EXPECT_EQ(texts(journal.filtered()), c.expected);
    }
}

TEST(VoucherJournalTest, SelectionSurvivesSearchAndDeletionAndOnlyDraftsAreEditable)
{
    CompanyFixture company;
    const auto posted =
        company.post(day("2025-01-10"), {{6110, Money::kronor(10)}, {1930, Money::kronor(-10)}});
    auto draft = company.draft(day("2025-02-01"), {{6110, Money::kronor(10)}}, "Utkast");
    company.database.saveDraft(draft);

    VoucherJournal journal(company.year);
    journal.setVouchers(company.database.observeVouchers(company.year.id).current());
    journal.select(draft.voucher.id);
    journal.setQuery("ingen träff");
    EXPECT_TRUE(journal.filtered().empty());
    // Not shown while the search leaves it out; selected again once the search lets it in.
    EXPECT_FALSE(journal.selected());
    // The id is kept even while selected() has no voucher to give for it.
    EXPECT_EQ(journal.selection(), draft.voucher.id);
    journal.setQuery("Utkast");
    ASSERT_TRUE(journal.selected());
    EXPECT_EQ(journal.selected()->voucher.id, draft.voucher.id);
    EXPECT_TRUE(journal.editable(draft.voucher.id));
    EXPECT_FALSE(journal.editable(posted.id));
    EXPECT_FALSE(journal.editable(Uuid::random()));

    company.database.deleteDraft(draft.voucher.id);
    // The query is still "Utkast", which let the draft through before, so selected() is now empty
    // because of the deletion.
    journal.setVouchers(company.database.observeVouchers(company.year.id).current());
    EXPECT_EQ(journal.selection(), draft.voucher.id);
    EXPECT_FALSE(journal.selected());
    EXPECT_EQ(referenceOrDraft(draft.voucher), "Utkast");
    EXPECT_EQ(referenceOrDraft(posted), "A1");
}

} // namespace
} // namespace varnolt

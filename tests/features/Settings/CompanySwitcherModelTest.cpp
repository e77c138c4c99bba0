/*
 * Checks how the list of companies in the library becomes the rows of the company switcher, and
 * when another company may be added. Both functions under test take the library's entries and the
 * id of the active company and return plain values, so no files or widgets are needed. An entry
 * without a name gets a title from its condition, and its explanation is passed on to the row.
 */
#include "features/Settings/CompanySwitcherModel.h"

#include <gtest/gtest.h>

namespace varnolt {
namespace {

using Entry = CompanyLibrary::Entry;
using Row = CompanySwitcherModel::Row;

TEST(CompanySwitcherModelTest, RowsKeepTheLibraryOrderAndMarkTheOpenCompany)
{
    using Condition = Entry::Condition;
    // A and B carry names and keep them, and the empty number of B becomes no number at all. C has
    // no name and the default condition, which makes it a company whose setup was not finished.
    const std::vector<Entry> entries{
        // Shown in its Swedish form however it was typed.
        {"A", "Alfa AB", "556677 8899"},
        {"B", "Beta", ""},
        {"C", std::nullopt, std::nullopt},
        {"D", std::nullopt, std::nullopt, Condition::damaged, "Företagets databas är skadad."},
        {"E",
         std::nullopt,
         std::nullopt,
         Condition::unreadableNow,
         "Bokföringen kunde inte läsas just nu."},
        {"F", std::nullopt, std::nullopt, Condition::unreadable, "Ditt konto saknar behörighet."},
        {"G", std::nullopt, std::nullopt, Condition::beingChecked, "Bokföringen kontrolleras."},
        {"H", std::nullopt, std::nullopt, Condition::damaged, "Företagets databas är skadad."},
        {"I", std::nullopt, std::nullopt, Condition::severalNames, "Filen har fler än ett namn."},
        {"J", std::nullopt, std::nullopt, Condition::otherCompany, "Ett annat företags bokföring."},
    };
    // Named by what became of them, numbered, never by their folders' ids.
    const std::vector<Row> expected{
        {"A", "Alfa AB", "556677-8899", false},
        {"B", "Beta", std::nullopt, false},
        {"C", "Nytt företag (inte klart)", std::nullopt, true},
        {"D", "Skadat företag 1", std::nullopt, false, "Företagets databas är skadad."},
        {"E",
         "Företag som inte kunde läsas just nu",
         std::nullopt,
         false,
         "Bokföringen kunde inte läsas just nu."},
        {"F", "Företag som inte kan läsas", std::nullopt, false, "Ditt konto saknar behörighet."},
        {"G", "Företag som kontrolleras", std::nullopt, false, "Bokföringen kontrolleras."},
        {"H", "Skadat företag 2", std::nullopt, false, "Företagets databas är skadad."},
        {"I",
         "Företag vars fil har flera namn",
         std::nullopt,
         false,
         "Filen har fler än ett namn."},
        {"J", "Annat företags bokföring", std::nullopt, false, "Ett annat företags bokföring."},
    };
    // Only damaged companies occur twice here, as D and H. They are numbered 1 and 2 in list order
    // although other rows stand between them, while a title that occurs once gets no number. C is
    // marked open even though it is unfinished.
    EXPECT_EQ(CompanySwitcherModel::rows(entries, "C"), expected);

    // A saved active company that was refused is not marked open.
    for (const auto& row : CompanySwitcherModel::rows(entries, "D")) {
        SCOPED_TRACE(row.id);
        EXPECT_FALSE(row.isOpen);
    }
}

// The active company must be in the list and be set up. A has a name but no organization number
// and still counts as set up, while C lacks the name and doesn't. An active id that isn't listed
// gives false, as does an empty list.
TEST(CompanySwitcherModelTest, AddingNeedsTheOpenCompanySetUp)
{
    const std::vector<Entry> entries{{"A", "Alfa AB", std::nullopt},
                                     {"C", std::nullopt, std::nullopt}};

    const struct
    {
        const char* name;
        std::vector<Entry> entries;
        std::string activeId;
        bool expected;
    } cases[] = {
        {"open company set up", entries, "A", true},
        {"open company unfinished", entries, "C", false},
        {"open company not listed", entries, "X", false},
        {"empty list", {}, "A", false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CompanySwitcherModel::canAddCompany(c.entries, c.activeId), c.expected);
    }
}

} // namespace
} // namespace varnolt

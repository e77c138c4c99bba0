/*
 * Checks how a search text selects accounts from a chart, how a number becomes a name, and how an
 * account field and its picker work together. The first two tests call free functions on fixed
 * lists, while the third drives real widgets with simulated keys. There a choice made in the
 * picker is read back from the field, and the picker is then opened again to see what it starts
 * with.
 */
#include "ui/AccountPicker.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include "ui/AccountField.h"
#include "ui/AccountName.h"

namespace varnolt {
namespace {

// Not sorted by number: 1790 stands after 1930, so the expected lists also show that chart order
// is kept.
const std::vector<Account> chart{
    {1910, "Kassa", true},
    {1920, "PlusGiro", true},
    {1930, "Företagskonto", true},
    {1790, "Förutbetalda kostnader", true},
    {3019, "Försäljning 19", true},
    {6110, "Kontorsmateriel", false},
};

std::vector<std::int64_t> numbers(const std::vector<Account>& accounts)
{
    std::vector<std::int64_t> result;
    for (const auto& a : accounts)
        result.push_back(a.number);
    return result;
}

TEST(AccountPickerTest, MatchesNumberPrefixesAndFoldedNames)
{
    struct Case
    {
        const char* query;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {"", {1910, 1920, 1930, 1790, 3019, 6110}},
        {" 19\t", {1910, 1920, 1930, 3019}}, // a prefix, and a name holding it, in chart order
        {"forutbetalda", {1790}},
        {"FÖRETAGS", {1930}},
        {"kassa", {1910}},
        {"xyz", {}},
        {"8", {}}, // a number must start with the text
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(numbers(accountMatches(chart, c.query)), c.expected);
    }
}

TEST(AccountPickerTest, NameOfANumber)
{
    // With a number listed twice, the earlier entry gives the name.
    const std::vector<Account> twice{{1930, "Först", true}, {1930, "Sedan", true}};
    EXPECT_EQ(name(chart, std::nullopt), "");
    EXPECT_EQ(name(twice, 1930), "Först");
    EXPECT_EQ(name(chart, 9999), "Okänt konto");
    EXPECT_EQ(name(chart, 6110), "Kontorsmateriel"); // inactive still named
}

TEST(AccountPickerTest, FieldTypesAnyNumberAndPicksFromActiveAccounts)
{
    AccountField field(chart);
    QSignalSpy changed(&field, &AccountField::numberChanged);
    QTest::keyClicks(field.numberField(), QStringLiteral("99999"));
    EXPECT_EQ(field.number(), 99999);
    QTest::keyClick(field.numberField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field.numberField(), Qt::Key_Backspace);
    EXPECT_FALSE(field.number()); // an emptied field means no account

    AccountPicker* picker = field.openPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->size(), QSize(420, 360));
    EXPECT_EQ(numbers(picker->matches()),
              (std::vector<std::int64_t>{1910, 1920, 1930, 1790, 3019}));
    QTest::keyClicks(picker->searchField(), QStringLiteral("xyz"));
    QTest::keyClick(picker->searchField(), Qt::Key_Return); // nothing matches: stays open
    EXPECT_TRUE(field.picker());
    EXPECT_FALSE(field.number());
    // Företagskonto holds "konto" but not "kontor", so no active account fits.
    picker->searchField()->setText(QStringLiteral("kontor")); // the inactive 6110 is not listed
    EXPECT_TRUE(picker->matches().empty());
    // Four active accounts match "19"; Return takes the first in chart order, 1910.
    picker->searchField()->setText(QStringLiteral("19"));
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    EXPECT_EQ(field.number(), 1910);
    EXPECT_EQ(field.numberField()->text(), QStringLiteral("1910"));
    QCoreApplication::processEvents();

    // Reopening starts with an empty search.
    AccountPicker* again = field.openPicker();
    EXPECT_TRUE(again->searchField()->text().isEmpty());
    EXPECT_EQ(again->matches().size(), 5u);
    again->close();
    // A lower bound, so the test does not fix how many signals the single keystrokes give.
    EXPECT_GE(changed.count(), 2);
}

} // namespace
} // namespace varnolt

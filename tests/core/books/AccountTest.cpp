/*
 * Checks the account type, the sorting of account numbers into eight kinds and the two built-in
 * charts of accounts. The kind is derived from the number alone, while validity is a separate
 * question, so numbers outside the valid range still get a kind. The chart tests pin sizes, first
 * and last entries and selected names, then walk both lists together to show that they can be
 * combined without a clash. The last test covers the JSON form.
 */
#include "core/books/Account.h"

#include <set>

#include "core/foundation/Coding.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

// Both ends of the range 1000 to 8999 belong to it; each is tested together with its nearest
// invalid neighbour.
TEST(AccountTest, ValidNumbersAreTheBASRange)
{
    EXPECT_FALSE(Account::isValidNumber(999));
    EXPECT_TRUE(Account::isValidNumber(1000));
    EXPECT_TRUE(Account::isValidNumber(8999));
    EXPECT_FALSE(Account::isValidNumber(9000));
    EXPECT_FALSE(Account::isValidNumber(-1500));
}

TEST(AccountTest, KindIsTheThousandsDigitWithEverythingElseInClassEight)
{
    struct Case
    {
        std::int64_t number;
        AccountKind kind;
    };

    // The kind is total: it never fails, and whatever has no class of its own from 1 to 7 lands in
    // class eight. 12000 shows that the whole quotient counts and not the first digit, since 12000
    // ÷ 1000 is 12 and not 1.
    const Case cases[] = {
        {1930, AccountKind::asset},
        {2650, AccountKind::equityAndLiability},
        {3001, AccountKind::revenue},
        {4010, AccountKind::goods},
        {5010, AccountKind::otherExternalCosts},
        {6110, AccountKind::otherExternalCosts2},
        {7832, AccountKind::staffAndDepreciation},
        {8999, AccountKind::financialAndResult},
        {9999, AccountKind::financialAndResult},
        {999, AccountKind::financialAndResult},
        {0, AccountKind::financialAndResult},
        {-1500, AccountKind::financialAndResult},
        {12000, AccountKind::financialAndResult},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(accountKind(c.number), c.kind);
        // The outer parentheses keep the commas inside the braces from being read as macro
        // arguments.
        EXPECT_EQ((Account{c.number, "x", true}.kind()), c.kind);
    }
}

TEST(AccountTest, KindRawValuesTitlesAndBalanceSheet)
{
    EXPECT_FALSE(accountKindFromRawValue(0));
    EXPECT_FALSE(accountKindFromRawValue(9));
    // Raw values run from 1 to 8 in the order of allAccountKinds, so value 1 sits at index 0. Only
    // the first two kinds belong to the balance sheet. Reordering the list or renumbering the
    // kinds breaks this loop.
    for (std::int64_t value = 1; value <= 8; ++value) {
        const auto kind = accountKindFromRawValue(value);
        ASSERT_TRUE(kind);
        EXPECT_EQ(rawValue(*kind), value);
        EXPECT_EQ(allAccountKinds[static_cast<std::size_t>(value - 1)], *kind);
        EXPECT_EQ(isBalanceSheet(*kind), value <= 2);
    }
    EXPECT_EQ(title(AccountKind::asset), "Tillgångar");
    EXPECT_EQ(title(AccountKind::equityAndLiability), "Eget kapital och skulder");
    EXPECT_EQ(title(AccountKind::revenue), "Rörelsens inkomster");
    EXPECT_EQ(title(AccountKind::goods), "Varor, material och tjänster");
    EXPECT_EQ(title(AccountKind::otherExternalCosts), "Övriga externa kostnader");
    // Two kinds share this title, so a title cannot be used to find its kind.
    EXPECT_EQ(title(AccountKind::otherExternalCosts2), "Övriga externa kostnader");
    EXPECT_EQ(title(AccountKind::staffAndDepreciation), "Personal och avskrivningar");
    EXPECT_EQ(title(AccountKind::financialAndResult), "Finansiella poster och resultat");
}

TEST(AccountTest, TitleEqualityAndIdentity)
{
    const Account result{2019, "Årets resultat", true};
    EXPECT_EQ(result.title(), "2019 Årets resultat");
    const Account closed{2019, "Årets resultat", false};
    EXPECT_NE(result, closed);
    // The identity ignores whether the account is active, while equality and the hash take it into
    // account. Closing an account therefore gives a different value with the same id.
    EXPECT_EQ(result.id(), closed.id());
    EXPECT_NE(std::hash<Account>{}(result), std::hash<Account>{}(closed));
}

TEST(AccountTest, StarterChartHoldsTheNewCompanyAccounts)
{
    const auto& starter = BASChart::starter();
    ASSERT_EQ(starter.size(), 105u);
    EXPECT_EQ(starter.front().number, 1220);
    EXPECT_EQ(starter.back(), (Account{8999, "Årets resultat", true}));
    // Slot 0 stays unused so that the raw value can serve directly as index. The range from
    // perClass + 1 up to, but not including, perClass + 9 then copies classes 1 to 8. The counts
    // add up to the 105 accounts asserted above, so an added account must change both places.
    int perClass[9] = {};
    for (const auto& account : starter)
        ++perClass[rawValue(account.kind())];
    EXPECT_EQ((std::vector<int>(perClass + 1, perClass + 9)),
              (std::vector<int>{15, 26, 15, 9, 15, 18, 1, 6}));
    // Names byte for byte, with an ordinary blank before "%".
    EXPECT_EQ(starter[25].title(), "2611 Utgående moms på försäljning inom Sverige, 25 %");
    EXPECT_EQ(starter[2].name, "Bilar och transportmedel (ej för produktion)");
}

TEST(AccountTest, LimitedCompanyChartAddsThirteenAccounts)
{
    // These accounts start at 2081, inside the range of the starter chart, so appending one list
    // to the other does not give an ascending chart.
    const auto& limited = BASChart::limitedCompany();
    ASSERT_EQ(limited.size(), 13u);
    EXPECT_EQ(limited.front(), (Account{2081, "Aktiekapital", true}));
    EXPECT_EQ(limited.back(), (Account{8910, "Skatt som belastar årets resultat", true}));
}

TEST(AccountTest, ChartsAreAscendingActiveAndDisjoint)
{
    std::set<std::int64_t> numbers;
    // The lists are visited through pointers, which avoids copying them. The set of numbers is
    // shared by both rounds, while the ascending order is checked within each list only.
    for (const auto* list : {&BASChart::starter(), &BASChart::limitedCompany()}) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            const auto& account = (*list)[i];
            EXPECT_TRUE(account.isActive) << account.number;
            EXPECT_TRUE(Account::isValidNumber(account.number)) << account.number;
            EXPECT_FALSE(account.name.empty()) << account.number;
            if (i > 0) {
                EXPECT_LT((*list)[i - 1].number, account.number);
            }
            // insert() reports false for a number already seen, which catches a duplicate within a
            // list as well as one between the two.
            EXPECT_TRUE(numbers.insert(account.number).second) << account.number;
        }
    }
    EXPECT_EQ(numbers.size(), 118u);
}

TEST(AccountTest, CodedFormRoundTrips)
{
    const Account account{6110, "Kontorsmateriel", false};
    const Json json = toJson(account);
    EXPECT_EQ(json, Json::parse(R"({"number":6110,"name":"Kontorsmateriel","isActive":false})"));
    // Reading back must restore even the inactive state. When isActive is absent, decoding throws
    // and does not assume a default.
    EXPECT_EQ(fromJson<Account>(json), account);
    EXPECT_THROW(fromJsonText<Account>(R"({"number":6110,"name":"Kontorsmateriel"})"),
                 DecodingError);
}

} // namespace
} // namespace varnolt

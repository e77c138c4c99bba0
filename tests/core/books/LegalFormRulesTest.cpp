/*
 * Pins down how bookkeeping rules differ between a sole proprietorship and a limited company:
 * accepted fiscal years, the years before and after, how the result is booked and how closing
 * balances become opening balances. The tests share two rule objects fetched through rules(). Most
 * table tests name the rule object in the row, so one loop covers both forms.
 */
#include "core/books/LegalFormRules.h"

#include "core/books/BookkeepingError.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::ThrowsCase;
using E = BookkeepingError;

// PreviousYear relies on the closed status and the random id: a derived year must be open and have
// an id of its own.
FiscalYear closedYear(std::string_view start, std::string_view end)
{
    return FiscalYear{Uuid::random(), day(start), day(end), FiscalYearStatus::closed};
}

// Also used by address: tables store &sole or &limited, and a later call to rules() must return
// the same object.
const LegalFormRules& sole = rules(LegalForm::soleProprietorship);
const LegalFormRules& limited = rules(LegalForm::limitedCompany);

TEST(LegalFormRulesTest, RulesComeFromTheLegalForm)
{
    EXPECT_NE(dynamic_cast<const SoleProprietorshipRules*>(&sole), nullptr);
    EXPECT_NE(dynamic_cast<const LimitedCompanyRules*>(&limited), nullptr);
    EXPECT_EQ(&rules(LegalForm::limitedCompany), &limited);
    EXPECT_EQ(sole.taxForm(), TaxForm::ne);
    EXPECT_EQ(limited.taxForm(), TaxForm::ink2);
    EXPECT_EQ(title(TaxForm::ne), "NE-bilaga");
    EXPECT_EQ(title(TaxForm::ink2), "INK2");
    EXPECT_EQ(toStoredText(TaxForm::ink2), "ink2");
    // Stored text is matched exactly, so the title INK2 must not parse as the stored ink2.
    EXPECT_FALSE(fromStoredText<TaxForm>("INK2"));
}

TEST(LegalFormRulesTest, EquityAccounts)
{
    // Compared by position. The second number takes the result in ResultLines, and the third is
    // where CarryOver collects merged equity.
    EXPECT_EQ(sole.equityAccounts(), (EquityAccounts{2010, 2019, 2010, 2013, 2018}));
    EXPECT_EQ(limited.equityAccounts(),
              (EquityAccounts{2081, 2099, 2091, std::nullopt, std::nullopt}));
}

TEST(LegalFormRulesTest, FiscalYearCheck)
{
    struct Case
    {
        const LegalFormRules* rules;
        const char* start;
        const char* end;
        std::optional<BookkeepingErrorCase> error;
    };

    // A sole proprietorship may start late but must end on 31 December of the same year. A limited
    // company may start on any day, must end on the last day of a month and may run 18 months:
    // from 2024-07-01, 2025-12-31 passes and 2026-01-31 is refused. 2024-02-28 is refused because
    // that February has 29 days.
    const Case cases[] = {
        {&sole, "2024-01-01", "2024-12-31", std::nullopt},
        {&sole, "2024-03-15", "2024-12-31", std::nullopt},
        {&sole, "2023-07-01", "2024-06-30", E::NotCalendarYear{}},
        {&sole, "2024-01-01", "2024-12-30", E::NotCalendarYear{}},
        {&sole, "2023-12-01", "2024-12-31", E::NotCalendarYear{}},
        {&limited, "2024-01-01", "2024-12-31", std::nullopt},
        {&limited, "2024-07-01", "2025-12-31", std::nullopt},
        {&limited, "2024-03-15", "2025-08-31", std::nullopt},
        {&limited, "2024-05-01", "2024-05-31", std::nullopt},
        {&limited, "2024-02-29", "2025-02-28", std::nullopt},
        {&limited, "2024-07-01", "2026-01-31", E::InvalidFiscalYear{}},
        {&limited, "2024-01-01", "2024-12-30", E::InvalidFiscalYear{}},
        {&limited, "2024-12-31", "2024-11-30", E::InvalidFiscalYear{}},
        {&limited, "2024-05-31", "2024-05-30", E::InvalidFiscalYear{}},
        {&limited, "2023-03-01", "2024-02-28", E::InvalidFiscalYear{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rules == &sole ? "sole " : "limited ") + c.start + " " + c.end);
        const auto y = closedYear(c.start, c.end);
        if (c.error)
            EXPECT_THAT([&] { c.rules->validate(y); }, ThrowsCase<E>(*c.error));
        else
            EXPECT_NO_THROW(c.rules->validate(y));
    }
}

TEST(LegalFormRulesTest, PreviousYear)
{
    struct Case
    {
        const LegalFormRules* rules;
        const char* givenStart;
        const char* start;
        const char* end;
    };

    // The sole proprietorship gets the whole calendar year before, even from a start on 10 April.
    // The limited company gets the twelve months ending the day before the given start.
    const Case cases[] = {
        {&sole, "2025-01-01", "2024-01-01", "2024-12-31"},
        {&sole, "2025-04-10", "2024-01-01", "2024-12-31"},
        {&limited, "2025-01-01", "2024-01-01", "2024-12-31"},
        {&limited, "2024-07-01", "2023-07-01", "2024-06-30"},
        {&limited, "2024-03-01", "2023-03-01", "2024-02-29"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.givenStart);
        // With the start 2024-03-01 this makes a 22-month year, longer than validate accepts, so
        // that row passes only while previousYear doesn't check the year it is given.
        const auto given = closedYear(c.givenStart, "2025-12-31");
        const auto previous = c.rules->previousYear(given);
        EXPECT_EQ(previous.start, day(c.start));
        EXPECT_EQ(previous.end, day(c.end));
        EXPECT_EQ(previous.status, FiscalYearStatus::open);
        EXPECT_NE(previous.id, given.id);
        EXPECT_NO_THROW(c.rules->validate(previous));
    }
}

TEST(LegalFormRulesTest, NoPreviousYearBeforeAMidMonthStart)
{
    // The year before would have to end mid-month (2024-03-14, or 28 February of a leap year).
    for (const char* start : {"2024-03-15", "2024-02-29"}) {
        SCOPED_TRACE(start);
        // Both given years would pass validate themselves, so the refusal concerns the year before
        // them.
        EXPECT_THAT([&] { (void)limited.previousYear(closedYear(start, "2025-02-28")); },
                    ThrowsCase<E>(E::InvalidFiscalYear{}));
    }
}

TEST(LegalFormRulesTest, NextYearIsCheckedAgainstTheForm)
{
    const auto next = limited.nextYear(closedYear("2024-03-15", "2025-03-31"));
    EXPECT_EQ(next.start, day("2025-04-01"));
    EXPECT_EQ(next.end, day("2026-03-31"));
    EXPECT_EQ(sole.nextYear(closedYear("2024-03-15", "2024-12-31")).title(), "2025");
    // A stored year this form would refuse cannot be continued with a refused year either.
    EXPECT_THAT([&] { (void)sole.nextYear(closedYear("2023-07-01", "2024-06-30")); },
                ThrowsCase<E>(E::NotCalendarYear{}));
}

TEST(LegalFormRulesTest, ResultLines)
{
    EXPECT_TRUE(limited.resultLines(Money::zero).empty());
    // Positive is debit and negative is credit, so the two lines sum to zero; a loss swaps the
    // signs.
    EXPECT_EQ(limited.resultLines(Money{150000}),
              (std::vector<ResultLine>{{8999, Money{150000}}, {2099, Money{-150000}}}));
    EXPECT_EQ(sole.resultLines(Money{-20000}),
              (std::vector<ResultLine>{{8999, Money{-20000}}, {2019, Money{20000}}}));
    // The lowest 64-bit value has no positive counterpart, so the negated line can't be formed.
    EXPECT_THROW((void)sole.resultLines(Money{std::numeric_limits<std::int64_t>::min()}),
                 ArithmeticError);
}

TEST(LegalFormRulesTest, CarryOver)
{
    struct Case
    {
        const char* name;
        const LegalFormRules* rules;
        AccountAmounts closing;
        AccountAmounts opening;
    };

    // Amounts are summed per target account. In the first row -30000 + 10000 - 30000 gives -50000
    // on 2010; in the second -10000 + 0 - 45000 gives -55000 on 2091. The rows with 999, 2009,
    // 2020 and 3000 probe the edges of the kept and merged ranges.
    const Case cases[] = {
        {"sole proprietorship merges 2010-2019",
         &sole,
         {{1930, Money{50000}},
          {2010, Money{-30000}},
          {2013, Money{10000}},
          {2019, Money{-30000}},
          {3001, Money{-40000}},
          {5010, Money{10000}}},
         {{1930, Money{50000}}, {2010, Money{-50000}}}},
        {"limited company merges 2098 and 2099",
         &limited,
         {{1930, Money{80000}},
          {2081, Money{-25000}},
          {2091, Money{-10000}},
          {2098, Money::zero},
          {2099, Money{-45000}},
          {8999, Money{45000}}},
         {{1930, Money{80000}}, {2081, Money{-25000}}, {2091, Money{-55000}}}},
        {"balances that cancel after mapping are left out",
         &sole,
         {{2013, Money{5000}}, {2018, Money{-5000}}, {2020, Money{7}}},
         {{2020, Money{7}}}},
        {"sole proprietorship keeps 2020 and 2009 apart",
         &sole,
         {{2009, Money{1}}, {2020, Money{2}}, {999, Money{3}}, {3000, Money{4}}},
         {{2009, Money{1}}, {2020, Money{2}}}},
        {"limited company keeps 2010-2019 apart",
         &limited,
         {{2010, Money{-1}}, {2019, Money{-2}}},
         {{2010, Money{-1}}, {2019, Money{-2}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rules->openingBalances(c.closing), c.opening);
    }
}

TEST(LegalFormRulesTest, CarryOverWithAnyMapping)
{
    const AccountAmounts closing{
        {1910, Money{3}}, {1930, Money{4}}, {2440, Money{-7}}, {3001, Money{9}}};
    // Account 3001 maps to itself and still disappears, so carryOver drops it whatever the mapping
    // says. The rest is merged: 3 + 4 gives 7 on 1900.
    const auto carried = LegalFormRules::carryOver(closing, [](std::int64_t account) {
        return account < 2000 ? std::int64_t{1900} : account;
    });
    EXPECT_EQ(carried, (AccountAmounts{{1900, Money{7}}, {2440, Money{-7}}}));
}

} // namespace
} // namespace varnolt

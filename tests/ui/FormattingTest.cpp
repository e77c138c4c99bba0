#include "ui/Formatting.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include "ui/DayEdit.h"
#include "ui/MoneyField.h"
#include "ui/TextStyle.h"

namespace varnolt {
namespace {

TEST(FormattingTest, OptionalMoneyReadsAmountsAndBlanks)
{
    struct Case
    {
        const char* typed;
        std::optional<std::int64_t> ore; // absent: blank
    } cases[] = {
        {"1 234,50 kr", 123450},
        {"12", 1200},
        {"\u22125,5", -550},
        {",5", 50},
        {"", std::nullopt},
        {" \t\u00a0", std::nullopt},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto read = OptionalMoneyFormat::parse(c.typed);
        EXPECT_EQ(read, c.ore ? std::optional(Money(*c.ore)) : std::nullopt);
    }
}

TEST(FormattingTest, TextThatIsNoAmountIsRefusedWithItsMessage)
{
    for (const char* typed : {"1,2,3", "12,345", "1.234,50", "abc", "\n"}) {
        SCOPED_TRACE(typed);
        try {
            OptionalMoneyFormat::parse(typed);
            ADD_FAILURE() << "read as an amount";
        } catch (const FormattingError& e) {
            EXPECT_STREQ(e.what(), "Ogiltigt belopp");
        }
    }
}

TEST(FormattingTest, AmountsReadBackAsShown)
{
    for (std::int64_t ore : {0LL, -1LL, 123456LL, -99999999999999999LL, 99999999999999999LL}) {
        SCOPED_TRACE(ore);
        EXPECT_EQ(OptionalMoneyFormat::parse(OptionalMoneyFormat::format(Money(ore))), Money(ore));
    }
    EXPECT_EQ(OptionalMoneyFormat::format(std::nullopt), "");
}

TEST(FormattingTest, Quantities)
{
    EXPECT_EQ(QuantityFormat::format(Quantity(1500)), "1,5");
    EXPECT_EQ(QuantityFormat::format(Quantity(2000)), "2");
    EXPECT_EQ(QuantityFormat::parse("0,125"), Quantity(125));
    try {
        QuantityFormat::parse("1,2345");
        ADD_FAILURE() << "four decimals read";
    } catch (const FormattingError& e) {
        EXPECT_STREQ(e.what(), "Ogiltigt antal");
    }
}

// Tests run in Chicago time: the picked moment's Swedish day counts, not the machine's.
TEST(FormattingTest, PickedMomentsBecomeSwedishDays)
{
    const QTimeZone utc(QByteArrayLiteral("UTC"));

    struct Case
    {
        QDateTime picked;
        const char* day;
    } cases[] = {
        {QDateTime(QDate(2025, 3, 14), QTime(23, 30), utc), "2025-03-15"}, // 00:30 in Stockholm
        {QDateTime(QDate(2025, 3, 14), QTime(22, 59), utc), "2025-03-14"},
        {QDateTime(QDate(2025, 7, 1), QTime(21, 59), utc), "2025-07-01"}, // summer time
        {QDateTime(QDate(2025, 7, 1), QTime(22, 0), utc), "2025-07-02"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(pickedDay(c.picked).description(), c.day);
    }
    const Day day = *Day::parse("2025-03-30"); // the spring change of clocks
    const QDateTime shown = pickerDateTime(day);
    EXPECT_EQ(shown.time(), QTime(0, 0));
    EXPECT_EQ(shown.date(), QDate(2025, 3, 30));
    EXPECT_EQ(pickedDay(shown), day);
}

TEST(FormattingTest, MoneyFieldKeepsItsAmountForUnreadableText)
{
    MoneyField field(QStringLiteral("Debet"));
    std::vector<std::optional<Money>> edits;
    QObject::connect(&field, &MoneyField::valueEdited, [&](auto value) { edits.push_back(value); });
    EXPECT_EQ(field.text(), QString());

    field.setText(QStringLiteral("1 234,50 kr"));
    field.commit();
    EXPECT_EQ(field.value(), Money(123450));
    EXPECT_EQ(field.text(), QStringLiteral("1\u00a0234,50"));

    field.setText(QStringLiteral("abc"));
    field.commit();
    EXPECT_EQ(field.value(), Money(123450));
    EXPECT_EQ(field.text(), QStringLiteral("1\u00a0234,50"));

    field.setText(QStringLiteral("  "));
    field.commit();
    EXPECT_EQ(field.value(), std::nullopt);
    EXPECT_EQ(edits, (std::vector<std::optional<Money>>{Money(123450), std::nullopt}));
}

TEST(FormattingTest, AmountTextBlanksZeroAndColoursNegatives)
{
    AmountText blank(Money::zero, true);
    EXPECT_EQ(blank.text(), QString());
    AmountText zero(Money::zero, false);
    EXPECT_EQ(zero.text(), QStringLiteral("0,00"));
    EXPECT_NE(zero.palette().color(QPalette::WindowText), toneColor(Tone::alert));
    AmountText negative(Money(-1), true);
    EXPECT_EQ(negative.text(), QStringLiteral("\u22120,01"));
    EXPECT_EQ(negative.palette().color(QPalette::WindowText), toneColor(Tone::alert));
    negative.setAmount(Money(5));
    EXPECT_NE(negative.palette().color(QPalette::WindowText), toneColor(Tone::alert));
}

TEST(FormattingTest, DayEditReportsPickedDays)
{
    DayEdit edit(*Day::parse("2025-12-31"));
    std::vector<Day> edits;
    QObject::connect(&edit, &DayEdit::dayEdited, [&](Day d) { edits.push_back(d); });
    EXPECT_EQ(edit.date(), QDate(2025, 12, 31));
    edit.setDay(*Day::parse("2024-02-29"));
    EXPECT_TRUE(edits.empty());
    edit.setDate(QDate(2024, 3, 1));
    EXPECT_EQ(edits, std::vector<Day>{*Day::parse("2024-03-01")});
    EXPECT_EQ(edit.day(), *Day::parse("2024-03-01"));
}

} // namespace
} // namespace varnolt

/*
 * Checks how amounts, quantities and days pass between the text a user sees and the values kept,
 * first through the format functions and then through the widgets that show them. Money counts
 * hundredths, so 123450 is 1 234,50. Parsing text that cannot be read throws a FormattingError,
 * whereas a MoneyField goes back to its last amount. The width tests share one set of amounts and
 * accept either the whole text or a marked beginning of it.
 */
#include "ui/Formatting.h"

#include <random>

#include <gtest/gtest.h>

#include <QTest>
#include <QTimeZone>

#include "ui/DayEdit.h"
#include "ui/MoneyField.h"
#include "ui/TextStyle.h"

namespace varnolt {
namespace {

// Grouping spaces, a trailing kr, the minus sign U+2212 and a missing digit before the comma are
// all read. A single decimal means tenths, so 5,5 is 550 hundredths. Blank input is no amount,
// which differs from zero.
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

// Refused are a second comma, a third decimal, a dot between thousands, letters, and a line break,
// which unlike a tab does not count as blank.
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
    // The last two lie beyond 2 to the power of 53, so a detour through double would not bring
    // them back exactly.
    for (std::int64_t ore : {0LL, -1LL, 123456LL, -99999999999999999LL, 99999999999999999LL}) {
        SCOPED_TRACE(ore);
        EXPECT_EQ(OptionalMoneyFormat::parse(OptionalMoneyFormat::format(Money(ore))), Money(ore));
    }
    EXPECT_EQ(OptionalMoneyFormat::format(std::nullopt), "");
}

// Quantity counts thousandths: 1500 is 1,5 and 125 is 0,125. Trailing zeros are not shown, and a
// fourth decimal is refused instead of rounded.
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

    // Stockholm is one hour ahead of UTC on 14 March and two on 1 July, so the Swedish day turns
    // at 23:00 and 22:00 UTC. In July 21:59 is therefore 23:59 the same day, and 22:00 is already
    // the next.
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
    // The picker gets midnight at the start of the day, and picking that moment must lead back to
    // the same day even though this one is an hour short.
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

    // Refused text brings the last amount back and sends no signal, so the three commits in this
    // test leave only two entries in edits.
    field.setText(QStringLiteral("abc"));
    field.commit();
    EXPECT_EQ(field.value(), Money(123450));
    EXPECT_EQ(field.text(), QStringLiteral("1\u00a0234,50"));

    field.setText(QStringLiteral("  "));
    field.commit();
    EXPECT_EQ(field.value(), std::nullopt);
    EXPECT_EQ(edits, (std::vector<std::optional<Money>>{Money(123450), std::nullopt}));
}

// Amounts from 0,01 to the largest the books take, of every number of digits and either sign.
std::vector<Money> everySize()
{
    std::vector<Money> amounts;
    // A fixed seed, so a failing amount comes up again on the next run.
    std::mt19937_64 random(87);
    for (int digits = 1; digits <= 17; ++digits) {
        std::uniform_int_distribution<std::int64_t> pick(1, 9);
        std::int64_t ore = 0;
        // Picks from 1 to 9 leave out zero, so each number has exactly the digits asked for: 4, 1
        // and 7 build 417, shown as 4,17. Seventeen digits still fit in 64 bits.
        for (int i = 0; i < digits; ++i)
            ore = ore * 10 + pick(random);
        amounts.emplace_back(ore);
        amounts.emplace_back(-ore);
    }
    amounts.push_back(largestAmount);
    amounts.push_back(-largestAmount);
    return amounts;
}

// Left, a field shows its amount whole where it fits; else its start, sign and highest digits
// first, with an ellipsis, and the whole amount as its tooltip. Never its end alone.
TEST(FormattingTest, AFieldThatIsLeftShowsItsAmountWholeOrItsStart)
{
    QWidget window;
    auto* typed = new MoneyField(QStringLiteral("Debet"), &window);
    // A second field for the focus to move to, since it is on losing focus that the first one
    // takes its text and shortens it.
    auto* next = new MoneyField(QStringLiteral("Kredit"), &window);
    next->move(0, 40);
    window.show();
    window.activateWindow();
    // Keyboard focus is only given inside an active window, and the checks below depend on focus
    // changes.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Wide enough for the largest amount where a layout gives it what it asks for.
    typed->resize(typed->sizeHint());
    typed->setValue(-largestAmount);
    EXPECT_EQ(typed->shownText(), typed->text());
    EXPECT_EQ(typed->toolTip(), QString());

    for (const int width : {60, 100, 130}) {
        typed->setFixedWidth(width);
        for (const Money amount : everySize()) {
            const QString whole = QString::fromStdString(amount.formattedAmount());
            SCOPED_TRACE(whole.toStdString() + " in " + std::to_string(width));
            // Typed and left, as a user does.
            typed->setFocus();
            typed->setText(whole);
            // No commit() is called here; leaving the field has to read the text by itself.
            next->setFocus();
            ASSERT_FALSE(typed->hasFocus());
            EXPECT_EQ(typed->value(), amount);
            const QString shown = typed->shownText();
            // Which branch an amount takes depends on the font. Shown whole, it must really fit
            // the width; cut, it must say so and give the rest as its tooltip.
            if (shown == whole) {
                EXPECT_LE(typed->fontMetrics().horizontalAdvance(whole), width);
                EXPECT_EQ(typed->toolTip(), QString());
            } else {
                ASSERT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
                // chopped(1) drops the ellipsis, and what remains must be the beginning of the
                // amount.
                EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
                EXPECT_GE(shown.size(), 2) << "the sign or the first digit shows";
                EXPECT_EQ(typed->toolTip(), whole);
            }
            // Typed in again, it holds the whole amount.
            typed->setFocus();
            EXPECT_EQ(typed->shownText(), whole);
        }
    }
}

// An amount asks its layout for its whole width; given less, it shows its start with an ellipsis
// and the whole amount on hover.
TEST(FormattingTest, AnAmountTextGivenTooLittleRoomShowsItsWholeAmountOnHover)
{
    for (const Money amount : everySize()) {
        const QString whole = QString::fromStdString(amount.formattedAmount());
        SCOPED_TRACE(whole.toStdString());
        AmountText text(amount, false);
        text.show();
        EXPECT_GE(text.sizeHint().width(), text.fontMetrics().horizontalAdvance(whole));
        text.resize(text.sizeHint());
        EXPECT_EQ(text.text(), whole);
        EXPECT_EQ(text.toolTip(), QString());
        text.resize(70, text.height());
        if (text.text() == whole) {
            // One pixel of slack on either side of the 70 allows for rounding in the text's
            // measured width: whole up to 71, cut from 69.
            EXPECT_LE(text.fontMetrics().horizontalAdvance(whole), 71);
            EXPECT_EQ(text.toolTip(), QString());
        } else {
            EXPECT_GT(text.fontMetrics().horizontalAdvance(whole), 69);
            EXPECT_TRUE(text.text().endsWith(QStringLiteral("…")));
            EXPECT_TRUE(whole.startsWith(text.text().chopped(1)));
            EXPECT_EQ(text.toolTip(), whole);
        }
        // The full amount can be read from the widget whichever form it shows.
        EXPECT_EQ(text.fullText(), whole);
    }
}

TEST(FormattingTest, AmountTextBlanksZeroAndColoursNegatives)
{
    // The second argument chooses whether zero shows as nothing or as 0,00.
    AmountText blank(Money::zero, true);
    EXPECT_EQ(blank.text(), QString());
    AmountText zero(Money::zero, false);
    EXPECT_EQ(zero.text(), QStringLiteral("0,00"));
    EXPECT_NE(zero.palette().color(QPalette::WindowText), toneColor(Tone::alert));
    AmountText negative(Money(-1), true);
    EXPECT_EQ(negative.text(), QStringLiteral("\u22120,01"));
    EXPECT_EQ(negative.palette().color(QPalette::WindowText), toneColor(Tone::alert));
    // The same widget turns from negative to positive, so the alert colour has to be taken away
    // again and not only added.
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
    // setDate is reported as an edit, while setDay above changes the shown day silently. That
    // leaves exactly one entry in edits.
    edit.setDate(QDate(2024, 3, 1));
    EXPECT_EQ(edits, std::vector<Day>{*Day::parse("2024-03-01")});
    EXPECT_EQ(edit.day(), *Day::parse("2024-03-01"));
}

} // namespace
} // namespace varnolt

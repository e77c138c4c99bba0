/*
 * Builds small Qt windows and checks what testing::cutTexts reports for them. One table runs each
 * kind of widget through a narrow and a wide window, and another puts a label beside its value
 * with differing room between them. The last test opens a DayEdit's calendar by a click and
 * expects nothing cut there. The windows are shown and awaited before the check, because the
 * report depends on the sizes the widgets really get.
 */
#include <functional>

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "support/qt/WidgetTesting.h"
#include "ui/DayEdit.h"

namespace varnolt {
namespace {

// Each kind of text the check reads, in a box too narrow for it and in one wide enough.
TEST(CutTextsTest, FindsEachKindOfCutTextAndOnlyThat)
{
    // Long enough to be cut in the 120-pixel window and short enough to fit the 900-pixel one. It
    // is also what the narrow report is searched for, unless a case names something else.
    const QString text = QStringLiteral("Obetalda leverantörsfakturor vid årets slut");

    const struct
    {
        const char* name;
        // A factory and not a widget, since each case is built twice, once per width, and the
        // window that is its parent destroys it after each pass.
        std::function<QWidget*(QWidget*)> make;
        // What the report of the narrow box names; the text itself when empty.
        QString named = {};
    } cases[] = {
        {"label",
         [&](QWidget* parent) {
             return new QLabel(text, parent);
         }},
        {"push button",
         [&](QWidget* parent) {
             return new QPushButton(text, parent);
         }},
        {"check box",
         [&](QWidget* parent) {
             return new QCheckBox(text, parent);
         }},
        {"placeholder",
         [&](QWidget* parent) {
             auto* field = new QLineEdit(parent);
             field->setPlaceholderText(text);
             return field;
         }},
        {"group box title",
         [&](QWidget* parent) {
             auto* box = new QGroupBox(text, parent);
             new QVBoxLayout(box);
             return box;
         }},
        {"tab",
         [&](QWidget* parent) {
             auto* tabs = new QTabWidget(parent);
             tabs->addTab(new QWidget, text);
             tabs->addTab(new QWidget, QStringLiteral("Alla"));
             return tabs;
         }},
        {"column header",
         [&](QWidget* parent) {
             // The model has no rows, so the long text stands in the header alone and a report can
             // only come from there.
             auto* model = new QStandardItemModel(0, 2, parent);
             model->setHorizontalHeaderLabels({text, QStringLiteral("Belopp")});
             auto* table = new QTableView(parent);
             table->setModel(model);
             return table;
         }},
        {"item view cell",
         [&](QWidget* parent) {
             // No header labels are set, so the header shows Qt's default numbers and the long
             // text is in the cell only.
             auto* model = new QStandardItemModel(1, 1, parent);
             model->setItem(0, 0, new QStandardItem(text));
             auto* table = new QTableView(parent);
             table->setModel(model);
             return table;
         }},
        {"amount column past the viewport's edge",
         [&](QWidget* parent) {
             auto* model = new QStandardItemModel(1, 2, parent);
             model->setItem(0, 0, new QStandardItem(QStringLiteral("Hyra")));
             model->setItem(0, 1, new QStandardItem(QStringLiteral("123 456 789,01")));
             auto* table = new QTableView(parent);
             table->setModel(model);
             // This column always gets the width its amount asks for, so the cell itself does not
             // cut the text. In the narrow window column 0 takes 60 of the 120 pixels, and the
             // amount then runs past the viewport's edge.
             table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
             return table;
         },
         QStringLiteral("\"123 456 789,01\"")},
        {"label past a scroll area's edge",
         [&](QWidget* parent) {
             auto* scroll = new QScrollArea(parent);
             // A resizable scroll area fits the label to its viewport but not below the label's
             // minimum size hint. The label therefore keeps its full text width, and it is the
             // scroll area that hides the end.
             scroll->setWidgetResizable(true);
             scroll->setWidget(new QLabel(text));
             return scroll;
         }},
        {"calendar header",
         [&](QWidget* parent) {
             auto* calendar = new QCalendarWidget(parent);
             // Fixes the day names to Swedish whatever the system's locale, so the report can be
             // searched for "mån".
             calendar->setLocale(QLocale(QLocale::Swedish, QLocale::Sweden));
             calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
             return calendar;
         },
         QStringLiteral("\"mån\"")},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool narrow : {true, false}) {
            QWidget window;
            auto* layout = new QVBoxLayout(&window);
            QWidget* widget = c.make(&window);
            layout->addWidget(widget);
            window.resize(narrow ? 120 : 900, 200);
            widget->setMinimumSize(0, 0);
            // Ignored makes the layout disregard the widget's size hints. Without it the hints
            // would set the window's minimum width, and the narrow window would grow until the
            // text fitted.
            widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            // Column 0 does not follow the window's width, so the tables need it set by hand: 60
            // pixels cut the long text, 600 hold it.
            if (auto* table = qobject_cast<QTableView*>(widget))
                table->setColumnWidth(0, narrow ? 60 : 600);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            const QStringList cut = testing::cutTexts(&window);
            if (narrow) {
                // The narrow report is only searched, since a narrow window may cut other texts as
                // well, such as a second column's header. The wide window has to give an empty
                // list.
                const QString named = c.named.isEmpty() ? text : c.named;
                EXPECT_TRUE(cut.join(QLatin1Char('\n')).contains(named))
                    << cut.join(QLatin1Char('\n')).toStdString();
            } else {
                EXPECT_EQ(cut, QStringList{});
            }
        }
    }

    // Shortened on purpose, with the whole text a hover away.
    QLabel elided(QStringLiteral("Obetalda leverantörsfakt…"));
    elided.setToolTip(text);
    // At 40 pixels even the shortened text does not fit, yet the tooltip with the whole text keeps
    // the label out of the report.
    elided.resize(40, 20);
    elided.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elided));
    EXPECT_EQ(testing::cutTexts(&elided), QStringList{});
}

// A label and its value side by side read as one text unless a blank's width parts them, however
// the label's cell is aligned.
TEST(CutTextsTest, FindsALabelRunIntoItsValue)
{
    const struct
    {
        const char* name;
        // Pixels the layout puts between the label's cell and the value.
        int spacing;
        // Room in the label's cell beyond its text.
        int extra;
        // Decides on which side of the text the extra pixels fall. With 40 extra, right alignment
        // puts them before the text, which still touches the value, while left alignment leaves
        // them as a gap between the two.
        Qt::Alignment alignment;
        bool run;
    } cases[] = {
        {"touching", 0, 0, Qt::AlignLeft, true},
        {"apart", 12, 0, Qt::AlignLeft, false},
        {"right-aligned in a wide cell", 0, 40, Qt::AlignRight, true},
        {"left-aligned in a wide cell", 0, 40, Qt::AlignLeft, false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        row->setSpacing(c.spacing);
        auto* label = new QLabel(QStringLiteral("Kvar att betala"), &window);
        label->setAlignment(c.alignment | Qt::AlignVCenter);
        // Fixed to the text's own width plus the extra, so with an extra of 0 the cell ends where
        // its text does and the spacing alone can part the two.
        label->setFixedWidth(label->sizeHint().width() + c.extra);
        row->addWidget(label);
        row->addWidget(new QLabel(QStringLiteral("11 890,00 kr"), &window));
        row->addStretch(1);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QStringList cut = testing::cutTexts(&window);
        if (c.run) {
            // Fatal on a wrong count, because front() below needs an entry. The pair counts as one
            // finding that quotes both texts in reading order.
            ASSERT_EQ(cut.size(), 1) << cut.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(
                cut.front().contains(QStringLiteral("\"Kvar att betala\" \"11 890,00 kr\"")));
        } else {
            EXPECT_EQ(cut, QStringList{});
        }
    }
}

// The date field's calendar opens wide enough for its Swedish day names, whatever the system's
// locale, though it is made only when it first pops up.
TEST(CutTextsTest, ADayEditsCalendarShowsItsDayNamesWhole)
{
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* edit = new DayEdit(*Day::fromYmd(2025, 3, 31), &window);
    row->addWidget(edit);
    row->addStretch(1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The calendar is made when it first pops up, not with the field.
    EXPECT_EQ(edit->findChild<QCalendarWidget*>(), nullptr);
    // The arrow at the field's right end opens the calendar.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 6, edit->height() / 2));
    QCalendarWidget* calendar = edit->calendarWidget();
    // The calendar opens in a popup window of its own, so it is that window's exposure that counts
    // and not the field's.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(calendar->window()));
    QCoreApplication::processEvents();
    const auto* days = calendar->findChild<QTableView*>();
    ASSERT_NE(days, nullptr);
    // Row 0 of the calendar's table holds the day names. Looking for one name anywhere in the row
    // keeps the check independent of the column Monday falls in.
    QStringList names;
    for (int column = 0; column < days->model()->columnCount(); ++column)
        names << days->model()->index(0, column).data().toString();
    EXPECT_TRUE(names.contains(QStringLiteral("mån")))
        << names.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(testing::cutTexts(&window), QStringList{});
    testing::screenshot(calendar->window(), "day-edit-calendar");
    calendar->window()->close();
}

} // namespace
} // namespace varnolt

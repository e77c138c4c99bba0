#include <functional>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "support/qt/WidgetTesting.h"

namespace varnolt {
namespace {

// Each kind of text the check reads, in a box too narrow for it and in one wide enough.
TEST(CutTextsTest, FindsEachKindOfCutTextAndOnlyThat)
{
    const QString text = QStringLiteral("Obetalda leverantörsfakturor vid årets slut");

    const struct
    {
        const char* name;
        std::function<QWidget*(QWidget*)> make;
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
             auto* model = new QStandardItemModel(0, 2, parent);
             model->setHorizontalHeaderLabels({text, QStringLiteral("Belopp")});
             auto* table = new QTableView(parent);
             table->setModel(model);
             return table;
         }},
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
            widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            if (auto* table = qobject_cast<QTableView*>(widget))
                table->setColumnWidth(0, narrow ? 60 : 600);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            const QStringList cut = testing::cutTexts(&window);
            if (narrow) {
                ASSERT_FALSE(cut.isEmpty());
                EXPECT_TRUE(cut.front().contains(text)) << cut.front().toStdString();
            } else {
                EXPECT_EQ(cut, QStringList{});
            }
        }
    }

    // Shortened on purpose, with the whole text a hover away.
    QLabel elided(QStringLiteral("Obetalda leverantörsfakt…"));
    elided.setToolTip(text);
    elided.resize(40, 20);
    elided.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elided));
    EXPECT_EQ(testing::cutTexts(&elided), QStringList{});
}

} // namespace
} // namespace varnolt

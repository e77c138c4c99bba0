#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "support/qt/WidgetTesting.h"
#include "ui/SheetFooter.h"

namespace varnolt {
namespace {

// The boxes of the app, sized to their texts: a short question on one line, a long text in lines
// of the measure, never as wide as the screen nor wrapped into a column.
TEST(MessageBoxTest, ABoxIsAsWideAsItsTextUpToAReadableMeasure)
{
    const QString longText =
        QStringLiteral("Filen innehåller ingående balanser för räkenskapsåret 2025-01-01 – "
                       "2025-12-31 på 14 konton. Tre av kontona finns inte i kontoplanen och läggs "
                       "till: 1510 Kundfordringar, 2440 Leverantörsskulder, 2641 Ingående moms.");

    const struct
    {
        const char* name;
        QString text;
        QString informative;
        // Whether each text must stand on one line.
        bool textOnOneLine;
        bool informativeOnOneLine;
        // The button that answers the question; a message alone has only "OK".
        QString action;
        QMessageBox::ButtonRole actionRole;
    } cases[] = {
        {"short question, short note",
         QStringLiteral("Ta bort underlaget?"),
         QStringLiteral("Filen tas bort från Varnolt. Bokförda underlag kan inte tas bort."),
         true,
         true,
         QStringLiteral("Ta bort"),
         QMessageBox::DestructiveRole},
        {"short question, long summary",
         QStringLiteral("Importera ingående balanser?"),
         longText,
         true,
         false,
         QStringLiteral("Importera"),
         QMessageBox::AcceptRole},
        {"long message alone", longText, {}, false, true, {}, QMessageBox::InvalidRole},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget screen;
        screen.resize(1200, 760);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        MessageBox* box = messageBox(&screen, QMessageBox::Warning, c.text, c.text, c.informative);
        if (c.action.isEmpty()) {
            box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        } else {
            box->addButton(c.action, c.actionRole);
            box->addButton(QStringLiteral("Avbryt"), QMessageBox::RejectRole);
        }
        box->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        QCoreApplication::processEvents();

        EXPECT_EQ(testing::cutTexts(box), QStringList{});
        EXPECT_LE(box->width(), box->measure() + 160) << "the measure, not the screen's width";
        const auto lines = [](const char* name, const QMessageBox* box) {
            const auto* label = box->findChild<QLabel*>(QString::fromLatin1(name));
            if (!label || !label->isVisible())
                return 0;
            if (!label->wordWrap())
                return 1;
            const int spacing = label->fontMetrics().lineSpacing();
            return (label->heightForWidth(label->width()) + spacing / 2) / spacing;
        };
        const int textLines = lines("qt_msgbox_label", box);
        const int informativeLines = lines("qt_msgbox_informativelabel", box);
        if (c.textOnOneLine)
            EXPECT_EQ(textLines, 1);
        else
            EXPECT_GE(textLines, 3) << "a long text wraps at the measure";
        if (c.informative.isEmpty())
            EXPECT_EQ(informativeLines, 0);
        else if (c.informativeOnOneLine)
            EXPECT_EQ(informativeLines, 1);
        else
            EXPECT_GE(informativeLines, 3);
        testing::screenshot(box, QStringLiteral("message-box-") + QString::number(&c - cases));

        // A new text in the open box is sized the same way.
        box->setMessage(QStringLiteral("Kort."));
        QCoreApplication::processEvents();
        EXPECT_EQ(testing::cutTexts(box), QStringList{});
        EXPECT_EQ(lines("qt_msgbox_label", box), 1);
        box->close();
    }
}

// Return presses the focused button, in a box as in a sheet, whatever the button's own default
// settings; with the focus in a field it presses the default button. A destructive confirmation
// opens with the focus on "Avbryt", so Return alone never runs its action.
TEST(MessageBoxTest, ReturnPressesTheFocusedButton)
{
    QWidget screen;
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));

    for (const bool focusOnAction : {false, true}) {
        SCOPED_TRACE(focusOnAction ? "focus moved to the action" : "focus as opened");
        MessageBox* box = messageBox(&screen,
                                     QMessageBox::Warning,
                                     QStringLiteral("Ta bort underlaget?"),
                                     QStringLiteral("Ta bort underlaget?"),
                                     {},
                                     Confirmation::destructive);
        QAbstractButton* action =
            box->addButton(QStringLiteral("Ta bort"), QMessageBox::DestructiveRole);
        box->addButton(QStringLiteral("Avbryt"), QMessageBox::RejectRole);
        QString answered;
        QObject::connect(box, &QMessageBox::buttonClicked, [&](QAbstractButton* clicked) {
            answered = clicked->text();
        });
        box->open();
        box->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(box));
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Avbryt"));
        testing::pressReturn(focusOnAction ? static_cast<QWidget*>(action)
                                           : static_cast<QWidget*>(box->defaultButton()));
        EXPECT_EQ(answered, focusOnAction ? QStringLiteral("Ta bort") : QStringLiteral("Avbryt"));
    }

    QDialog sheet(&screen);
    auto* field = new QLineEdit(&sheet);
    auto* cancel = new QPushButton(QStringLiteral("Avbryt"), &sheet);
    auto* other = new QPushButton(QStringLiteral("Lägg till rad"), &sheet);
    auto* save = new QPushButton(QStringLiteral("Spara"), &sheet);
    auto* layout = new QVBoxLayout(&sheet);
    for (QWidget* part : std::initializer_list<QWidget*>{field, other, cancel, save})
        layout->addWidget(part);
    setDefaultAction(save);
    // A button made to take no part in the default still takes Return when it has the focus.
    other->setAutoDefault(false);
    QStringList pressed;
    for (QPushButton* button : {cancel, other, save})
        QObject::connect(
            button, &QPushButton::clicked, [&pressed, button] { pressed << button->text(); });
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    for (QWidget* focus : std::initializer_list<QWidget*>{cancel, other, field})
        testing::pressReturn(focus);
    EXPECT_EQ(pressed,
              (QStringList{QStringLiteral("Avbryt"),
                           QStringLiteral("Lägg till rad"),
                           QStringLiteral("Spara")}));
    // Ctrl+Return is a sheet's own shortcut, never a press of the focused button.
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(pressed.size(), 3);
}

} // namespace
} // namespace varnolt

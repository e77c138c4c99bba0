#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "support/qt/WidgetTesting.h"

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

} // namespace
} // namespace varnolt

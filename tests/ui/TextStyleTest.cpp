#include "ui/TextStyle.h"

#include <memory>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>

namespace varnolt {
namespace {

TEST(TextStyleTest, UserTextShowsLiterally)
{
    const QString name = QStringLiteral("Måleri & Fönster i Malmö HB");
    // An ampersand in a button, action or group title would mark a shortcut and vanish.
    QPushButton button(literalMnemonic(name));
    QGroupBox group(literalMnemonic(name));
    QAction action(literalMnemonic(name));
    for (const QString& text : {button.text(), group.title(), action.text()}) {
        EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << text.toStdString();
        EXPECT_EQ(QString(text).replace(QStringLiteral("&&"), QStringLiteral("&")), name);
    }
    // Markup in a name stays text.
    std::unique_ptr<QLabel> label(textLabel(QStringLiteral("<b>Acme</b> & Co")));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(literalRichText(QStringLiteral("<b>A</b> & B")),
              QStringLiteral("&lt;b&gt;A&lt;/b&gt; &amp; B"));

    const QFont base = QApplication::font();
    EXPECT_GT(textFont(TextStyle::title, base).pointSizeF(), base.pointSizeF());
    EXPECT_LT(textFont(TextStyle::caption, base).pointSizeF(), base.pointSizeF());
    EXPECT_TRUE(textFont(TextStyle::headline, base).bold());
    EXPECT_EQ(secondaryColor(), QApplication::palette().color(QPalette::PlaceholderText));
}

} // namespace
} // namespace varnolt

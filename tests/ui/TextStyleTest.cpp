/*
 * Checks that text looks right whatever it contains and wherever it stands: typed names are shown
 * literally, fonts scale from the application's own, and coloured tones stay readable on light and
 * dark windows. The colours are judged by a contrast ratio computed here from the palette of each
 * window. The last test takes one label through several tones and back to none, where the order of
 * the calls is the point.
 */
#include "ui/TextStyle.h"

#include <array>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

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
        // "Måleri && Fönster" holds no shortcut, and turning "&&" back into "&" must restore the
        // name exactly.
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

// The contrast of two colours as the readability guidelines for text define it: 1 to 21.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& colour) {
        // Turns a stored channel value of 0 to 1 into linear light, which the weighted sum needs;
        // the weights add up to 1, so white has luminance 1.
        const auto linear = [](float c) {
            return c <= 0.03928F ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
               + 0.0722 * linear(colour.blueF());
    };
    // The added 0.05 keeps the divisor above zero for black. White on black gives 1.05 / 0.05 =
    // 21, and equal colours give 1.
    const double x = luminance(a) + 0.05;
    const double y = luminance(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

TEST(TextStyleTest, EveryToneReadsAsTextOnALightAndADarkWindow)
{
    constexpr std::array coloured{Tone::done, Tone::waiting, Tone::alert, Tone::accent};

    // The last two palettes are built from a button and a window colour, and Qt derives the text
    // colours from them.
    const struct
    {
        const char* name;
        QPalette palette;
    } windows[] = {
        {"the application's", QApplication::palette()},
        {"white", QPalette(QColor(0xe0, 0xe0, 0xe0), QColor(Qt::white))},
        {"dark", QPalette(QColor(0x35, 0x35, 0x35), QColor(0x2d, 0x2d, 0x2d))},
    };

    for (const auto& window : windows) {
        SCOPED_TRACE(window.name);
        const QColor background = window.palette.color(QPalette::Window);
        for (std::size_t i = 0; i < coloured.size(); ++i) {
            SCOPED_TRACE(static_cast<int>(coloured[i]));
            const QColor colour = toneColor(coloured[i], window.palette);
            EXPECT_GE(contrast(colour, background), 4.5) << colour.name().toStdString();
            EXPECT_NE(colour, window.palette.color(QPalette::WindowText));
            // Compares with the earlier tones only, so each pair is tested once: six pairs for
            // four tones.
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_NE(colour, toneColor(coloured[j], window.palette));
        }
        EXPECT_EQ(toneColor(Tone::secondary, window.palette),
                  window.palette.color(QPalette::PlaceholderText));
    }
    EXPECT_EQ(toneColor(Tone::alert), toneColor(Tone::alert, QApplication::palette()));
}

TEST(TextStyleTest, ATextLeftWithoutAToneFollowsItsWindowAgain)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    QLabel* label = paragraphLabel(QStringLiteral("Betald <b>och</b> bokförd"), Tone::done);
    column->addWidget(label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), toneColor(Tone::done));

    setTone(label, Tone::secondary);
    EXPECT_EQ(label->foregroundRole(), secondaryRole);

    setTone(label, Tone::alert);
    EXPECT_EQ(label->palette().color(label->foregroundRole()), toneColor(Tone::alert));

    setTone(label, std::nullopt);
    // The window's colour changes only after the tone is cleared, so the label can show it only by
    // inheriting it; a leftover alert colour would fail here.
    QPalette other = window.palette();
    other.setColor(QPalette::WindowText, QColor(0x12, 0x34, 0x56));
    window.setPalette(other);
    EXPECT_EQ(label->palette().color(label->foregroundRole()), QColor(0x12, 0x34, 0x56));
}

} // namespace
} // namespace varnolt

/*
 * Derives the fonts, colours and labels of the screens from a few named styles and tones. A style
 * scales a base font; a tone picks a light or dark shade by the palette's window colour, except
 * the secondary tone, which is a palette role. The label makers build on each other: literal text
 * first, then the dimmed colour, then the caption size and word wrap.
 */
#include "ui/TextStyle.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace varnolt {

namespace {

// The factor on the base font's size: from 10 points, largeTitle gives 20 and caption 8.5.
double scale(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle:
        return 2.0;
    case TextStyle::title:
        return 1.5;
    case TextStyle::title2:
        return 1.25;
    case TextStyle::title3:
        return 1.15;
    case TextStyle::headline:
    case TextStyle::body:
        return 1.0;
    case TextStyle::callout:
        return 0.92;
    case TextStyle::caption:
        return 0.85;
    }
    return 1.0;
}

// A tone's shade on a light and on a dark window; each reads as text on its window (a contrast of
// at least 4.5 to 1).
struct Shades
{
    QColor light;
    QColor dark;
};

Shades shades(Tone tone)
{
    switch (tone) {
    case Tone::done:
        return {QColor(0x1e, 0x7b, 0x34), QColor(0x4c, 0xd9, 0x64)};
    case Tone::waiting:
        return {QColor(0xa8, 0x54, 0x00), QColor(0xff, 0xa6, 0x33)};
    case Tone::alert:
        return {QColor(0xc6, 0x28, 0x28), QColor(0xff, 0x7b, 0x72)};
    // toneColor() answers for secondary before it comes here, so the blue below serves accent.
    case Tone::accent:
    case Tone::secondary:
        break;
    }
    return {QColor(0x1a, 0x62, 0xc4), QColor(0x64, 0xa8, 0xff)};
}

bool isDark(const QPalette& palette)
{
    // Lightness runs from 0 to 255; a window in the lower half counts as dark.
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

} // namespace

QColor toneColor(Tone tone, const QPalette& palette)
{
    if (tone == Tone::secondary)
        return secondaryColor(palette);
    const Shades shade = shades(tone);
    return isDark(palette) ? shade.dark : shade.light;
}

QColor toneColor(Tone tone)
{
    return toneColor(tone, QApplication::palette());
}

void setTone(QWidget* widget, std::optional<Tone> tone)
{
    // A palette of no roles of its own inherits them all from the parent.
    QPalette own;
    // Secondary and an absent tone leave the palette empty, which clears the colours of an earlier
    // tone.
    if (tone && *tone != Tone::secondary) {
        // The shade is fixed at this call: after a switch between light and dark the tone must be
        // set again.
        const QColor colour = toneColor(*tone, widget->palette());
        own.setColor(QPalette::WindowText, colour);
        own.setColor(QPalette::Text, colour);
    }
    widget->setPalette(own);
    // NoRole lifts an earlier secondary role. A caption label starts with that role, and would
    // stay dimmed under an alert tone without this.
    widget->setForegroundRole(tone == Tone::secondary ? secondaryRole : QPalette::NoRole);
}

QFont textFont(TextStyle style, const QFont& base, bool bold)
{
    // A QFont has its size in points or in pixels, and the getter of the other unit gives -1, so
    // the unit in use is the one that is scaled.
    QFont font = base;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * scale(style));
    else if (base.pixelSize() > 0)
        font.setPixelSize(qRound(base.pixelSize() * scale(style)));
    font.setBold(bold || style == TextStyle::headline);
    return font;
}

void setTextStyle(QWidget* widget, TextStyle style, bool bold)
{
    // Scales the font the widget has now, so calls add up: caption twice takes 10 points to 8.5
    // and then to about 7.2.
    widget->setFont(textFont(style, widget->font(), bold));
}

QColor secondaryColor(const QPalette& palette)
{
    return palette.color(QPalette::Active, secondaryRole);
}

QColor secondaryColor()
{
    return secondaryColor(QApplication::palette());
}

void setSecondary(QWidget* widget)
{
    widget->setForegroundRole(secondaryRole);
}

QLabel* textLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // By default QLabel guesses from the text whether it is rich text; the format is fixed before
    // any text arrives.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* textLabel(QWidget* parent)
{
    return textLabel(QString(), parent);
}

QLabel* secondaryLabel(const QString& text, TextStyle style, QWidget* parent)
{
    QLabel* label = textLabel(text, parent);
    setSecondary(label);
    // Body has the factor 1.0, so the label is left without a font of its own and keeps following
    // its parent's.
    if (style != TextStyle::body)
        setTextStyle(label, style);
    return label;
}

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    QLabel* label = secondaryLabel(text, TextStyle::caption, parent);
    label->setWordWrap(true);
    return label;
}

QLabel* paragraphLabel(const QString& text, std::optional<Tone> tone, QWidget* parent)
{
    QLabel* label = textLabel(text, parent);
    label->setWordWrap(true);
    if (tone)
        setTone(label, tone);
    return label;
}

QString literalMnemonic(const QString& text)
{
    QString literal = text;
    literal.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return literal;
}

QString literalRichText(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace varnolt

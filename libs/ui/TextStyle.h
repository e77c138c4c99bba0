#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QLabel;
class QWidget;

namespace varnolt {

// The text styles of every screen, from the largest. Each is a size relative to the font it is
// derived from, so the user's font size still rules; the headline is the body in bold.
enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    caption,
};

// The font of a style derived from `base` (a widget's or the application's font).
QFont textFont(TextStyle style, const QFont& base, bool bold = false);

// Gives the widget the font of a style, derived from its own font.
void setTextStyle(QWidget* widget, TextStyle style, bool bold = false);

// The colour of secondary (dimmed) text in a palette: the one tone every screen uses for it.
QColor secondaryColor(const QPalette& palette);
// The same in the application's palette, for painting and item models.
QColor secondaryColor();

// The palette role of secondary text, for a widget's foreground role.
inline constexpr QPalette::ColorRole secondaryRole = QPalette::PlaceholderText;

// Draws the widget's text in the secondary colour (it follows palette changes).
void setSecondary(QWidget* widget);

// A label that shows its text literally: plain text, never rich text, whatever characters the
// text holds. The screens make their labels with it; one that formats on purpose says so with
// setTextFormat(Qt::RichText).
QLabel* textLabel(const QString& text, QWidget* parent = nullptr);
QLabel* textLabel(QWidget* parent = nullptr);

// A plain-text label in the secondary colour and the given style.
QLabel*
secondaryLabel(const QString& text, TextStyle style = TextStyle::body, QWidget* parent = nullptr);

// A plain-text, word-wrapping note in the caption style and the secondary colour.
QLabel* captionLabel(const QString& text, QWidget* parent = nullptr);

// A text for a button, action, tab, group box or window title that must show every character:
// there an ampersand marks a keyboard shortcut, so each one is doubled.
QString literalMnemonic(const QString& text);

// A text to place inside rich text (a tooltip or label that formats on purpose): its markup
// characters escaped.
QString literalRichText(const QString& text);

} // namespace varnolt

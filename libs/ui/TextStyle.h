#pragma once

#include <optional>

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

// The tones that show a state, the same on every screen: done (green: booked, paid, in balance),
// waiting (orange: a step or a payment ahead, a warning that asks the user to act), alert (red:
// late, a loss, refused), accent (blue: settled, or something to look at that is not urgent) and
// secondary (dimmed: details and hints). Screens name a tone, never a colour of their own.
enum class Tone {
    done,
    waiting,
    alert,
    accent,
    secondary,
};

// A tone's colour in a palette. Secondary is the palette's own; the others take a lighter shade on
// a dark palette, so that they stay readable on either.
QColor toneColor(Tone tone, const QPalette& palette);
// The same in the application's palette, for painting and item models.
QColor toneColor(Tone tone);

// Draws the widget's text in a tone, or in the normal text colour again when the tone is absent.
// The tone replaces the widget's own palette: every other colour comes from its parent.
void setTone(QWidget* widget, std::optional<Tone> tone);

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

// A plain-text, word-wrapping paragraph in the body style (an explanation, a warning), in a tone
// when one is given.
QLabel* paragraphLabel(const QString& text,
                       std::optional<Tone> tone = std::nullopt,
                       QWidget* parent = nullptr);

// A text for a button, action, tab, group box or window title that must show every character:
// there an ampersand marks a keyboard shortcut, so each one is doubled.
QString literalMnemonic(const QString& text);

// A text to place inside rich text (a tooltip or label that formats on purpose): its markup
// characters escaped.
QString literalRichText(const QString& text);

} // namespace varnolt

#pragma once

#include <span>
#include <string_view>

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStyle>

class QLabel;
class QWidget;

namespace varnolt {

// The screens name their icons by symbol ("tray.full", "doc.text"); this table draws each from the
// desktop's icon theme, or the style's standard icon where the theme has none.
struct SymbolIcon
{
    std::string_view symbol;
    // A freedesktop icon-theme name.
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

std::span<const SymbolIcon> symbolIcons();

// The icon of a symbol; a null icon for a symbol the table does not hold.
QIcon symbolIcon(std::string_view symbol);

// The symbol drawn in one colour, as a state's tone colours it (an orange tray for documents
// that have waited long): the theme's one-colour ("-symbolic") form where it has one, else the
// outline of its icon, filled with `color`. A style sheet's colour does not tint a picture.
QPixmap tintedSymbol(std::string_view symbol, int size, const QColor& color);

// A label showing a symbol's icon at the height of a line of text, as a mark beside one (a warning
// sign before a notice).
QLabel* symbolLabel(std::string_view symbol, QWidget* parent = nullptr);

} // namespace varnolt

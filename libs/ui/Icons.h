#pragma once

#include <span>
#include <string_view>

#include <QIcon>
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

// A label showing a symbol's icon at the height of a line of text, as a mark beside one (a warning
// sign before a notice).
QLabel* symbolLabel(std::string_view symbol, QWidget* parent = nullptr);

} // namespace varnolt

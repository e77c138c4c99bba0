/*
 * Builds a push button with autoDefault off, which Qt otherwise turns on for buttons inside a
 * dialog.
 */
#include "ui/SymbolButton.h"

#include <QPushButton>

#include "ui/Icons.h"

namespace varnolt {

QPushButton* symbolButton(const QString& text, std::string_view symbol, QWidget* parent)
{
    auto* button = new QPushButton(symbolIcon(symbol), text, parent);
    button->setAutoDefault(false);
    return button;
}

} // namespace varnolt

#pragma once

#include <string_view>

class QPushButton;
class QString;
class QWidget;

namespace varnolt {

// A push button with the symbol's icon that Return in a sheet does not press on its own.
QPushButton* symbolButton(const QString& text, std::string_view symbol, QWidget* parent = nullptr);

} // namespace varnolt

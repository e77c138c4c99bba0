#pragma once

#include <string_view>

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

// Small pieces the connections tab and its sheets share.
namespace varnolt::ConnectionWidgets {

// A wrapping text in the secondary style; `caption` makes it smaller.
QLabel* secondaryText(const QString& text, bool caption = false);
// A wrapping text.
QLabel* plainText(const QString& text);
// A symbol of the icon table at the text's height.
QLabel* symbolLabel(std::string_view symbol);
// A busy bar and a short text in the secondary style, for the left of a sheet's footer while the
// sheet waits on the relay. Hidden at first.
QWidget* busyNote(const QString& text);
// Text for a button, check box or group title, where "&" would mark a shortcut.
QString literalTitle(const QString& text);
// The status colours.
QColor green();
QColor orange();

} // namespace varnolt::ConnectionWidgets

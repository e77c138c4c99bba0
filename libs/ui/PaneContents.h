#pragma once

#include <QStringList>

class QPushButton;
class QWidget;

namespace varnolt {

// What a detail pane shows, for its screen's tests and screenshots.

// The first of the pane's buttons with the text; null where it has none.
QPushButton* buttonWithText(const QWidget* pane, const QString& text);

// The texts of the pane's labels in order, the empty ones left out.
QStringList labelTexts(const QWidget* pane);

} // namespace varnolt

/*
 * Looks through a pane's whole widget tree with Qt's recursive child search, so nested and hidden
 * widgets count too.
 */
#include "ui/PaneContents.h"

#include <QLabel>
#include <QPushButton>

namespace varnolt {

QPushButton* buttonWithText(const QWidget* pane, const QString& text)
{
    for (QPushButton* button : pane->findChildren<QPushButton*>()) {
        // Exact match, mnemonic included: "&Save" is not found as "Save".
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

QStringList labelTexts(const QWidget* pane)
{
    QStringList texts;
    for (const QLabel* label : pane->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

} // namespace varnolt

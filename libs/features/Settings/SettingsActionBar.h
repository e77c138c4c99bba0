#pragma once

#include <QWidget>

class QHBoxLayout;

namespace varnolt {

// The bottom bar of a settings tab: a divider over a row of the tab's controls, padded 10. The
// row is the tab's own: a tab that wants its controls at one edge adds the stretch itself.
class SettingsActionBar : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsActionBar(QWidget* parent = nullptr);

    QHBoxLayout* row() const { return m_row; }

    // A tab: `content` above the bar, ending where the divider begins.
    static QWidget* tab(QWidget* content, SettingsActionBar* bar, QWidget* parent = nullptr);

private:
    QHBoxLayout* m_row = nullptr;
};

} // namespace varnolt

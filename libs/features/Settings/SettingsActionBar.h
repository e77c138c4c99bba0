#pragma once

#include <exception>
#include <functional>

#include <QWidget>

#include "ui/Background.h"

class QHBoxLayout;

namespace varnolt {

class LoadingState;

// The bottom bar of a settings tab: a divider over a row of the tab's controls, padded 10. The
// row is the tab's own: a tab that wants its controls at one edge adds the stretch itself.
class SettingsActionBar : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsActionBar(QWidget* parent = nullptr);

    QHBoxLayout* row() const { return m_row; }

    // Runs a write of the tab off the main thread, one at a time (a second is ignored while one
    // runs): meanwhile the kit's busy line saying `working` stands at the row's leading edge and
    // isWorking() holds, so the tab keeps its actions disabled. Then `settled` gets the error, or
    // null, on the main thread, after workingChanged(false). Nothing arrives once the bar is gone.
    void runWrite(const QString& working,
                  std::function<void()> write,
                  std::function<void(std::exception_ptr)> settled);

    bool isWorking() const { return m_working != nullptr; }

    // The busy line while a write runs; null otherwise.
    LoadingState* workingState() const { return m_working; }

    // A tab: `content` above the bar, ending where the divider begins.
    static QWidget* tab(QWidget* content, SettingsActionBar* bar, QWidget* parent = nullptr);

signals:
    void workingChanged(bool working);

private:
    QHBoxLayout* m_row = nullptr;
    LoadingState* m_working = nullptr;
    BackgroundWork m_background;
};

} // namespace varnolt

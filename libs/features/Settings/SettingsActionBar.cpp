/*
 * Lays out a tab's bottom row of controls and runs the tab's writes in the background. While
 * m_working is set a write is running, and workingChanged tells the tab when that begins and ends.
 */
#include "features/Settings/SettingsActionBar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/LoadingState.h"

namespace varnolt {

SettingsActionBar::SettingsActionBar(QWidget* parent)
    : QWidget(parent)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(10, 10, 10, 10);
    // Buttons side by side stand apart, as in a sheet's footer.
    m_row->setSpacing(10);
    stack->addLayout(m_row);
    // A plain child widget does not paint its own background unless told to.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

void SettingsActionBar::runWrite(const QString& working,
                                 std::function<void()> write,
                                 std::function<void(std::exception_ptr)> settled)
{
    if (isWorking())
        return;
    m_working = new LoadingState(working, this);
    // Index 0 places the busy line before the controls that the tab has added to the row.
    m_row->insertWidget(0, m_working);
    emit workingChanged(true);
    m_background.write(std::move(write),
                       [this, settled = std::move(settled)](std::exception_ptr error) {
                           // m_working is cleared before the signal, so a slot that asks
                           // isWorking() already gets false, and `settled` may start another
                           // write.
                           m_working->hide();
                           m_working->deleteLater();
                           m_working = nullptr;
                           emit workingChanged(false);
                           if (settled)
                               settled(error);
                       });
}

QWidget* SettingsActionBar::tab(QWidget* content, SettingsActionBar* bar, QWidget* parent)
{
    auto* tab = new QWidget(parent);
    auto* stack = new QVBoxLayout(tab);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The stretch gives the content all spare height and keeps the bar at the bottom.
    stack->addWidget(content, 1);
    stack->addWidget(bar);
    return tab;
}

} // namespace varnolt

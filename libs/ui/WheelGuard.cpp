/*
 * Watches the events of the whole application and acts at two moments: as a guarded control is
 * polished it loses focus by wheel, and a wheel event over one without focus is turned away.
 */
#include "ui/WheelGuard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>

namespace varnolt {

bool WheelGuard::guards(const QObject* widget)
{
    // Date fields pass the second cast, as QDateTimeEdit derives from QAbstractSpinBox.
    return qobject_cast<const QComboBox*>(widget) != nullptr
           || qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Polish:
        if (guards(watched)) {
            auto* control = static_cast<QWidget*>(watched);
            // Only WheelFocus is narrowed; a control with another policy, such as NoFocus, keeps
            // it.
            if (control->focusPolicy() == Qt::WheelFocus)
                control->setFocusPolicy(Qt::StrongFocus);
        }
        break;
    case QEvent::Wheel:
        if (guards(watched) && !static_cast<QWidget*>(watched)->hasFocus()) {
            // Unaccepted and filtered: Qt hands the wheel on to the control's parents.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void installWheelGuard(QApplication& application)
{
    application.installEventFilter(new WheelGuard(&application));
}

} // namespace varnolt

#include "ui/ReturnRule.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace varnolt {

namespace {

// The key goes to the focused widget first; a button that takes it is pressed here, before its
// own handling (which ignores Return unless it is an auto-default button) hands it to the sheet's
// default.
class ReturnRule : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // A key goes to the focused widget: a button it reaches has the focus.
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button))
            || !button->isEnabled() || !button->isVisible())
            return false;
        // Held down, Return presses once.
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
};

} // namespace

void installReturnRule(QApplication& application)
{
    application.installEventFilter(new ReturnRule(&application));
}

} // namespace varnolt

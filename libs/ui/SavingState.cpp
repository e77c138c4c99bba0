/*
 * Locks the input widgets of some forms for as long as a SavingState lives. The constructor walks
 * each form and its descendants and passes them to lock(), which makes text fields read-only and
 * grey and disables the other controls, noting only what it changed. The destructor undoes exactly
 * those notes. Two states on the same form must end in the reverse order of their making, since
 * the later one notes the grey look of the earlier as the look to give back.
 */
#include "ui/SavingState.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace varnolt {

namespace {

bool isText(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
           || qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w);
}

bool isReadOnly(const QWidget* w)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(w))
        return line->isReadOnly();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        return spin->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return plain->isReadOnly();
    if (const auto* rich = qobject_cast<const QTextEdit*>(w))
        return rich->isReadOnly();
    return false;
}

void setReadOnly(QWidget* w, bool readOnly)
{
    if (auto* line = qobject_cast<QLineEdit*>(w))
        line->setReadOnly(readOnly);
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        spin->setReadOnly(readOnly);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        plain->setReadOnly(readOnly);
    else if (auto* rich = qobject_cast<QTextEdit*>(w))
        rich->setReadOnly(readOnly);
}

// A control the user picks with: a combo box's own line edit goes with its box.
bool isControl(const QWidget* w)
{
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractButton*>(w)
           || qobject_cast<const QAbstractItemView*>(w);
}

// Whether a combo box, spin box or item view between `w` and the form owns `w`, as a spin box owns
// its inner line edit. Such parts follow their owner and must not be locked or judged on their
// own. The walk stops before the form, so the form's own type does not count.
bool insideControl(const QWidget* w, const QWidget* form)
{
    for (const QWidget* p = w->parentWidget(); p && p != form; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p)
            || qobject_cast<const QAbstractItemView*>(p))
            return true;
    }
    return false;
}

} // namespace

SavingState::SavingState(std::initializer_list<QWidget*> forms)
{
    for (QWidget* form : forms) {
        // A form a sheet does not show (an account's number once it exists) is left out.
        if (!form)
            continue;
        QList<QWidget*> widgets = form->findChildren<QWidget*>();
        // findChildren() leaves out the form itself, which may be a single field or button.
        widgets.prepend(form);
        for (QWidget* w : widgets) {
            if (w != form && insideControl(w, form))
                continue;
            lock(w);
        }
    }
}

// The look of a field that takes no keys: the window's ground, a disabled field's text.
QPalette readOnlyPalette(QPalette palette)
{
    // The Disabled group stays as it is: it is the source of the grey text here and the measure
    // looksReadOnly() compares with.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Window));
        palette.setColor(group, QPalette::Text, palette.color(QPalette::Disabled, QPalette::Text));
    }
    return palette;
}

void SavingState::lock(QWidget* w)
{
    if (isText(w)) {
        // A field that was read-only before is not noted, so it stays read-only afterwards; its
        // look is still changed and noted below.
        if (!isReadOnly(w)) {
            setReadOnly(w, true);
            m_readOnly.emplace_back(w);
        }
        // Noted before setPalette(), which itself sets WA_SetPalette and would make each field
        // seem to have a palette of its own.
        m_looks.push_back(Look{w, w->palette(), w->testAttribute(Qt::WA_SetPalette)});
        w->setPalette(readOnlyPalette(w->palette()));
    } else if (isControl(w) && w->isEnabled()) {
        // Only controls found enabled get here, so one the form had disabled for its own reasons
        // is not enabled at the end.
        w->setEnabled(false);
        m_disabled.emplace_back(w);
    }
}

SavingState::~SavingState()
{
    // An empty palette clears the field's own one, so it inherits from its parent again and
    // follows later theme changes. The QPointers are null for widgets deleted during the save, and
    // those are passed over.
    for (const Look& look : m_looks) {
        if (look.field)
            look.field->setPalette(look.own ? look.palette : QPalette());
    }
    for (const QPointer<QWidget>& w : m_readOnly) {
        if (w)
            setReadOnly(w, false);
    }
    for (const QPointer<QWidget>& w : m_disabled) {
        if (w)
            w->setEnabled(true);
    }
}

bool looksReadOnly(const QWidget* field)
{
    const QPalette& palette = field->palette();
    return palette.color(QPalette::Active, QPalette::Base)
               == palette.color(QPalette::Active, QPalette::Window)
           && palette.color(QPalette::Active, QPalette::Text)
                  == palette.color(QPalette::Disabled, QPalette::Text);
}

bool isSaving(const QWidget* form)
{
    // Looks at the form's descendants, not at the form itself. isVisibleTo() asks whether a widget
    // would show if the form did, so this also works on a form not yet on screen. With no visible
    // field or control the answer is true.
    for (const QWidget* w : form->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(form) || insideControl(w, form))
            continue;
        if (isText(w) && (!isReadOnly(w) || !looksReadOnly(w)))
            return false;
        if (isControl(w) && w->isEnabled())
            return false;
    }
    return true;
}

} // namespace varnolt

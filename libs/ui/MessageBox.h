#pragma once

#include <QMessageBox>

class QLabel;

namespace varnolt {

// What Return does in a confirmation. A `destructive` one asks for an action that cannot be undone
// or destroys something (closing a year, deleting): its reject-role button ("Avbryt") is the
// default and has the focus as it opens, so Return answers it; the action runs only by a click, or
// by Return or Space once the user moved the focus to its button (ui/SheetFooter.h).
enum class Confirmation {
    ordinary,
    destructive,
};

// An alert or question sized to its text rather than to the screen: each text keeps its natural
// width up to a readable measure and wraps at that measure only when it is longer, so a short
// question stays on one line and a long explanation reads in lines of a comfortable length.
class MessageBox : public QMessageBox
{
    Q_OBJECT

public:
    MessageBox(Icon icon, const QString& title, const QString& text, QWidget* parent);

    // The longest line a text takes before it wraps: about 75 characters of the box's font.
    int measure() const;

    // Replaces the main text of a box that may already be shown, and sizes the box to it.
    void setMessage(const QString& text);

    void setConfirmation(Confirmation confirmation) { m_confirmation = confirmation; }

    Confirmation confirmation() const { return m_confirmation; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Qt sizes the box on every layout pass by the screen's width; this runs after it.
    void fit();
    QList<QLabel*> texts() const;
    // A destructive confirmation's default and focus, set as it is shown (the caller adds the
    // buttons after making the box).
    void guardReturn();

    Confirmation m_confirmation = Confirmation::ordinary;
};

// A box over `parent`, window-modal, its texts plain, deleted once closed; the caller adds its
// buttons and opens it. Every alert and confirmation of the app is made here.
MessageBox* messageBox(QWidget* parent,
                       QMessageBox::Icon icon,
                       const QString& title,
                       const QString& text,
                       const QString& informativeText = {},
                       Confirmation confirmation = Confirmation::ordinary);

} // namespace varnolt

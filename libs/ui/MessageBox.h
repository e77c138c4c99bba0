#pragma once

#include <QMessageBox>

class QLabel;

namespace varnolt {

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

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Qt sizes the box on every layout pass by the screen's width; this runs after it.
    void fit();
    QList<QLabel*> texts() const;
};

// A box over `parent`, window-modal, its texts plain, deleted once closed; the caller adds its
// buttons and opens it. Every alert and confirmation of the app is made here.
MessageBox* messageBox(QWidget* parent,
                       QMessageBox::Icon icon,
                       const QString& title,
                       const QString& text,
                       const QString& informativeText = {});

} // namespace varnolt

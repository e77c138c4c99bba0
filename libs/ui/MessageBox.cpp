/*
 * Replaces the size QMessageBox gives itself with one computed from the texts. A box from
 * messageBox gets its buttons from the caller; on showing, a destructive one first moves its
 * default to the reject button, then fit sizes the box. Each later layout request goes through the
 * base class and then fit again, so the fitted size is the one that lasts. While the box is not
 * visible fit does nothing, which lets texts and buttons be set in any order before it opens.
 */
#include "ui/MessageBox.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

namespace varnolt {

namespace {

// Lines of 45 to 75 characters read best; a whole sentence of a box fits in the upper end.
constexpr int measureCharacters = 75;

// Line breaks in the text count as given: lines of 200 and 320 pixels make 322.
int naturalWidth(const QLabel* label)
{
    int widest = 0;
    for (const QString& line : label->text().split(QLatin1Char('\n')))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    return widest + 2; // the label's own rounding, so the last letter never touches the edge
}

} // namespace

// The base gets an empty text so that the plain format is in force before the real one is set;
// characters that look like markup then show as typed.
MessageBox::MessageBox(Icon icon, const QString& title, const QString& text, QWidget* parent)
    : QMessageBox(icon, title, QString(), NoButton, parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

int MessageBox::measure() const
{
    return fontMetrics().averageCharWidth() * measureCharacters;
}

void MessageBox::setMessage(const QString& text)
{
    setText(text);
    fit();
}

bool MessageBox::event(QEvent* event)
{
    const bool handled = QMessageBox::event(event);
    if (event->type() == QEvent::LayoutRequest)
        fit();
    return handled;
}

void MessageBox::showEvent(QShowEvent* event)
{
    // Done before the base handler, so that it already finds the default and Escape buttons
    // chosen.
    if (m_confirmation == Confirmation::destructive)
        guardReturn();
    QMessageBox::showEvent(event);
    fit();
}

void MessageBox::guardReturn()
{
    QPushButton* cancel = nullptr;
    // Of several reject-role buttons the last one listed wins; with none, the defaults are cleared
    // and nothing takes their place.
    for (QAbstractButton* button : buttons()) {
        auto* push = qobject_cast<QPushButton*>(button);
        if (push && buttonRole(button) == RejectRole)
            cancel = push;
        else if (push)
            push->setDefault(false);
    }
    if (!cancel)
        return;
    setDefaultButton(cancel);
    setEscapeButton(cancel);
    cancel->setFocus();
}

QList<QLabel*> MessageBox::texts() const
{
    QList<QLabel*> found;
    // These are the object names Qt gives its own labels. Empty or hidden ones are left out, so
    // they cannot affect the common width.
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        auto* label = findChild<QLabel*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
        if (label && !label->text().isEmpty() && !label->isHidden())
            found << label;
    }
    return found;
}

void MessageBox::fit()
{
    if (!isVisible() || !layout())
        return;
    const QList<QLabel*> labels = texts();
    // One column for all texts: as wide as the widest of them, at most the measure.
    int width = 0;
    // With a measure of 600, natural widths of 320 and 900 give 600 and only the second text
    // wraps; 200 and 320 give 320 and neither does.
    for (const QLabel* label : labels)
        width = std::max(width, std::min(naturalWidth(label), measure()));
    for (QLabel* label : labels) {
        label->setWordWrap(naturalWidth(label) > width);
        label->setFixedWidth(width);
    }
    QLayout* grid = layout();
    // The layout must take in the new label widths before its minimum size is read; a wrapped
    // text's height then follows from the width.
    grid->activate();
    const int boxWidth = grid->totalMinimumSize().width();
    const int boxHeight = grid->hasHeightForWidth() ? grid->totalHeightForWidth(boxWidth)
                                                    : grid->totalMinimumSize().height();
    setFixedSize(boxWidth, boxHeight);
    // The passes this sizing asked for would only undo it.
    QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
}

MessageBox* messageBox(QWidget* parent,
                       QMessageBox::Icon icon,
                       const QString& title,
                       const QString& text,
                       const QString& informativeText,
                       Confirmation confirmation)
{
    auto* box = new MessageBox(icon, title, text, parent);
    box->setConfirmation(confirmation);
    box->setInformativeText(informativeText);
    // The format set in the constructor is for the main text; this label is looked up only after
    // setInformativeText, which creates it.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    // The box frees itself on closing, so a caller must not use the pointer after that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

} // namespace varnolt

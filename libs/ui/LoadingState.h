#pragma once

#include <exception>
#include <functional>

#include <QString>
#include <QWidget>

namespace varnolt {

class EmptyState;
class ErrorAlert;

// What a pane shows until its first data has arrived: a busy bar, centred, as the window shows
// while the company is read. Never the pane's empty state, which would say there is nothing, nor
// a figure that is not yet the books'.
//
// With a text it says what a running piece of work does ("Stänger räkenskapsåret…"): a small busy
// bar and the text on one line, at the leading edge, in place of the buttons that started it.
class LoadingState : public QWidget
{
    Q_OBJECT

public:
    explicit LoadingState(QWidget* parent = nullptr);
    explicit LoadingState(const QString& text, QWidget* parent = nullptr);

    // Empty for the pane's busy bar.
    QString text() const { return m_text; }

    // The pane's first data cannot be read: says why in place of the busy bar, which ends, under
    // `title` ("Kunderna kan inte visas").
    void refuse(const QString& title, std::exception_ptr error);

    // The refusal shown in place of the busy bar, null while there is none.
    EmptyState* refusal() const { return m_refusal; }

    // The failure sink of the pane's reads: a failure while the busy bar shows refuses in its
    // place; one after the content has arrived goes to the screen's alert, the content staying.
    std::function<void(std::exception_ptr)> failureSink(ErrorAlert* alert, const QString& title);

private:
    QString m_text;
    QWidget* m_bar = nullptr;
    EmptyState* m_refusal = nullptr;
};

} // namespace varnolt

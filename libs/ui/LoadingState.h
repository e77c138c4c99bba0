#pragma once

#include <QString>
#include <QWidget>

namespace varnolt {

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

private:
    QString m_text;
};

} // namespace varnolt

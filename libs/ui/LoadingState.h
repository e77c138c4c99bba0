#pragma once

#include <QString>
#include <QWidget>

namespace varnolt {

// What a pane shows until its first data has arrived: a busy bar, centred, as the window shows
// while the company is read. Never the pane's empty state, which would say there is nothing.
class LoadingState : public QWidget
{
    Q_OBJECT

public:
    explicit LoadingState(QWidget* parent = nullptr);
};

// A small busy bar with a short text in the secondary style, for the left of a sheet's footer while
// the sheet waits on an answer. Hidden at first.
QWidget* busyNote(const QString& text);

} // namespace varnolt

#pragma once

#include <exception>

#include <QApplication>

class QEvent;
class QObject;

namespace varnolt {

// The desktop's application object. Every screen shows its refusals in its own alert; an
// exception a handler still lets through would reach Qt's event loop and end the program. Here it
// stops at the event's delivery instead: the user reads it in Swedish in an alert over the window
// it came from, and the log (standard error) keeps the error's own words.
class GuardedApplication : public QApplication
{
    Q_OBJECT

public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows `error` over the window of `receiver` (the active window when it has none, or when
    // the receiver is null: gone before its error came out) and logs it. The window keeps one alert
    // for such errors (ErrorAlert::ofWindow); a later one replaces the text shown.
    static void showEscaped(QObject* receiver, const std::exception_ptr& error);
};

} // namespace varnolt

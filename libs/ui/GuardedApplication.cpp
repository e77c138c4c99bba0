/*
 * Wraps Qt's event delivery in a catch-all: an exception from a handler is written to standard
 * error first, then shown over a window found by walking up from the receiver. A receiver deleted
 * by its own handler arrives as null, which both the log line and the window search accept.
 */
#include "ui/GuardedApplication.h"

#include <cstdio>
#include <string>

#include <QPointer>
#include <QWidget>

#include "ui/ErrorAlert.h"

namespace varnolt {

namespace {

// The error's own words, for the log only.
std::string ownWords(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return thrown.what();
    } catch (...) {
        return "okänt undantag";
    }
}

QWidget* windowOf(QObject* receiver)
{
    // A receiver that is no widget, such as a timer, borrows the window of its nearest widget
    // ancestor.
    for (QObject* object = receiver; object != nullptr; object = object->parent())
        if (auto* widget = qobject_cast<QWidget*>(object))
            return widget->window();
    return QApplication::activeWindow();
}

} // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    // The handler may have deleted its receiver, its window with it, before it threw.
    const QPointer<QObject> alive(receiver);
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showEscaped(alive.data(), std::current_exception());
        return false;
    }
}

void GuardedApplication::showEscaped(QObject* receiver, const std::exception_ptr& error)
{
    const char* type = receiver != nullptr ? receiver->metaObject()->className() : "-";
    std::fprintf(stderr,
                 "Ett fel lämnade händelsen till %s utan att skärmen visade det: %s\n",
                 type,
                 ownWords(error).c_str());
    // The log line is already written here, so an error without a window to show it is still
    // recorded.
    QWidget* window = windowOf(receiver);
    if (window == nullptr)
        return;
    ErrorAlert::ofWindow(window).setError(error);
}

} // namespace varnolt

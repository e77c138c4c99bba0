#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include "ui/MessageBox.h"

class QWidget;

namespace varnolt {

// A screen's error state and the alert that shows it. A screen that can fail owns one; a failing
// action stores its error here, and the alert "Något gick fel" stays up until the user dismisses
// it, which clears the error. Storing another error while the alert is up shows the new message in
// the same alert. The alert is window-modal and never blocks the caller. A refusal of the whole
// open company file (refusesTheOpenFile) is not stored: the company session tells it once per
// opening and the window shows it in place of the company, so a screen's alert would only repeat
// it.
class ErrorAlert : public QObject
{
    Q_OBJECT

public:
    explicit ErrorAlert(QWidget* screen);
    ~ErrorAlert() override;

    // The object name of a window's own alert.
    static constexpr const char* windowAlertName = "windowErrorAlert";

    // The window's own alert, for what no screen is left to show (work that outlived its screen,
    // an error a handler let through): found, or made the first time.
    static ErrorAlert& ofWindow(QWidget* window);

    // The alert's text for an error: the sentence userMessage() gives. Empty for no error.
    static std::string message(const std::exception_ptr& error);

    // A StoreError that refuses every read and write of the open company file (damaged, replaced
    // or given a second name while open).
    static bool refusesTheOpenFile(const std::exception_ptr& error);

    std::exception_ptr error() const { return m_error; }

    bool hasError() const { return static_cast<bool>(m_error); }

    // Stores the error and shows it; a null error clears the state and closes the alert.
    void setError(std::exception_ptr error);

    // The same, titled with what could not be done ("Kan inte utfärda fakturan"): a refusal the
    // user can act on is no failure of the program.
    void setError(std::exception_ptr error, const QString& title);

    // The title of the alert shown, "Något gick fel" unless the error came with its own.
    const QString& title() const { return m_title; }

    void clear() { setError(nullptr); }

    // Stores the error in flight; for use in a catch block.
    void setCurrentException() { setError(std::current_exception()); }

    // A sink that stores into this alert while it lives (for observation runners, callbacks).
    std::function<void(std::exception_ptr)> sink();
    std::function<void(std::exception_ptr)> sink(const QString& title);

    // The alert on screen, null while there is no error.
    QMessageBox* box() const { return m_box; }

signals:
    void errorChanged();

private:
    void dismissed();

    QWidget* m_screen;
    std::exception_ptr m_error;
    QString m_title;
    QPointer<MessageBox> m_box;
};

} // namespace varnolt

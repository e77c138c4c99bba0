/*
 * Keeps one error, its title and at most one open message box in step. Errors set directly,
 * through a sink or by clearing all end in the two-argument setError, which opens, updates or
 * closes the box. When the user closes the box, its finished signal leads to dismissed, which
 * resets the same state.
 */
#include "ui/ErrorAlert.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "database/AppDatabase.h"
#include "ui/MessageBox.h"
#include "ui/UserMessage.h"

namespace varnolt {

ErrorAlert& ErrorAlert::ofWindow(QWidget* window)
{
    // Only direct children with this name count, so alerts of screens deeper in the window are not
    // taken for the window's own.
    auto* alert =
        window->findChild<ErrorAlert*>(QLatin1String(windowAlertName), Qt::FindDirectChildrenOnly);
    if (alert == nullptr) {
        alert = new ErrorAlert(window);
        alert->setObjectName(QLatin1String(windowAlertName));
    }
    return *alert;
}

ErrorAlert::ErrorAlert(QWidget* screen)
    : QObject(screen)
    , m_screen(screen)
{}

ErrorAlert::~ErrorAlert()
{
    if (m_box) {
        // Disconnected first, so the box can no longer call into this object while it waits for
        // its deferred deletion.
        m_box->disconnect(this);
        m_box->deleteLater();
    }
}

std::string ErrorAlert::message(const std::exception_ptr& error)
{
    return userMessage(error);
}

bool ErrorAlert::refusesTheOpenFile(const std::exception_ptr& error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so null is answered first.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const StoreError& refusal) {
        return refusal.refusesTheOpenFile();
    } catch (...) {
        return false;
    }
}

void ErrorAlert::setError(std::exception_ptr error)
{
    setError(std::move(error), QStringLiteral("Något gick fel"));
}

void ErrorAlert::setError(std::exception_ptr error, const QString& title)
{
    // Told by the session and the window; an error shown meanwhile stays.
    if (refusesTheOpenFile(error))
        return;
    m_error = std::move(error);
    m_title = m_error ? title : QString();
    if (!m_error) {
        if (m_box) {
            // Closing emits finished; still connected, that would run dismissed, which nulls m_box
            // before the deleteLater below uses it.
            m_box->disconnect(this);
            m_box->close();
            m_box->deleteLater();
        }
        m_box = nullptr;
        emit errorChanged();
        return;
    }
    const QString text = QString::fromStdString(message(m_error));
    // A second error while the box is up replaces title and text in place, so boxes never stack.
    if (m_box) {
        m_box->setWindowTitle(m_title);
        m_box->setMessage(text);
    } else {
        MessageBox* box = messageBox(m_screen, QMessageBox::Warning, m_title, text);
        box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        // Any way the alert goes away (the button, Escape, closing the window) clears the error.
        connect(box, &QDialog::finished, this, &ErrorAlert::dismissed);
        m_box = box;
        box->open();
    }
    emit errorChanged();
}

std::function<void(std::exception_ptr)> ErrorAlert::sink()
{
    // The sink may outlive the alert: the QPointer is then null and the error is dropped.
    return [alert = QPointer<ErrorAlert>(this)](std::exception_ptr error) {
        if (alert)
            alert->setError(std::move(error));
    };
}

std::function<void(std::exception_ptr)> ErrorAlert::sink(const QString& title)
{
    return [alert = QPointer<ErrorAlert>(this), title](std::exception_ptr error) {
        if (alert)
            alert->setError(std::move(error), title);
    };
}

void ErrorAlert::dismissed()
{
    // Forgetting the box makes the next error open a new one.
    m_box = nullptr;
    m_title.clear();
    if (m_error) {
        m_error = nullptr;
        emit errorChanged();
    }
}

} // namespace varnolt

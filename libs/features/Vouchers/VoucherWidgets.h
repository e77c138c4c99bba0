#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "database/DatabaseObservation.h"

class QMessageBox;

namespace varnolt {

// Small pieces the voucher screens share.

// Delivers an observation's values on the Qt main thread while `owner` lives.
template <typename T>
[[nodiscard]] DatabaseSubscription
observeOnMainThread(QObject* owner,
                    const DatabaseObservation<T>& observation,
                    std::function<void(T)> update,
                    std::function<void(std::exception_ptr)> failed)
{
    QPointer<QObject> guard(owner);
    Executor executor = [guard](std::function<void()> job) {
        QMetaObject::invokeMethod(
            qApp,
            [guard, job = std::move(job)] {
                if (guard)
                    job();
            },
            Qt::QueuedConnection);
    };
    return observation.start(std::move(executor), std::move(update), std::move(failed));
}

// The alert's text for an error: its description, a database trigger's message cut out alone.
std::string alertMessage(const std::exception_ptr& error);
// Shows "Något gick fel" with the error's text, window-modal and without blocking; absent error:
// nothing.
QMessageBox* showErrorAlert(QWidget* parent, const std::exception_ptr& error);

// Opens a URL with the desktop's default program; tests replace it.
using UrlOpener = std::function<void(const QUrl&)>;
UrlOpener systemUrlOpener();

// Asks for files to attach; tests replace it. Empty when cancelled.
using FilePicker = std::function<QStringList(QWidget* parent)>;
FilePicker systemFilePicker();

} // namespace varnolt

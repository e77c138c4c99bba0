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
#include "ui/SystemViewer.h"

class QWidget;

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

// Opens a stored document: document types with the desktop's program, anything else in a
// preview window of our own, so an imported name never picks the program that runs.
void openStoredDocument(QWidget* parent,
                        const QString& path,
                        const QString& title,
                        bool documentType,
                        const UrlOpener& opener);

// Asks for files to attach; tests replace it. Empty when cancelled.
using FilePicker = std::function<QStringList(QWidget* parent)>;
FilePicker systemFilePicker();

} // namespace varnolt

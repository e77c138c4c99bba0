#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include "relay/RelayError.h"

namespace varnolt {

// Hands a relay request's outcome to `onValue` or `onError` on `context`'s thread, and to nobody
// once `context` is gone: a reply to a closed tab or sheet is dropped.
// (A watcher owned by the context rather than QFuture::then with a context: Qt 6.4's continuation
// asserts when its context is gone by the time the future ends.)
template <typename T, typename OnValue, typename OnError>
void whenRelayed(QFuture<T> future, QObject* context, OnValue onValue, OnError onError)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(
        watcher,
        &QFutureWatcherBase::finished,
        watcher,
        [watcher, onValue = std::move(onValue), onError = std::move(onError)]() mutable {
            watcher->deleteLater();
            QFuture<T> finished = watcher->future();
            std::exception_ptr error;
            try {
                finished.waitForFinished();
            } catch (...) {
                error = std::current_exception();
            }
            // A request that ended without an answer (its client went away).
            if (!error && finished.isCanceled())
                error = std::make_exception_ptr(RelayError(RelayError::Server{0}));
            if constexpr (std::is_void_v<T>) {
                if (error)
                    onError(error);
                else
                    onValue();
            } else {
                if (!error && finished.resultCount() == 0)
                    error = std::make_exception_ptr(RelayError(RelayError::Server{0}));
                if (error)
                    onError(error);
                else
                    // Moved out: a long list is not copied on the main thread.
                    onValue(finished.takeResult());
            }
        });
    watcher->setFuture(std::move(future));
}

} // namespace varnolt

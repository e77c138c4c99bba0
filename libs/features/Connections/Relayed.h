#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <QFuture>
#include <QObject>

#include "relay/RelayError.h"

namespace varnolt {

// Hands a relay request's outcome to `onValue` or `onError` on `context`'s thread, and to nobody
// once `context` is gone: a reply to a closed tab or sheet is dropped.
template <typename T, typename OnValue, typename OnError>
void whenRelayed(QFuture<T> future, QObject* context, OnValue onValue, OnError onError)
{
    future.then(
        context,
        [onValue = std::move(onValue), onError = std::move(onError)](QFuture<T> finished) mutable {
            std::exception_ptr error;
            try {
                finished.waitForFinished();
            } catch (...) {
                error = std::current_exception();
            }
            if constexpr (std::is_void_v<T>) {
                if (error)
                    onError(error);
                else
                    onValue();
            } else {
                // A request that ended without an answer (its client went away).
                if (!error && finished.resultCount() == 0)
                    error = std::make_exception_ptr(RelayError(RelayError::Server{0}));
                if (error)
                    onError(error);
                else
                    onValue(finished.result());
            }
        });
}

} // namespace varnolt

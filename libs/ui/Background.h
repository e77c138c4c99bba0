#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace varnolt {

// Runs `work` on a worker thread and hands its result to `done`, or its error to `failed`, on the
// main thread, and only while `owner` lives: a screen closed meanwhile receives nothing. For
// imports and other file work that would otherwise hold the window.
template <typename Work, typename Done>
void runInBackground(QObject* owner,
                     Work work,
                     Done done,
                     std::function<void(std::exception_ptr)> failed)
{
    using Result = std::invoke_result_t<Work&>;
    QPointer<QObject> guard(owner);
    (void)QtConcurrent::run([guard,
                             work = std::move(work),
                             done = std::move(done),
                             failed = std::move(failed)]() mutable {
        std::optional<Result> result;
        std::exception_ptr error;
        try {
            result.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard,
             result = std::move(result),
             error,
             done = std::move(done),
             failed = std::move(failed)]() mutable {
                if (!guard)
                    return;
                if (error)
                    failed(error);
                else
                    done(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

// Runs `write` on a worker thread, then `settled` on the main thread with its error, or null when
// it succeeded, and only while `owner` lives. For the writes a screen's buttons start.
inline void runWriteInBackground(QObject* owner,
                                 std::function<void()> write,
                                 std::function<void(std::exception_ptr)> settled)
{
    // Made before the call: the arguments' order of evaluation is unspecified, so moving `settled`
    // into one argument while another copies it could copy an empty function.
    auto succeeded = [settled](int) {
        settled(nullptr);
    };
    runInBackground(
        owner,
        [write = std::move(write)] {
            write();
            return 0;
        },
        std::move(succeeded),
        std::move(settled));
}

} // namespace varnolt

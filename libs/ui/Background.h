#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "database/HandedOverWrite.h"
#include "platform/BoundedProgram.h"

namespace varnolt {

// The work a screen runs off the main thread: imports, renders, writes and the computing of what
// it shows. Each screen owns one as a member, so the work ends with the screen: once the member is
// gone nothing more is delivered, and work that takes a std::stop_token is asked to stop. Results
// and errors come back to the main thread in the order the work finishes. Tests wait for
// `waitForIdle()`, or for every member's work with `waitForAll()`, instead of sleeping.
class BackgroundWork : public QObject
{
    Q_OBJECT

public:
    using Failed = std::function<void(std::exception_ptr)>;

    // Where a member's work runs. Each lane has threads of its own, so work of one never waits
    // for the other's.
    enum class Lane {
        // The screens' writes and the computing of what they show: short, and never behind a
        // document.
        screen,
        // Reading outside documents (renders, thumbnails, receipts) and the check of the books:
        // work of many seconds, as much of it as there are documents on show.
        documents,
    };

    // A member of the screen whose work it runs; it needs no QObject parent.
    explicit BackgroundWork(Lane lane = Lane::screen);
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;
    ~BackgroundWork() override;

    // Runs `work` on a worker thread and hands its result to `done`, or its error to `failed`, on
    // the main thread. `work` may take a std::stop_token, which is asked to stop when the member
    // goes or stop() is called.
    template <typename Work, typename Done>
    void run(Work work, Done done, Failed failed)
    {
        using Result = typename std::conditional_t<std::is_invocable_v<Work&, std::stop_token>,
                                                   std::invoke_result<Work&, std::stop_token>,
                                                   std::invoke_result<Work&>>::type;
        std::shared_ptr<State> state = m_state;
        ++state->pending;
        began();
        const std::stop_token stop = state->stop.get_token();
        (void)QtConcurrent::run(&pool(m_lane),
                                [state,
                                 stop,
                                 work = std::move(work),
                                 done = std::move(done),
                                 failed = std::move(failed)]() mutable {
                                    std::optional<Result> result;
                                    std::exception_ptr error;
                                    try {
                                        // A document read deep inside the work, where no token
                                        // is handed down, is stopped with it all the same.
                                        const BoundedProgram::StopScope scope(stop);
                                        if constexpr (std::is_invocable_v<Work&, std::stop_token>)
                                            result.emplace(work(stop));
                                        else
                                            result.emplace(work());
                                    } catch (...) {
                                        error = std::current_exception();
                                    }
                                    // The application is going: no one is left to deliver to.
                                    if (!QCoreApplication::instance())
                                        return;
                                    QMetaObject::invokeMethod(
                                        QCoreApplication::instance(),
                                        [state,
                                         result = std::move(result),
                                         error,
                                         done = std::move(done),
                                         failed = std::move(failed)]() mutable {
                                            // The member's state lives on; the member itself only
                                            // while `owner` is set.
                                            BackgroundWork* owner = state->owner;
                                            if (owner) {
                                                if (error)
                                                    failed(error);
                                                else
                                                    done(std::move(*result));
                                            }
                                            // `done` may have ended the screen, and the member with
                                            // it.
                                            --state->pending;
                                            ended();
                                            if (state->pending == 0 && state->owner)
                                                emit state->owner->idle();
                                        },
                                        Qt::QueuedConnection);
                                });
    }

    // run() for work that writes the books: counted in AppDatabase::writesUnderway() from now,
    // while it waits for a thread too, until it has ended, so that closing the window or leaving
    // the company asks before cutting it off.
    template <typename Work, typename Done>
    void write(Work work, Done done, Failed failed)
    {
        static_assert(!std::is_invocable_v<Work&, std::stop_token>,
                      "a write is not stopped halfway by its screen");
        auto handedOver = std::make_shared<HandedOverWrite>();
        run(
            [handedOver, work = std::move(work)]() mutable {
                const HandedOverWrite::Running running(*handedOver);
                return work();
            },
            std::move(done),
            std::move(failed));
    }

    // Runs `write` on a worker thread, then `settled` on the main thread with its error, or null
    // when it succeeded. For the writes a screen's buttons start; counted as write() counts.
    void write(std::function<void()> write, Failed settled);

    // Asks running work that takes a std::stop_token to stop; its results still arrive. Work
    // started later gets a fresh token.
    void stop();

    // The program is ending: asks the work of every member to stop, as if each member had gone,
    // and kills every document being read. Not undone.
    static void stopAll();

    Lane lane() const { return m_lane; }

    // Lets go of a large value on a worker thread, so that freeing it does not hold the window.
    // Counts as work in flight for waitForAll().
    static void release(std::shared_ptr<const void> value);

    // Work started and not yet delivered.
    int pending() const { return m_state->pending; }

    bool isIdle() const { return pending() == 0; }

    // Runs the main thread's events until every started work has been delivered, for tests and
    // tools; false when `timeoutMs` passed first.
    bool waitForIdle(int timeoutMs = 10000) const;

    // Work started by any member, gone ones included, and releases not yet done: what has not
    // yet come back to the main thread.
    static int inFlight();

    // Runs the main thread's events until nothing is in flight, so every result has been
    // delivered (and work started by a delivery has come back too); false when `timeoutMs`
    // passed first. For tests and tools.
    static bool waitForAll(int timeoutMs = 10000);

signals:
    // The last started work has been delivered.
    void idle();

private:
    // Shared with the work in flight; touched only on the main thread.
    struct State
    {
        BackgroundWork* owner = nullptr;
        int pending = 0;
        std::stop_source stop;
        // Stops the work when the program ends (stopAll).
        std::optional<std::stop_callback<std::function<void()>>> ending;
    };

    Lane m_lane;
    std::shared_ptr<State> m_state = makeState(this);

    static std::shared_ptr<State> makeState(BackgroundWork* owner);
    // The screens' own threads, never Qt's global pool: QtGui draws scaled pictures with helpers
    // from that pool while the main thread waits for them, so a write waiting for another
    // program's lock there held the window until it gave up.
    static QThreadPool& pool(Lane lane);
    // Count work in flight, process-wide; ended() runs on the main thread.
    static void began();
    static void ended();
};

} // namespace varnolt

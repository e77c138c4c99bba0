#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QVariant>

#include "database/DatabaseObservation.h"
#include "ui/Background.h"

class QWidget;

namespace varnolt {

// Follows one database observation for a screen: it starts when the screen is shown and stops
// when it is hidden or destroyed. Each start calls the factory again (on the main thread), so a
// screen shown anew follows a fresh observation. The first fetch runs on a worker thread; every
// value and the error come back to the main thread, in order, and only to a runner that still
// runs the same start. A failure goes to the error sink once and ends the run; stopping is never
// reported. A different key restarts a running observation; the same key changes nothing.
class ObservationRunner : public QObject
{
    Q_OBJECT

public:
    using ErrorSink = std::function<void(std::exception_ptr)>;

    // Attaches a runner to `view` (its parent). `sequence` returns a DatabaseObservation<T>;
    // `update` takes each T, or a std::shared_ptr<const T> to share it uncopied.
    template <typename Factory, typename Update>
    static ObservationRunner* observe(
        QWidget* view, Factory sequence, ErrorSink error, Update update, QVariant key = QVariant(0))
    {
        using Observation = std::invoke_result_t<Factory&>;
        using Value = std::decay_t<decltype(std::declval<Observation&>().current())>;
        Starter starter = [sequence = std::move(sequence), update = std::move(update)](
                              Executor executor, ErrorSink failed) mutable -> Launch {
            Observation observation = sequence();
            if constexpr (std::is_invocable_v<Update&, std::shared_ptr<const Value>>) {
                // A screen that keeps the value shared gets it uncopied.
                std::function<void(std::shared_ptr<const Value>)> onChange = update;
                return [observation = std::move(observation),
                        executor = std::move(executor),
                        onChange = std::move(onChange),
                        failed = std::move(failed)] {
                    return observation.startShared(executor, onChange, failed);
                };
            } else {
                std::function<void(Value)> onChange = update;
                return [observation = std::move(observation),
                        executor = std::move(executor),
                        onChange = std::move(onChange),
                        failed = std::move(failed)] {
                    return observation.start(executor, onChange, failed);
                };
            }
        };
        return new ObservationRunner(view, std::move(starter), std::move(error), std::move(key));
    }

    ~ObservationRunner() override;

    // A different key restarts the observation while the screen is shown; the same key does
    // nothing.
    void setKey(QVariant key);

    QVariant key() const { return m_key; }

    // Between a start and the stop, an error or the end.
    bool isRunning() const { return m_running; }

    // Test seam: the executor every runner started from now on hands to its observation is made
    // by `route` from the runner's own, so a test can hold deliveries back and release them. An
    // empty function restores the direct route.
    using Route = std::function<Executor(Executor)>;
    static void setRoute(Route route);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Starts the observation; runs off the main thread.
    using Launch = std::function<DatabaseSubscription()>;
    // Calls the factory on the main thread and prepares the start.
    using Starter = std::function<Launch(Executor, ErrorSink)>;

    ObservationRunner(QWidget* view, Starter starter, ErrorSink error, QVariant key);

    void start();
    void stop();
    void adopt(std::uint64_t run, const std::shared_ptr<DatabaseSubscription>& subscription);
    void failed(std::uint64_t run, std::exception_ptr error);
    // Cancels a subscription this runner has let go of, and frees what it holds, off the main
    // thread.
    static void end(DatabaseSubscription subscription);

    QWidget* m_view;
    Starter m_starter;
    ErrorSink m_error;
    QVariant m_key;
    // Counts starts; deliveries of an older run are dropped.
    std::uint64_t m_run = 0;
    bool m_running = false;
    DatabaseSubscription m_subscription;
    // The first fetch of each start; declared last, so it is gone before the rest.
    BackgroundWork m_work;
};

} // namespace varnolt

#include "ui/ObservationRunner.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace varnolt {

namespace {

ObservationRunner::Route& route()
{
    static ObservationRunner::Route instance;
    return instance;
}

} // namespace

void ObservationRunner::setRoute(Route route)
{
    varnolt::route() = std::move(route);
}

ObservationRunner::ObservationRunner(QWidget* view, Starter starter, ErrorSink error, QVariant key)
    : QObject(view)
    , m_view(view)
    , m_starter(std::move(starter))
    , m_error(std::move(error))
    , m_key(std::move(key))
{
    view->installEventFilter(this);
    if (view->isVisible())
        start();
}

ObservationRunner::~ObservationRunner()
{
    stop();
}

void ObservationRunner::setKey(QVariant key)
{
    if (key == m_key)
        return;
    m_key = std::move(key);
    // A new key starts anew, also after a failure, as long as the screen is shown.
    if (m_running || m_view->isVisible()) {
        stop();
        start();
    }
}

bool ObservationRunner::eventFilter(QObject* watched, QEvent* event)
{
    // A minimised window's widgets get spontaneous hide and show events: the screen has not
    // gone away, so its observations go on.
    if (watched == m_view && !event->spontaneous()) {
        if (event->type() == QEvent::Show && !m_running)
            start();
        else if (event->type() == QEvent::Hide)
            stop();
    }
    return QObject::eventFilter(watched, event);
}

void ObservationRunner::start()
{
    const std::uint64_t run = ++m_run;
    m_running = true;
    QPointer<ObservationRunner> guard(this);
    // Everything the observation hands over goes through here: to the main thread, and only to
    // this runner while it still runs this start.
    Executor executor = [guard, run](std::function<void()> job) {
        QMetaObject::invokeMethod(
            qApp,
            [guard, run, job = std::move(job)] {
                if (guard && guard->m_running && guard->m_run == run)
                    job();
            },
            Qt::QueuedConnection);
    };
    if (const Route& routed = route())
        executor = routed(std::move(executor));
    ErrorSink failed = [guard, run](std::exception_ptr error) {
        // Already on the main thread: errors come through the executor.
        if (guard)
            guard->failed(run, std::move(error));
    };
    Launch launch = m_starter(std::move(executor), std::move(failed));
    // The first fetch reads the database: keep it off the main thread. A runner that is gone gets
    // nothing, and the subscription ends with the undelivered result.
    m_work.run(
        [launch = std::move(launch)] { return std::make_shared<DatabaseSubscription>(launch()); },
        [this, run](const std::shared_ptr<DatabaseSubscription>& subscription) {
            adopt(run, subscription);
        },
        [this, run](std::exception_ptr error) { this->failed(run, std::move(error)); });
}

void ObservationRunner::adopt(std::uint64_t run,
                              const std::shared_ptr<DatabaseSubscription>& subscription)
{
    if (run != m_run || !m_running) {
        // Stopped or restarted meanwhile: the old subscription ends, off this thread.
        end(std::move(*subscription));
        return;
    }
    m_subscription = std::move(*subscription);
}

void ObservationRunner::failed(std::uint64_t run, std::exception_ptr error)
{
    if (run != m_run || !m_running)
        return;
    m_running = false;
    end(std::move(m_subscription));
    if (m_error)
        m_error(std::move(error));
}

void ObservationRunner::stop()
{
    m_running = false;
    ++m_run;
    end(std::move(m_subscription));
}

void ObservationRunner::end(DatabaseSubscription subscription)
{
    // An observation that drops repeated values keeps a copy of the last one: at a million
    // vouchers a year's ledger or vouchers, whose freeing held the main thread for a large part
    // of a second when a screen closed. It is cancelled and let go on a worker; what it still
    // delivers meanwhile finds this run over. Without the application no worker takes it.
    if (!subscription.isActive() || !QCoreApplication::instance()) {
        subscription.cancel();
        return;
    }
    BackgroundWork::release(std::make_shared<DatabaseSubscription>(std::move(subscription)));
}

} // namespace varnolt

#include "ui/Background.h"

#include <algorithm>
#include <atomic>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace varnolt {

namespace {

std::atomic<int>& inFlightCount()
{
    static std::atomic<int> count = 0;
    return count;
}

// Asked to stop when the program ends; touched on the main thread only.
std::stop_source& programEnding()
{
    static std::stop_source ending;
    return ending;
}

} // namespace

BackgroundWork::BackgroundWork(Lane lane)
    : m_lane(lane)
{}

QThreadPool& BackgroundWork::pool(Lane lane)
{
    static QThreadPool* const screens = [] {
        auto* made = new QThreadPool;
        // Many of the jobs wait rather than compute (a write behind another program's lock, a
        // slow disk), so more of them than cores may run.
        made->setMaxThreadCount(std::max(8, QThread::idealThreadCount()));
        // Kept once made: the main thread starts them, and starting one while a large company's
        // books are read is slow.
        made->setExpiryTimeout(-1);
        return made;
    }();
    static QThreadPool* const documents = [] {
        auto* made = new QThreadPool;
        // Most of them wait for a child process that does the reading.
        made->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        return made;
    }();
    static const bool emptiedAtTheEnd = [] {
        // Emptied while the application object still takes deliveries, as Qt's own pool is;
        // work that can stop is asked to first.
        qAddPostRoutine([] {
            stopAll();
            BackgroundWork::pool(Lane::documents).waitForDone();
            BackgroundWork::pool(Lane::screen).waitForDone();
        });
        return true;
    }();
    (void)emptiedAtTheEnd;
    return lane == Lane::documents ? *documents : *screens;
}

void BackgroundWork::stopAll()
{
    BoundedProgram::stopAll();
    programEnding().request_stop();
}

void BackgroundWork::began()
{
    ++inFlightCount();
}

void BackgroundWork::ended()
{
    --inFlightCount();
}

int BackgroundWork::inFlight()
{
    return inFlightCount();
}

std::shared_ptr<BackgroundWork::State> BackgroundWork::makeState(BackgroundWork* owner)
{
    auto state = std::make_shared<State>();
    state->owner = owner;
    // Runs at once when the program is ending already. The state outlives its callback, which
    // is its member.
    state->ending.emplace(programEnding().get_token(),
                          std::function<void()>([raw = state.get()] { raw->stop.request_stop(); }));
    return state;
}

BackgroundWork::~BackgroundWork()
{
    m_state->owner = nullptr;
    m_state->stop.request_stop();
}

void BackgroundWork::write(std::function<void()> write, Failed settled)
{
    // Made before the call: the arguments' order of evaluation is unspecified, so moving `settled`
    // into one argument while another copies it could copy an empty function.
    auto succeeded = [settled](int) {
        settled(nullptr);
    };
    this->write(
        [write = std::move(write)] {
            write();
            return 0;
        },
        std::move(succeeded),
        std::move(settled));
}

void BackgroundWork::stop()
{
    m_state->stop.request_stop();
    m_state->stop = std::stop_source();
    if (programEnding().stop_requested())
        m_state->stop.request_stop();
}

void BackgroundWork::release(std::shared_ptr<const void> value)
{
    if (!value)
        return;
    began();
    pool(Lane::screen).start([value = std::move(value)]() mutable {
        value.reset();
        // Counted down on the main thread, where waitForAll() waits for events.
        if (QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), &ended, Qt::QueuedConnection);
        else
            ended();
    });
}

bool BackgroundWork::waitForIdle(int timeoutMs) const
{
    if (isIdle())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &BackgroundWork::idle, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    return isIdle();
}

bool BackgroundWork::waitForAll(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    // Every count down is an event on the main thread; this timer wakes the wait at the deadline,
    // and is started again should it come a little early.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (inFlight() > 0 && !deadline.hasExpired()) {
        if (!wake.isActive())
            wake.start(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return inFlight() == 0;
}

} // namespace varnolt

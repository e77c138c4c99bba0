#include "ui/Background.h"

#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

namespace varnolt {

std::shared_ptr<BackgroundWork::State> BackgroundWork::makeState(BackgroundWork* owner)
{
    auto state = std::make_shared<State>();
    state->owner = owner;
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
    run(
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
}

void BackgroundWork::release(std::shared_ptr<const void> value)
{
    if (!value)
        return;
    QThreadPool::globalInstance()->start([value = std::move(value)]() mutable { value.reset(); });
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

} // namespace varnolt

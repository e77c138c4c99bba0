#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "ui/Background.h"

namespace varnolt {

// Computes what a screen shows from a delivered value on a worker thread and hands only the
// newest result back to the main thread: a result overtaken by a later run is dropped, so a slow
// computation of an old value never replaces a newer one, and work that takes a std::stop_token
// is asked to stop once overtaken. A member of the screen: nothing arrives after it is gone.
template <typename Result>
class LatestResult
{
public:
    explicit LatestResult(BackgroundWork::Lane lane = BackgroundWork::Lane::screen)
        : m_work(lane)
    {}

    template <typename Work>
    void
    run(Work work, std::function<void(Result)> done, std::function<void(std::exception_ptr)> failed)
    {
        const std::uint64_t run = ++*m_latest;
        auto latest = m_latest;
        m_work.stop();
        m_work.run(
            std::move(work),
            [latest, run, done = std::move(done)](Result result) {
                if (*latest == run)
                    done(std::move(result));
            },
            [latest, run, failed = std::move(failed)](std::exception_ptr error) {
                if (*latest == run)
                    failed(error);
            });
    }

    // Runs started and not yet delivered or dropped.
    int pending() const { return m_work.pending(); }

    BackgroundWork& work() { return m_work; }

private:
    std::shared_ptr<std::uint64_t> m_latest = std::make_shared<std::uint64_t>(0);
    BackgroundWork m_work;
};

} // namespace varnolt

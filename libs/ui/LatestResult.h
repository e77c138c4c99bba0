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
// computation of an old value never replaces a newer one. Nothing arrives after the owner is gone.
template <typename Result>
class LatestResult
{
public:
    explicit LatestResult(QObject* owner)
        : m_owner(owner)
    {}

    template <typename Work>
    void
    run(Work work, std::function<void(Result)> done, std::function<void(std::exception_ptr)> failed)
    {
        const std::uint64_t run = ++*m_latest;
        auto latest = m_latest;
        ++*m_pending;
        auto pending = m_pending;
        runInBackground(
            m_owner,
            std::move(work),
            [latest, pending, run, done = std::move(done)](Result result) {
                --*pending;
                if (*latest == run)
                    done(std::move(result));
            },
            [latest, pending, run, failed = std::move(failed)](std::exception_ptr error) {
                --*pending;
                if (*latest == run)
                    failed(error);
            });
    }

    // Runs started and not yet delivered or dropped.
    int pending() const { return *m_pending; }

private:
    QObject* m_owner;
    std::shared_ptr<std::uint64_t> m_latest = std::make_shared<std::uint64_t>(0);
    std::shared_ptr<int> m_pending = std::make_shared<int>(0);
};

} // namespace varnolt

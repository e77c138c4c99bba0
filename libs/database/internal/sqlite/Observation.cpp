/*
 * Runs immediate deliveries on the calling thread and ties an observation to a movable handle.
 * Cancelling marks the shared state, takes it off the pool's list if the pool still exists, and
 * lets go of both.
 */
#include "database/internal/sqlite/Observation.h"

#include "database/internal/sqlite/PoolState.h"

namespace varnolt::sqlite {

Executor immediateExecutor()
{
    return [](const std::function<void()>& job) {
        job();
    };
}

ObservationHandle::ObservationHandle(std::shared_ptr<ObservationState> state,
                                     std::weak_ptr<PoolState> pool)
    : m_state(std::move(state))
    , m_pool(std::move(pool))
{}

ObservationHandle::ObservationHandle(ObservationHandle&& other) noexcept = default;

ObservationHandle& ObservationHandle::operator=(ObservationHandle&& other) noexcept
{
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
        m_pool = std::move(other.m_pool);
    }
    return *this;
}

ObservationHandle::~ObservationHandle()
{
    cancel();
}

void ObservationHandle::cancel()
{
    if (!m_state) {
        return;
    }
    // Set before the removal: a delivery already queued holds the state itself and looks at this
    // flag when it comes up.
    m_state->cancelled = true;
    if (auto pool = m_pool.lock()) {
        pool->remove(m_state.get());
    }
    m_state.reset();
    m_pool.reset();
}

bool ObservationHandle::isActive() const
{
    return m_state && !m_state->isOver();
}

} // namespace varnolt::sqlite

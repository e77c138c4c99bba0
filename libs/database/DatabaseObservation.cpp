/*
 * Ties a running observation to the lifetime of its subscription, and supplies the executor that
 * runs jobs on the spot.
 */
#include "database/DatabaseObservation.h"

namespace varnolt {

Executor immediateExecutor()
{
    return [](const std::function<void()>& job) {
        job();
    };
}

DatabaseSubscription::DatabaseSubscription(std::unique_ptr<Handle> handle)
    : m_handle(std::move(handle))
{}

DatabaseSubscription::DatabaseSubscription(DatabaseSubscription&& other) noexcept = default;

DatabaseSubscription& DatabaseSubscription::operator=(DatabaseSubscription&& other) noexcept
{
    if (this != &other) {
        // Stops the observation held so far before the other one takes its place.
        cancel();
        m_handle = std::move(other.m_handle);
    }
    return *this;
}

DatabaseSubscription::~DatabaseSubscription()
{
    cancel();
}

void DatabaseSubscription::cancel()
{
    // The handle is empty after a move or an earlier cancel, so calling again does nothing.
    if (m_handle) {
        m_handle->cancel();
        m_handle.reset();
    }
}

bool DatabaseSubscription::isActive() const
{
    return m_handle && m_handle->isActive();
}

} // namespace varnolt

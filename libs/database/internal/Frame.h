#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>

#include "core/books/AuditEvent.h"
#include "core/foundation/Uuid.h"
#include "database/AppDatabase.h"
#include "database/DatabaseObservation.h"
#include "database/PassedOverRows.h"
#include "database/internal/Access.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Observation.h"
#include "database/internal/sqlite/Pool.h"

// The three shapes of a database operation, and the audit row. An operation is a write (one
// immediate transaction on the writer), a read (one snapshot) or an observation; inner steps take
// the running transaction's connection instead of the handle, so one operation can combine them.
// Never call a public operation from inside another one's body: reuse goes through inner steps.
namespace varnolt {

// Runs body(sqlite::Connection&) in one immediate write transaction on the writer and returns its
// result: committed when the body returns, rolled back completely when it throws (the error is
// rethrown unchanged). Writes run one at a time; a write blocked by another process waits up to
// the busy timeout.
template <typename F>
auto write(const AppDatabase& database, F&& body)
{
    return AppDatabaseAccess::writer(database).write(std::forward<F>(body));
}

// write(), given up with SQLITE_INTERRUPT (a DatabaseError) once `stop` is asked to stop while it
// waits for the writer or for another program's lock.
template <typename F>
auto write(const AppDatabase& database, std::stop_token stop, F&& body)
{
    return AppDatabaseAccess::writer(database).write(std::move(stop), std::forward<F>(body));
}

// Runs body(sqlite::Connection&) on one read snapshot of the committed data.
template <typename F>
auto read(const AppDatabase& database, F&& body)
{
    return AppDatabaseAccess::writer(database).read(std::forward<F>(body));
}

// Appends one audit event inside the caller's transaction: a new id, the handle's clock, `kind`,
// `summary`, `entityId` and the app's version. Every write that logs goes through here, after the
// changes it describes, so the row commits exactly when they do.
void appendAudit(const AppDatabase& database,
                 sqlite::Connection& connection,
                 AuditKind kind,
                 std::string summary,
                 std::optional<std::string> entityId);

// The entity id of a record with a UUID key: the upper-case hyphenated text.
std::string entityId(const Uuid& id);

namespace frame_detail {

class SubscriptionHandle final : public DatabaseSubscription::Handle
{
public:
    explicit SubscriptionHandle(sqlite::ObservationHandle handle)
        : m_handle(std::move(handle))
    {}

    void cancel() override { m_handle.cancel(); }

    [[nodiscard]] bool isActive() const override { return m_handle.isActive(); }

private:
    sqlite::ObservationHandle m_handle;
};

// The inside would throw a failing first fetch from start() and end later failures quietly; an
// observer that gave no handler learns of neither.
inline std::function<void(std::exception_ptr)>
handlerOrNone(std::function<void(std::exception_ptr)> onError)
{
    if (onError) {
        return onError;
    }
    return [](const std::exception_ptr&) {
    };
}

} // namespace frame_detail

// The public observation of `fetch`. It holds a copy of the handle; each start() runs its own
// observation on the handle's pool. Errors always go to onError (a failing first fetch too).
// `update`, when given, brings a shared value up to date after a change to some of its tables
// (ValueObservation::updating).
template <typename T>
DatabaseObservation<T> observe(const AppDatabase& database,
                               std::function<T(sqlite::Connection&)> fetch,
                               bool removeDuplicates,
                               typename sqlite::ValueObservation<T>::Update update = {})
{
    auto observation = std::make_shared<sqlite::ValueObservation<T>>(fetch);
    if constexpr (std::equality_comparable<T> && std::copy_constructible<T>) {
        if (removeDuplicates) {
            *observation = observation->removingDuplicates();
        }
    } else if (removeDuplicates) {
        throw std::logic_error("values without equality cannot drop duplicates");
    }
    if (update) {
        *observation = observation->updating(std::move(update));
    }
    auto starter = [database, observation](Executor executor,
                                           std::function<void(T)> onChange,
                                           std::function<void(std::exception_ptr)> onError) {
        return DatabaseSubscription(std::make_unique<frame_detail::SubscriptionHandle>(
            observation->start(AppDatabaseAccess::writer(database),
                               std::move(executor),
                               std::move(onChange),
                               frame_detail::handlerOrNone(std::move(onError)))));
    };
    auto sharedStarter = [database,
                          observation](Executor executor,
                                       std::function<void(std::shared_ptr<const T>)> onChange,
                                       std::function<void(std::exception_ptr)> onError) {
        return DatabaseSubscription(std::make_unique<frame_detail::SubscriptionHandle>(
            observation->startShared(AppDatabaseAccess::writer(database),
                                     std::move(executor),
                                     std::move(onChange),
                                     frame_detail::handlerOrNone(std::move(onError)))));
    };
    auto reader = [database, fetch = std::move(fetch)] {
        return read(database, fetch);
    };
    return DatabaseObservation<T>(std::move(starter), std::move(reader), std::move(sharedStarter));
}

// The observation of a list whose rows stand alone. Each fetch runs inside a PassedOverRows of its
// own, on whichever thread reads it, and carries the rows it passed over with the list.
template <typename T>
DatabaseObservation<Listed<T>> observeList(const AppDatabase& database,
                                           std::function<std::vector<T>(sqlite::Connection&)> fetch)
{
    return observe<Listed<T>>(
        database,
        [fetch = std::move(fetch)](sqlite::Connection& connection) {
            const PassedOverRows passedOver;
            std::vector<T> rows = fetch(connection);
            return Listed<T>(std::move(rows), passedOver.rows());
        },
        true);
}

} // namespace varnolt

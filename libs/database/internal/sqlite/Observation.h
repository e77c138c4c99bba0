#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "database/internal/sqlite/Pool.h"

namespace varnolt::sqlite {

// Where deliveries run: the callee runs (or queues) the job. In the app, a post to the Qt main
// thread; immediateExecutor() runs it on the fetching thread.
using Executor = std::function<void(std::function<void()>)>;

Executor immediateExecutor();

struct ObservationState;

// Keeps an observation running. Destroying it or calling cancel() stops delivery: once cancel()
// has returned, no value or error is delivered any more on an executor that runs jobs on the
// cancelling thread (values already queued there are dropped when they come up).
class ObservationHandle
{
public:
    ObservationHandle() = default;
    ObservationHandle(std::shared_ptr<ObservationState> state, std::weak_ptr<PoolState> pool);
    ObservationHandle(ObservationHandle&& other) noexcept;
    ObservationHandle& operator=(ObservationHandle&& other) noexcept;
    ObservationHandle(const ObservationHandle&) = delete;
    ObservationHandle& operator=(const ObservationHandle&) = delete;
    ~ObservationHandle();

    void cancel();
    // False once cancelled or ended by an error.
    [[nodiscard]] bool isActive() const;

private:
    std::shared_ptr<ObservationState> m_state;
    std::weak_ptr<PoolState> m_pool;
};

// What changed since an observation's last fetch: every table it read, or these of them.
struct TableChanges
{
    bool all = true;
    std::set<std::string> tables;
};

// Type-erased observation, as the pool runs it.
struct ObservationSpec
{
    // Runs on a reader inside a read transaction. Returns the job that delivers the fetched value,
    // or an empty function to drop it (a duplicate).
    std::function<std::function<void()>(Connection&, const TableChanges&)> fetch;
    // Told once, on the executor, when a fetch fails; the observation then ends. When empty, a
    // failing first fetch throws from start() and a later failure ends the observation quietly.
    std::function<void(std::exception_ptr)> onError;
};

// A value fetched now and again after every commit that touched a table the last fetch read.
//
// - The first fetch runs synchronously in start(), on a reader; its value goes to the executor.
// - The tables a fetch reads are what SQLite's authorizer reports while its statements are
//   prepared. Tables a write changes come from the authorizer (INSERT/UPDATE/DELETE, any table
//   kind) and the update hook (rows changed by triggers and foreign-key actions); they are
//   delivered when the transaction commits and dropped when it rolls back. Schema changes count
//   as changing every table. The update hook alone would miss WITHOUT ROWID tables, the
//   truncate optimisation of a DELETE without WHERE and rows replaced by ON CONFLICT REPLACE;
//   the authorizer covers those, at the price of counting a statement that changed no row.
//   Tables are told apart by name only (not by attached database). Changes made by other
//   processes or other pools are not seen: call Pool::markChanged() for them.
// - Refetches run one at a time per pool on a background thread, on a reader (the writer for a
//   single-connection pool). Commits that arrive while a fetch runs cause one more fetch, so
//   several quick commits may be coalesced, but the last value always follows the last commit.
// - Values are queued on the executor without bound. removingDuplicates() drops a value equal
//   to the one fetched before it.
// - updating() brings the last value up to date after commits that changed only some of the
//   tables it was read from, instead of fetching it whole (a large value whose small part
//   changes often); only startShared() of an observation that removes duplicates uses it.
template <typename T>
class ValueObservation
{
public:
    // Given the last value and the tables changed since it was fetched (some of those it read):
    // the value now, the last one itself when nothing in it changed, or null to fetch it whole.
    using Update = std::function<std::shared_ptr<const T>(
        Connection&, const std::shared_ptr<const T>& last, const std::set<std::string>& changed)>;

    explicit ValueObservation(std::function<T(Connection&)> fetch)
        : m_fetch(std::move(fetch))
    {}

    [[nodiscard]] ValueObservation updating(Update update) const
    {
        ValueObservation copy = *this;
        copy.m_update = std::move(update);
        return copy;
    }

    [[nodiscard]] ValueObservation
    removingDuplicates() const requires std::equality_comparable<T> && std::copy_constructible<T>
    {
        ValueObservation copy = *this;
        copy.m_equal = [](const T& a, const T& b) {
            return a == b;
        };
        return copy;
    }

    // Each value shared with the observer as fetched: the value kept for dropping duplicates is
    // the one handed over, not a copy.
    ObservationHandle startShared(Pool& pool,
                                  Executor executor,
                                  std::function<void(std::shared_ptr<const T>)> onChange,
                                  std::function<void(std::exception_ptr)> onError = {}) const
    {
        ObservationSpec spec;
        spec.onError = std::move(onError);
        spec.fetch =
            [fetch = m_fetch,
             equal = m_equal,
             update = m_update,
             last = std::make_shared<std::shared_ptr<const T>>(),
             onChange = std::move(onChange)](Connection& connection,
                                             const TableChanges& changes) -> std::function<void()> {
            std::shared_ptr<const T> value;
            if (update && equal && *last && !changes.all) {
                value = update(connection, *last, changes.tables);
            }
            if (!value) {
                value = std::make_shared<const T>(fetch(connection));
            }
            if (equal) {
                if (*last && (value == *last || equal(**last, *value))) {
                    return {};
                }
                *last = value;
            }
            return [onChange, value] {
                onChange(value);
            };
        };
        return pool.startObservation(std::move(spec), std::move(executor));
    }

    ObservationHandle start(Pool& pool,
                            Executor executor,
                            std::function<void(T)> onChange,
                            std::function<void(std::exception_ptr)> onError = {}) const
    {
        ObservationSpec spec;
        spec.onError = std::move(onError);
        spec.fetch = [fetch = m_fetch,
                      equal = m_equal,
                      last = std::make_shared<std::optional<T>>(),
                      onChange = std::move(onChange)](
                         Connection& connection, const TableChanges&) -> std::function<void()> {
            auto value = std::make_shared<T>(fetch(connection));
            if (equal) {
                if (*last && equal(**last, *value)) {
                    return {};
                }
                if constexpr (std::copy_constructible<T>) {
                    *last = *value;
                }
            }
            return [onChange, value] {
                onChange(std::move(*value));
            };
        };
        return pool.startObservation(std::move(spec), std::move(executor));
    }

private:
    std::function<T(Connection&)> m_fetch;
    std::function<bool(const T&, const T&)> m_equal;
    Update m_update;
};

} // namespace varnolt::sqlite

#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace varnolt {

// Where an observation delivers its values: the callee runs the job or queues it. In the app, a
// post to the Qt main thread (guarded, so that a closed screen gets nothing late).
using Executor = std::function<void(std::function<void()>)>;

// Runs every job at once, on the thread that fetched the value.
[[nodiscard]] Executor immediateExecutor();

// Keeps one started observation delivering. cancel() or destruction stops it: once cancel() has
// returned, nothing more is delivered on an executor that runs its jobs on the cancelling thread
// (jobs already queued there are dropped when they come up).
class DatabaseSubscription
{
public:
    // What the database layer hands over for a running observation.
    class Handle
    {
    public:
        virtual ~Handle() = default;
        virtual void cancel() = 0;
        [[nodiscard]] virtual bool isActive() const = 0;
    };

    DatabaseSubscription() = default;
    explicit DatabaseSubscription(std::unique_ptr<Handle> handle);
    DatabaseSubscription(DatabaseSubscription&& other) noexcept;
    DatabaseSubscription& operator=(DatabaseSubscription&& other) noexcept;
    DatabaseSubscription(const DatabaseSubscription&) = delete;
    DatabaseSubscription& operator=(const DatabaseSubscription&) = delete;
    ~DatabaseSubscription();

    void cancel();
    // False once cancelled, or once an error has ended the observation.
    [[nodiscard]] bool isActive() const;

private:
    std::unique_ptr<Handle> m_handle;
};

// A live value of a company database, returned by every observe… operation of AppDatabase.
//
// - Nothing is read until start(). start() fetches the first value at once (on a reader) and hands
//   it to the executor; after every later commit through the same AppDatabase (or a copy) that
//   touched what the last fetch read, it fetches again on a background thread and hands the new
//   value over. AppDatabase::refreshAfterExternalChange() makes every running observation fetch.
// - Observations that drop duplicates skip a value equal to the one fetched before it.
// - Values wait on the executor in order, without bound.
// - When a fetch throws, onError gets the error on the executor and the observation ends.
// - Each start() runs an observation of its own; the DatabaseObservation can be started again.
// - current() is one read of the value now, outside any observation (the MCP tools use it).
template <typename T>
class DatabaseObservation
{
public:
    using OnChange = std::function<void(T)>;
    using OnShared = std::function<void(std::shared_ptr<const T>)>;
    using OnError = std::function<void(std::exception_ptr)>;
    using Starter = std::function<DatabaseSubscription(Executor, OnChange, OnError)>;
    using SharedStarter = std::function<DatabaseSubscription(Executor, OnShared, OnError)>;
    using Reader = std::function<T()>;

    // Made by the database layer.
    DatabaseObservation(Starter starter, Reader reader, SharedStarter sharedStarter = {})
        : m_starter(std::move(starter))
        , m_sharedStarter(std::move(sharedStarter))
        , m_reader(std::move(reader))
    {}

    [[nodiscard]] DatabaseSubscription
    start(Executor executor, OnChange onChange, OnError onError) const
    {
        return m_starter(std::move(executor), std::move(onChange), std::move(onError));
    }

    // The same, each value handed over as it was fetched and never copied: an observation that
    // drops duplicates keeps the value it compares the next one with, and a large value (a year's
    // vouchers) is then shared with the observer instead of copied for it.
    [[nodiscard]] DatabaseSubscription
    startShared(Executor executor, OnShared onShared, OnError onError) const
    {
        if (m_sharedStarter)
            return m_sharedStarter(std::move(executor), std::move(onShared), std::move(onError));
        return start(
            std::move(executor),
            [onShared = std::move(onShared)](T value) {
                onShared(std::make_shared<const T>(std::move(value)));
            },
            std::move(onError));
    }

    // Throws the fetch's error.
    [[nodiscard]] T current() const { return m_reader(); }

private:
    Starter m_starter;
    SharedStarter m_sharedStarter;
    Reader m_reader;
};

} // namespace varnolt

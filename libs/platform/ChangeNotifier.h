#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/Environment.h"

namespace varnolt {

// A system-wide signal by name, without payload, that reaches every process of the user observing
// the name, the posting process included. No daemon: each name is one file in a private folder;
// posting opens the file for writing and closes it, and observers watch the folder with inotify.
//
// Delivery is at least once per post while an observation is running; a post made before an
// observation starts is not seen by it. Callbacks run on the observation's own thread: callers
// hop to their executor (the Qt main thread, a strand) from there.
class ChangeNotifier
{
public:
    // A running observation. Destroying it (or cancel()) stops delivery: when the destructor
    // returns the thread has ended and no callback runs any more. Destroying it from inside its
    // own callback is allowed; the thread then ends as soon as the callback returns.
    class Observation
    {
    public:
        Observation() = default;
        Observation(Observation&& other) noexcept = default;
        Observation& operator=(Observation&& other) noexcept;
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;
        ~Observation();

        void cancel() noexcept;

        [[nodiscard]] bool isActive() const noexcept { return m_thread.joinable(); }

    private:
        friend class ChangeNotifier;
        struct State;
        Observation(std::shared_ptr<State> state, std::thread thread);

        std::shared_ptr<State> m_state;
        std::thread m_thread;
    };

    // Signals in `folder`, which is created private to the user (0700) when missing.
    explicit ChangeNotifier(std::filesystem::path folder);

    // Signals in the user's runtime folder (DataRoot::runtimeDirectory).
    [[nodiscard]] static ChangeNotifier
    forUser(const Environment& environment = Environment::process());

    [[nodiscard]] const std::filesystem::path& folder() const noexcept { return m_folder; }

    // A name is one safe file name: not empty, no "/" or NUL, not "." or "..", at most 255 bytes.
    [[nodiscard]] static bool isValidName(std::string_view name) noexcept;

    // Posts the signal. Throws PlatformError::InvalidSignalName for a bad name; any other failure
    // (the folder cannot be made or is not ours, the file cannot be written) returns false, so
    // callers that announce a change never fail because of it.
    bool post(std::string_view name) const;

    // Calls `callback` on a thread of its own after every post of `name`, until the observation
    // ends. The watch is in place when this returns, so a post made afterwards is delivered.
    // Exceptions from the callback are swallowed: one failed delivery must not end the others.
    // Throws PlatformError for a bad name or an unsafe folder, std::filesystem::filesystem_error or
    // std::system_error when the folder, the watch or the thread cannot be made.
    [[nodiscard]] Observation observe(std::string_view name, std::function<void()> callback) const;

private:
    std::filesystem::path m_folder;
};

} // namespace varnolt

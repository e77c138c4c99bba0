/*
 * Signals between processes by touching a named file in a private folder. post() opens and closes
 * the file; observe() sets up an inotify watch on the folder and starts a thread that calls back
 * for each event carrying the wanted name. The observation and its thread share one state object,
 * holding the watch, a stop flag and an eventfd that wakes the thread from its wait. Cancelling
 * sets the flag, writes to the eventfd and then joins the thread.
 */
#include "platform/ChangeNotifier.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <system_error>
#include <utility>

#include "platform/DataRoot.h"
#include "platform/PlatformError.h"
#include "platform/PrivateFiles.h"
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt {
namespace {

// Reads errno, so it must be called directly after the failed call, before anything else can
// change it.
std::system_error systemError(const char* what)
{
    return std::system_error(errno, std::generic_category(), what);
}

std::filesystem::filesystem_error signalFolderError(const char* what,
                                                    const std::filesystem::path& folder)
{
    return std::filesystem::filesystem_error(
        what, folder, std::error_code(errno, std::generic_category()));
}

void requireValidName(std::string_view name)
{
    if (!ChangeNotifier::isValidName(name))
        throw PlatformError(PlatformError::InvalidSignalName{std::string(name)});
}

} // namespace

// Owned jointly by the Observation and its thread, so it outlives whichever lets go first.
// Everything but `stopped` is filled in before the thread starts and not changed afterwards, which
// is why only that field is atomic.
struct ChangeNotifier::Observation::State
{
    std::string name;
    std::function<void()> callback;
    UniqueFd inotify;
    UniqueFd wake;
    std::atomic<bool> stopped = false;

    void run() const;
    [[nodiscard]] bool matches(const inotify_event& event) const;
};

bool ChangeNotifier::Observation::State::matches(const inotify_event& event) const
{
    // A full queue dropped events, perhaps ours: one extra refresh is cheaper than a lost one.
    if (event.mask & IN_Q_OVERFLOW)
        return true;
    // The kernel pads the name with NUL bytes and counts them in `len`; building the view from the
    // C string stops at the first NUL, so padding does not spoil the comparison. Events about the
    // folder itself carry no name and have `len` 0.
    return event.len > 0 && std::string_view(event.name) == name;
}

void ChangeNotifier::Observation::State::run() const
{
    // Room for at least 16 events with the longest names: 16 * (16 + 255 + 1) = 4352 bytes on
    // Linux. The alignment is needed because events are read in place from the buffer.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    while (!stopped.load()) {
        // Waits without a timeout, so an idle observation costs nothing; the eventfd is what lets
        // cancel() end the wait.
        pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0) {
            if (fds[0].revents != 0)
                return;
            continue;
        }
        const ssize_t length = ::read(inotify.get(), buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return;
        }
        for (const char* at = buffer; at < buffer + length;) {
            const auto& event = *reinterpret_cast<const inotify_event*>(at);
            // Records vary in length, so the step to the next one includes this event's padded
            // name. It is taken before the `continue` below, which would otherwise loop on the
            // same event for ever.
            at += sizeof(inotify_event) + event.len;
            if (!matches(event))
                continue;
            // One read can hold several events. Checking again before each call keeps a callback
            // that cancelled its own observation from being called for the rest of the batch.
            if (stopped.load())
                return;
            try {
                callback();
            } catch (...) {
                // Swallowed on purpose: the signal has no one to report to.
            }
        }
    }
}

ChangeNotifier::Observation::Observation(std::shared_ptr<State> state, std::thread thread)
    : m_state(std::move(state))
    , m_thread(std::move(thread))
{}

ChangeNotifier::Observation& ChangeNotifier::Observation::operator=(Observation&& other) noexcept
{
    if (this != &other) {
        // The current thread has to be finished first: assigning over a joinable std::thread
        // terminates the program.
        cancel();
        m_state = std::move(other.m_state);
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

ChangeNotifier::Observation::~Observation()
{
    cancel();
}

// May be called repeatedly, and on an empty or moved-from observation, since a thread that is not
// joinable is skipped. Called from another thread, it blocks until a running callback has
// returned, so the caller must not hold a lock that callback needs.
void ChangeNotifier::Observation::cancel() noexcept
{
    if (m_thread.joinable()) {
        // The flag is set before the wake-up, so the thread sees it whether it is waiting or
        // between two events. The eventfd is never read, so it stays readable and a later poll
        // returns at once.
        m_state->stopped.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_state->wake.get(), &one, sizeof one);
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach(); // cancelled from its own callback: it ends when the callback returns
        else
            m_thread.join();
    }
    m_state.reset();
}

ChangeNotifier::ChangeNotifier(std::filesystem::path folder)
    : m_folder(std::move(folder))
{}

ChangeNotifier ChangeNotifier::forUser(const Environment& environment)
{
    return ChangeNotifier(DataRoot::runtimeDirectory(environment));
}

bool ChangeNotifier::isValidName(std::string_view name) noexcept
{
    // The explicit length 2 keeps the NUL in the set of forbidden characters; a plain C string
    // would end after the slash.
    return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".."
           && name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool ChangeNotifier::post(std::string_view name) const
{
    // Outside the try block on purpose of the contract: a bad name throws, while failures further
    // down become false.
    requireValidName(name);
    try {
        UniqueFd folder = openPrivateFolder(m_folder);
        // Opening for writing and closing is the signal (IN_CLOSE_WRITE); the file stays empty.
        // O_NOFOLLOW and O_NONBLOCK: never write through a link or hang on a planted pipe.
        UniqueFd file(::openat(folder.get(),
                               std::string(name).c_str(),
                               O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                               0600));
        return static_cast<bool>(file);
    } catch (const std::exception&) {
        return false;
    }
}

ChangeNotifier::Observation ChangeNotifier::observe(std::string_view name,
                                                    std::function<void()> callback) const
{
    requireValidName(name);
    auto state = std::make_shared<Observation::State>();
    state->name = std::string(name);
    state->callback = std::move(callback);

    // The folder must exist before it can be watched; its descriptor is not needed.
    (void)openPrivateFolder(m_folder);
    state->inotify = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!state->inotify)
        throw systemError("inotify_init1");
    state->wake = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!state->wake)
        throw systemError("eventfd");
    // A post closes a file opened for writing; a writer that replaces the file moves it in.
    const std::uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;
    // The watch is added before the thread starts; events arriving in between queue in the kernel
    // and are read on the thread's first pass.
    if (::inotify_add_watch(state->inotify.get(), m_folder.c_str(), mask) < 0)
        throw signalFolderError("cannot watch the signal folder", m_folder);

    // The lambda copies the shared pointer, which keeps the state alive for a thread that cancel()
    // detached.
    std::thread thread([state] { state->run(); });
    return Observation(std::move(state), std::move(thread));
}

} // namespace varnolt

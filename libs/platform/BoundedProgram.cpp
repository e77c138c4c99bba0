/*
 * Starts a child process with its output on a pipe, then loops in run() until the child is
 * collected or killed. Each pass first checks the stop requests and the deadline, then either
 * reads the pipe or, once that is closed, asks whether the child has ended. Stop requests come
 * from three places: the caller's token, the thread's scoped token and a process-wide flag. Every
 * path after a successful start goes through one closing step that records how the child ended.
 */
#include "platform/BoundedProgram.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>

#include "platform/FileDescriptor.h"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace varnolt::BoundedProgram {

namespace {

using Clock = std::chrono::steady_clock;

// Shared by all threads: stopAll() sets it and every run() polls it, so no run has to be
// registered anywhere. Nothing sets it back to false.
std::atomic<bool>& ending()
{
    static std::atomic<bool> flag = false;
    return flag;
}

// Per thread, so a StopScope affects only runs started on the thread that created it.
thread_local std::stop_token scoped;

// The child's end, once it has one: its status and what it cost.
struct Ending
{
    int status = 0;
    std::uint64_t peakMemory = 0;
};

// Reaps the child. With `wait` false it returns at once, and nullopt then means the child is still
// running or could not be waited for. An interrupted wait is retried.
std::optional<Ending> collect(pid_t pid, bool wait)
{
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t ended = ::wait4(pid, &status, wait ? 0 : WNOHANG, &usage);
        // Linux reports ru_maxrss in kibibytes, so 2048 becomes 2097152 bytes.
        if (ended == pid)
            return Ending{status, static_cast<std::uint64_t>(usage.ru_maxrss) * 1024};
        if (ended < 0 && errno == EINTR)
            continue;
        return std::nullopt;
    }
}

// SIGKILL cannot be caught or ignored, so the blocking wait that follows is short. Waiting also
// keeps the child from staying behind as a zombie.
Ending killed(pid_t pid)
{
    ::kill(pid, SIGKILL);
    return collect(pid, true).value_or(Ending{});
}

// Returns the child's pid, or -1 when it could not be started. `output` stays the caller's to
// close.
pid_t spawn(const std::filesystem::path& program,
            const std::vector<std::string>& arguments,
            int output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The pipe's own descriptors are close-on-exec; the duplicate on standard output is not, so it
    // is the only pipe end the program keeps.
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The child starts with every signal at its default and none blocked, whatever this
    // process ignores (a broken pipe) or blocks on its threads.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGXCPU);
    sigaddset(&signals, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv points into the strings of `words`, which must therefore stay unchanged until
    // posix_spawn() returns. The list ends with a null pointer.
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

} // namespace

Result run(const std::filesystem::path& program,
           const std::vector<std::string>& arguments,
           const Bounds& bounds,
           const std::stop_token& stop)
{
    Result result;
    const std::stop_token outer = scoped;
    if (ending() || outer.stop_requested()) {
        result.end = Result::End::stopped;
        return result;
    }
    const Clock::time_point deadline = Clock::now() + bounds.time;
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return result;
    UniqueFd reading(ends[0]);
    UniqueFd writing(ends[1]);
    // The child's end must block: a renderer would otherwise see EAGAIN on a full pipe.
    ::fcntl(writing.get(), F_SETFL, 0);
    const pid_t pid = spawn(program, arguments, writing.get());
    // Our copy of the writing end must go: while it is open the pipe never reports its end, and
    // the loop would wait for output until the deadline.
    writing.reset();
    if (pid < 0)
        return result;

    // Output read so far stays in the result however the run ended, while exitCode remains -1
    // unless the child exited by itself.
    const auto end = [&](Result::End how, const Ending& ending) {
        result.end = how;
        result.peakMemory = ending.peakMemory;
        if (how == Result::End::exited)
            result.exitCode = WEXITSTATUS(ending.status);
        return result;
    };
    // Short waits, so that a stop request is seen soon.
    constexpr auto slice = std::chrono::milliseconds(50);
    bool open = true;
    std::array<char, 65536> buffer{};
    for (;;) {
        if (stop.stop_requested() || outer.stop_requested() || ending())
            return end(Result::End::stopped, killed(pid));
        // Rounded up, so 0.4 ms left waits 1 ms instead of polling with a zero timeout, and zero
        // or less means the deadline has truly passed.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return end(Result::End::late, killed(pid));
        if (!open) {
            // Output closed: the child is ending, or lingers without writing.
            if (std::optional<Ending> ending = collect(pid, false)) {
                if (WIFEXITED(ending->status))
                    return end(Result::End::exited, *ending);
                // A child that was reaped without exiting was ended by a signal. SIGXCPU is the
                // kernel's notice of a used-up processor time limit, hence `late`.
                const int signal = WTERMSIG(ending->status);
                return end(signal == SIGXCPU ? Result::End::late : Result::End::failed, *ending);
            }
            ::poll(nullptr,
                   0,
                   static_cast<int>(std::min<std::chrono::milliseconds>(left, slice).count()));
            continue;
        }
        pollfd watched{reading.get(), POLLIN, 0};
        const int ready =
            ::poll(&watched,
                   1,
                   static_cast<int>(std::min<std::chrono::milliseconds>(left, slice).count()));
        if (ready <= 0)
            continue;
        const ssize_t count = ::read(reading.get(), buffer.data(), buffer.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0) {
            open = false;
            continue;
        }
        // Checked before appending, so the output never grows past the bound. With a bound of
        // 100000 and 65536 bytes held, a read of 40000 would make 105536 and kills the child;
        // reaching exactly 100000 is allowed.
        if (result.output.size() + static_cast<std::size_t>(count) > bounds.outputBytes)
            return end(Result::End::failed, killed(pid));
        result.output.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

StopScope::StopScope(std::stop_token stop)
    : m_outer(std::exchange(scoped, std::move(stop)))
{}

// Puts back the token that was in force before. Scopes must therefore end in reverse order and on
// the thread that made them.
StopScope::~StopScope()
{
    scoped = std::move(m_outer);
}

void stopAll()
{
    ending() = true;
}

} // namespace varnolt::BoundedProgram

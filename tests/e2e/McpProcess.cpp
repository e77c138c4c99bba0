/*
 * Runs the server program as a child process with its standard streams on pipes, so that a test
 * can talk to it as a client would. The constructor spawns the child and keeps this process's ends
 * of the pipes; after that, requests go out through write and answers come back through readLine,
 * which buffers what it has read past a line. Ending goes through finish, which closes the input,
 * drains the error pipe and reaps the child once; kill and the destructor use it too. A descriptor
 * of -1 marks an end that is already closed.
 */
#include "McpProcess.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnolt::testing {

namespace {

// Reads errno, so it has to follow the failing call directly.
void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Blocks until every write end of the pipe is closed. A read error other than an interruption ends
// it too, with what was read so far.
std::string readAll(int fd)
{
    std::string out;
    char chunk[4096];
    for (;;) {
        ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return out;
        out.append(chunk, static_cast<std::size_t>(count));
    }
}

} // namespace

// Keeps the program's home, data and runtime folders under the test's root. The folders are only
// named here, not created.
std::map<std::string, std::string> serverEnvironment(const std::filesystem::path& root)
{
    return {
        {"HOME", (root / "home").string()},
        {"XDG_DATA_HOME", (root / "home/data").string()},
        {"XDG_RUNTIME_DIR", (root / "runtime").string()},
        {"VARNOLT_DATA_DIRECTORY", (root / "data").string()},
    };
}

std::filesystem::path McpProcess::program()
{
    return VARNOLT_MCP_PROGRAM;
}

namespace {

// Runs `spawn` on a thread of its own without the rights to read past files' permissions, in its
// bounding set too, so that a program it starts has none of them even when this one is root.
int spawnBoundByPermissions(const std::function<int()>& spawn)
{
    // Errors are handed back as error numbers, the way posix_spawn returns its own, so the
    // constructor treats both ways of spawning alike.
    int result = -1;
    std::thread bound([&] {
        // When root executes a program, its permitted set is filled again from the bounding set,
        // so clearing only the thread's own sets further down would not last.
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) {
                result = errno;
                return;
            }
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
        // capset replaces the sets as a whole, so the current ones are read first and only two
        // bits are cleared.
        if (::syscall(SYS_capget, &header, data) != 0) {
            result = errno;
            return;
        }
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            // Version 3 splits the sets into 32-bit words. CAP_DAC_READ_SEARCH is 2, so it is bit
            // 2 of word 0, mask 4.
            const auto bit = 1u << (capability % 32);
            data[capability / 32].effective &= ~bit;
            data[capability / 32].permitted &= ~bit;
            data[capability / 32].inheritable &= ~bit;
        }
        // Only this thread: capset(2) and the bounding set belong to the calling thread.
        if (::syscall(SYS_capset, &header, data) != 0) {
            result = errno;
            return;
        }
        result = spawn();
    });
    bound.join();
    return result;
}

} // namespace

McpProcess::McpProcess(const std::map<std::string, std::string>& environment,
                       std::optional<int> inputFd,
                       Rights rights)
{
    // A test that closes the program's input early must not die of SIGPIPE itself.
    ::signal(SIGPIPE, SIG_IGN);

    int input[2];
    int output[2];
    int error[2];
    // Close-on-exec leaves the child only the copies made on 0, 1 and 2. Otherwise it would hold
    // the write end of its own input and never see it end, and a second server started by the test
    // would hold the first one's pipes open.
    check(::pipe2(input, O_CLOEXEC) == 0 && ::pipe2(output, O_CLOEXEC) == 0
              && ::pipe2(error, O_CLOEXEC) == 0,
          "pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputFd.value_or(input[0]), 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, error[1], 2);

    // The child gets the given variables and these few from the test's environment, nothing else.
    // A value given by the caller wins over an inherited one.
    std::map<std::string, std::string> variables = environment;
    for (const char* inherited : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(inherited);
            value != nullptr && !variables.contains(inherited))
            variables[inherited] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables)
        entries.push_back(name + "=" + value);
    // Pointers are taken only once entries is complete: growing the vector moves its strings, and
    // a short string's characters move with it.
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The program starts with a broken pipe's signal at its default, as a client starts it,
    // whatever this test process ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without this flag the signal set above would be ignored. An ignored signal stays ignored
    // across exec.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::string path = program().string();
    char* argv[] = {path.data(), nullptr};
    const auto spawn = [&] {
        return ::posix_spawn(&m_pid, path.c_str(), &actions, &attributes, argv, envp.data());
    };
    const int spawned =
        rights == Rights::boundByPermissions ? spawnBoundByPermissions(spawn) : spawn();
    // The child's ends are closed here whether or not it started. While this process held a write
    // end of output or error, reading that pipe would never reach its end.
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    ::close(error[1]);
    // posix_spawn returns its error instead of setting errno, which check reads.
    if (spawned != 0) {
        errno = spawned;
        check(false, "posix_spawn");
    }
    m_input = input[1];
    m_output = output[0];
    m_errorPipe = error[0];
    // With an input of the caller's own, nothing reads from this pipe, so write cannot be used.
    // The caller's descriptor is left open.
    if (inputFd) {
        ::close(m_input);
        m_input = -1;
    }
}

McpProcess::~McpProcess()
{
    // Killed first, as finish would otherwise wait for a program that may not end by itself.
    if (!m_finished && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        finish();
    }
    for (int fd : {m_input, m_output, m_errorPipe})
        if (fd >= 0)
            ::close(fd);
}

// A pipe may take only part of the bytes, so the rest is sent again from where it stopped. It
// blocks while the pipe is full, and throws if the program has closed its input.
void McpProcess::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(m_input, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        check(written > 0, "write");
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The timeout covers the whole line, so output arriving piece by piece does not extend it.
// Complete lines in the buffer are returned even after the output has ended: from "a\nb\nc" come
// "a" and "b", while "c" waits for its newline or for remainingOutput. No value means either a
// timeout or the end.
std::optional<std::string> McpProcess::readLine(std::chrono::seconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (std::size_t feed = m_buffer.find('\n'); feed != std::string::npos) {
            std::string line = m_buffer.substr(0, feed);
            m_buffer.erase(0, feed + 1);
            return line;
        }
        if (m_outputEnded)
            return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd ready{m_output, POLLIN, 0};
        int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return std::nullopt;
        char chunk[65536];
        ssize_t count = ::read(m_output, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            m_outputEnded = true;
        else
            m_buffer.append(chunk, static_cast<std::size_t>(count));
    }
}

void McpProcess::kill()
{
    if (!m_finished && m_pid > 0)
        ::kill(m_pid, SIGKILL);
    finish();
}

void McpProcess::closeInput()
{
    if (m_input >= 0) {
        ::close(m_input);
        m_input = -1;
    }
}

// Marking the output as ended keeps later reads off the closed descriptor. Lines already buffered
// can still be read.
void McpProcess::closeOutput()
{
    if (m_output >= 0) {
        ::close(m_output);
        m_output = -1;
    }
    m_outputEnded = true;
}

// Waits without a timeout until the program closes its output, so its input should be closed first
// if that is what ends it.
std::string McpProcess::remainingOutput()
{
    std::string rest = std::move(m_buffer);
    m_buffer.clear();
    if (!m_outputEnded)
        rest += readAll(m_output);
    m_outputEnded = true;
    return rest;
}

// Returns the exit status, or -1 if a signal ended the program; later calls repeat the same value.
// Standard output is not drained here, so a caller expecting more than a pipe holds reads it
// beforehand.
int McpProcess::finish()
{
    if (m_finished)
        return m_status;
    if (m_input >= 0) {
        ::close(m_input);
        m_input = -1;
    }
    // Drain the error pipe before waiting, so that a chatty program never blocks on it.
    m_error = readAll(m_errorPipe);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // From here on the pid may belong to another process, so this flag also keeps kill and the
    // destructor from signalling it.
    m_finished = true;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_status;
}

} // namespace varnolt::testing

/*
 * Starts a program and keeps its exit status for later calls. A child can be reaped just once, so
 * m_status remembers the result, and wait, ended and kill look there before touching the process.
 * Once it is set, m_pid may belong to another process.
 */
#include "support/ChildProcess.h"

#include <csignal>
#include <stdexcept>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnolt::testing {
namespace {

int exitStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> copies{program};
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    // posix_spawn takes writable, null-terminated strings, so argv points into copies, which must
    // not change before the call.
    std::vector<char*> argv;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + program);
}

ChildProcess::~ChildProcess()
{
    if (!m_status)
        (void)wait();
}

int ChildProcess::wait()
{
    if (!m_status) {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_status = exitStatus(status);
    }
    return *m_status;
}

std::optional<int> ChildProcess::ended()
{
    int status = 0;
    // WNOHANG gives 0 while the child still runs, leaving m_status empty.
    if (!m_status && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_status = exitStatus(status);
    return m_status;
}

void ChildProcess::kill()
{
    if (!m_status)
        ::kill(m_pid, SIGKILL);
    (void)wait();
}

} // namespace varnolt::testing

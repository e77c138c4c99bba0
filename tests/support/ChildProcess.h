#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace varnolt::testing {

// Another program, started with `arguments` and this one's environment; waited for at the end
// unless it was waited for or killed before.
class ChildProcess
{
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Its exit status once it ends; -1 when a signal ended it.
    int wait();
    // Its exit status when it has ended, without waiting.
    std::optional<int> ended();
    // Ends it at once (SIGKILL) and waits for it.
    void kill();

private:
    pid_t m_pid = 0;
    std::optional<int> m_status;
};

} // namespace varnolt::testing

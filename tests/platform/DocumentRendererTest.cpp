#include "platform/DocumentRenderer.h"

#include <array>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnolt {
namespace {

// Whether the process is gone or only waits to be reaped.
bool ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A reading child whose parent is killed ends with it, and leaves no core file behind.
TEST(DocumentRendererTest, AChildEndsWithItsParentAndWritesNoCore)
{
    std::array<int, 2> pipe{};
    ASSERT_EQ(::pipe(pipe.data()), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            DocumentRenderer::boundThisProcess(std::chrono::seconds(60));
            rlimit core{};
            ::getrlimit(RLIMIT_CORE, &core);
            const std::array<long, 2> told{static_cast<long>(::getpid()),
                                           static_cast<long>(core.rlim_max)};
            (void)::write(pipe[1], told.data(), sizeof told);
            for (;;)
                ::pause();
        }
        // The parent waits to be killed, as an app would at a kill -9.
        for (;;)
            ::pause();
    }
    ::close(pipe[1]);
    std::array<long, 2> told{};
    ASSERT_EQ(::read(pipe[0], told.data(), sizeof told), static_cast<ssize_t>(sizeof told));
    ::close(pipe[0]);
    const auto child = static_cast<pid_t>(told[0]);
    EXPECT_EQ(told[1], 0);
    EXPECT_FALSE(ended(child));

    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    // The signal is sent as the parent dies; give the kernel a moment to deliver it.
    for (int i = 0; i < 500 && !ended(child); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended(child));
    if (!ended(child))
        ::kill(child, SIGKILL);
}

} // namespace
} // namespace varnolt

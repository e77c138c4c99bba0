#include "platform/ProcessEnd.h"

#include <cstdio>
#include <thread>

#include "platform/BoundedProgram.h"
#include <unistd.h>

namespace varnolt::ProcessEnd {

void endWithin(std::chrono::milliseconds within, int status)
{
    BoundedProgram::stopAll();
    // Detached: should the orderly end come first, the process goes with it.
    std::thread([within, status] {
        std::this_thread::sleep_for(within);
        endNow(status);
    }).detach();
}

void endNow(int status)
{
    BoundedProgram::stopAll();
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace varnolt::ProcessEnd

// The other process of the change-signal tests, speaking through AppDatabase as varnolt-mcp does:
//   database_signal announce                   posts the change signal
//   database_signal log-and-announce <folder>  logs an AI access in that company, then posts
//   database_signal await                      prints "ready" once observing; exits 0 after a
//                                              signal, 1 when none came within 30 seconds
// Exit status 2 on wrong use or an error.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string_view>

#include "database/AppDatabase.h"

namespace {

int awaitSignal()
{
    std::mutex mutex;
    std::condition_variable signalled;
    bool received = false;
    auto observation = varnolt::AppDatabase::observeExternalChange([&] {
        std::lock_guard lock(mutex);
        received = true;
        signalled.notify_all();
    });
    std::puts("ready");
    std::fflush(stdout);
    std::unique_lock lock(mutex);
    return signalled.wait_for(lock, std::chrono::seconds(30), [&] { return received; }) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    using varnolt::AppDatabase;
    const std::string_view command = argc > 1 ? argv[1] : "";
    try {
        if (command == "announce" && argc == 2) {
            AppDatabase::announceExternalChange();
            return 0;
        }
        if (command == "log-and-announce" && argc == 3) {
            AppDatabase::onDisk(argv[2]).logAIAccess("Skapade ett utkast", "helper");
            AppDatabase::announceExternalChange();
            return 0;
        }
        if (command == "await" && argc == 2) {
            return awaitSignal();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    std::fputs("usage: database_signal announce | log-and-announce <folder> | await\n", stderr);
    return 2;
}

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

// Runs a program of ours as a child process that may be stopped at any moment: what it does
// (reading an outside document) cannot be interrupted inside this process, and killing the child
// gives back its time and memory at once.
namespace varnolt::BoundedProgram {

struct Bounds
{
    // The child is killed once this has passed.
    std::chrono::milliseconds time{0};
    // The child is killed when it writes more than this on its standard output.
    std::size_t outputBytes = 0;
};

struct Result
{
    enum class End {
        // It ended by itself with this exit code.
        exited,
        // Killed at its time, or by its own processor time limit.
        late,
        // Killed when asked to stop.
        stopped,
        // Ended by another signal, wrote too much, or could not be started.
        failed,
    };

    End end = End::failed;
    int exitCode = -1;
    // Its standard output.
    std::string output;
    // Its peak resident memory in bytes, as the kernel counts it: never less than this process's
    // own peak when it was started, which the count starts from.
    std::uint64_t peakMemory = 0;
};

// Starts the program with these arguments (standard input and error on /dev/null, standard output
// read here), waits for it within the bounds and collects it. A stop request kills it as well.
Result run(const std::filesystem::path& program,
           const std::vector<std::string>& arguments,
           const Bounds& bounds,
           const std::stop_token& stop = {});

// While alive, the runs this thread starts are stopped by `stop` too: for work that does not hand
// a token down to where it reads a document. Scopes nest; the innermost counts.
class StopScope
{
public:
    explicit StopScope(std::stop_token stop);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    std::stop_token m_outer;
};

// The process is ending: every child running is killed soon (its run ends `stopped`), and none
// is started any more. Not undone.
void stopAll();

} // namespace varnolt::BoundedProgram

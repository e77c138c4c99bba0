#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QElapsedTimer>
#include <QTimer>

#include "bench/CompanyGenerator.h"
#include "database/AppDatabase.h"

// What the benchmark programs over generated companies share: where the companies are kept, the
// kept company itself, the main thread's stalls, and the program's main.
namespace varnolt::bench {

// The folder of the kept companies: "--data=<folder>", else the program's own in the temp folder.
const std::filesystem::path& dataFolder();

// The size of the generated companies: "--vouchers=<count>" for a quick run, else 10,000.
std::size_t companyVouchers();

// The folder of a generated company kept as "<data>/<name>-<vouchers>", made on first use (a
// "ready" file marks it whole); `prepare` runs once on the new company before it is marked.
std::filesystem::path keptCompany(const std::string& name,
                                  const GeneratorOptions& options,
                                  const std::function<void(const AppDatabase&)>& prepare = {});

// The active company of the company library at `root`.
AppDatabase openCompany(const std::filesystem::path& root);

// A copy of a kept company's library in the temporary folder, for a benchmark that changes it;
// removed when it goes.
class CompanyCopy
{
public:
    explicit CompanyCopy(const std::filesystem::path& kept);
    CompanyCopy(const CompanyCopy&) = delete;
    CompanyCopy& operator=(const CompanyCopy&) = delete;
    ~CompanyCopy();

    const std::filesystem::path& root() const { return m_root; }

    AppDatabase open() const { return openCompany(m_root); }

private:
    std::filesystem::path m_root;
};

// The time the calling thread has waited for a processor so far, in milliseconds (the second
// field of its schedstat; 0 where the kernel does not keep it): the part of a stall that is the
// machine's load, not the thread's own work.
double threadQueuedMs();

class StackSampler;

// The longest gap between two turns of the main thread's event loop while it runs. With
// "--stall-stacks=<ms>" a watchdog also takes the main thread's stack every <ms> while a turn is
// that late, and stop() prints each stack seen with its count, to find what holds the window.
class StallMeter
{
public:
    StallMeter();
    ~StallMeter();
    StallMeter(const StallMeter&) = delete;
    StallMeter& operator=(const StallMeter&) = delete;

    void start();

    // The longest gap in milliseconds, counting the time since the last turn, for work that
    // ended the run.
    double stop();

    // How long the main thread waited for a processor between start() and stop(), in
    // milliseconds: the part of the stalls that is the machine's load, not the window's work.
    double queuedMs() const { return m_queuedMs; }

    // The most processor time the main thread spent in one turn, in milliseconds: what the
    // window's own work held it for, without the waits (for a processor, for other threads) that
    // a loaded machine adds to a stall.
    double longestWorkMs() const { return static_cast<double>(m_longestWork) / 1e6; }

    // The longest gap less the time the main thread waited for a processor within it, in
    // milliseconds: how long the program itself held the window (its work, or a wait of its own),
    // which a loaded machine does not lengthen. Read after stop().
    double heldMs() const { return static_cast<double>(m_longestHeld) / 1e6; }

private:
    void tick();
    // The main thread's time waiting for a processor so far, in nanoseconds.
    qint64 queuedNanoseconds() const;

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    std::int64_t m_lastWork = 0;
    std::int64_t m_longestWork = 0;
    qint64 m_longestHeld = 0;
    qint64 m_queuedAtLast = 0;
    // The main thread's schedstat, read again at each turn.
    int m_schedstat = -1;
    double m_queuedAtStart = 0;
    double m_queuedMs = 0;
    std::unique_ptr<StackSampler> m_sampler;
};

// Runs the event loop until `done` holds; false after a minute.
bool runUntil(const std::function<bool()>& done);

struct Measured
{
    double seconds = 0;
    double stallMs = 0;
    double queuedMs = 0;
    // The most processor time one turn took (StallMeter::longestWorkMs).
    double workMs = 0;
    // StallMeter::heldMs().
    double heldMs = 0;
};

// Runs `action` from the event loop (so that the stall it causes is seen as one), then the loop
// until `done` holds: the wall time until then and the longest stall.
Measured measure(const std::function<void()>& action, const std::function<bool()>& done);

enum class Widgets { none, offscreen };

// The whole main of a benchmark program: takes "--data=<folder>" (else `folderName` in the temp
// folder), "--vouchers=<count>" and "--stall-stacks=<ms>" (see StallMeter), makes an application
// for widgets when asked, and runs the benchmarks named by the remaining flags. The widgets go to
// the offscreen platform unless QT_QPA_PLATFORM names another or "--on-display" leaves the choice
// to Qt (the display in DISPLAY, e.g. Xvfb's); the platform used is in the run's context.
int runBenchmarks(int argc, char** argv, std::string_view folderName, Widgets widgets);

} // namespace varnolt::bench

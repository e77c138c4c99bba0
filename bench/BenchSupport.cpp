#include "bench/BenchSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>

#include "core/foundation/Uuid.h"
#include "database/CompanyLibrary.h"
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace varnolt::bench {

namespace {

std::filesystem::path& folder()
{
    static std::filesystem::path path;
    return path;
}

std::size_t& vouchers()
{
    static std::size_t count = 10'000;
    return count;
}

// "--stall-stacks=<ms>": 0 takes no stacks.
int& stackInterval()
{
    static int milliseconds = 0;
    return milliseconds;
}

// The calling thread's processor time so far.
std::int64_t threadNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

std::int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One stack, taken by the signal handler on the main thread and read by the watchdog.
struct TakenStack
{
    std::atomic<bool> ready = false;
    void* frames[64] = {};
    int depth = 0;
};

TakenStack& takenStack()
{
    static TakenStack stack;
    return stack;
}

void takeStack(int)
{
    TakenStack& stack = takenStack();
    stack.depth = ::backtrace(stack.frames, 64);
    stack.ready.store(true, std::memory_order_release);
}

// The function at an offset into the program, which exports no symbols, from its symbol table
// through addr2line; empty when that is not to be had.
std::string functionAt(const std::string& module, const std::string& offset)
{
    const std::string command = "addr2line -C -f -e '" + module + "' " + offset + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    char name[1024] = {};
    const bool read = std::fgets(name, sizeof name, pipe) != nullptr;
    ::pclose(pipe);
    std::string function = read ? name : "";
    if (!function.empty() && function.back() == '\n')
        function.pop_back();
    return function == "??" ? std::string() : function;
}

// "module(symbol+offset) [address]" with the symbol demangled.
std::string readableFrame(const char* symbol)
{
    std::string line = symbol;
    const auto open = line.find('(');
    const auto plus = line.find('+', open);
    if (open == std::string::npos || plus == std::string::npos)
        return line;
    // Only the program's own frames: a library's are named by its exported symbols or not at all.
    if (plus == open + 1 && line.find(".so") == std::string::npos) {
        const auto close = line.find(')', plus);
        const std::string function =
            functionAt(line.substr(0, open), line.substr(plus + 1, close - plus - 1));
        return function.empty() ? line
                                : line.substr(0, open + 1) + function + ") [+"
                                      + line.substr(plus + 1, close - plus - 1) + "]";
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(
        line.substr(open + 1, plus - open - 1).c_str(), nullptr, nullptr, &status);
    if (status != 0 || !demangled)
        return line;
    line = line.substr(0, open + 1) + demangled + line.substr(plus);
    std::free(demangled);
    return line;
}

} // namespace

// Watches the main thread's turns from a thread of its own; while a turn is late by the interval
// or more, it takes the main thread's stack (a signal, backtrace() in its handler) once an
// interval. The stacks are counted and printed when it goes.
class StackSampler
{
public:
    explicit StackSampler(std::atomic<std::int64_t>& lastTurn)
        : m_lastTurn(lastTurn)
        , m_mainThread(::pthread_self())
    {
        // backtrace() loads its unwinder on first use: not inside the handler.
        void* warm[4];
        ::backtrace(warm, 4);
        struct sigaction action = {};
        action.sa_handler = takeStack;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR2, &action, nullptr);
        m_watchdog = std::thread([this] { watch(); });
    }

    StackSampler(const StackSampler&) = delete;
    StackSampler& operator=(const StackSampler&) = delete;

    ~StackSampler()
    {
        m_stopped = true;
        m_watchdog.join();
        print();
    }

private:
    void watch()
    {
        const std::int64_t interval = std::int64_t{stackInterval()} * 1'000'000;
        std::int64_t lastTaken = 0;
        while (!m_stopped) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const std::int64_t now = steadyNanoseconds();
            const std::int64_t late = now - m_lastTurn.load();
            if (late < interval || now - lastTaken < interval)
                continue;
            lastTaken = now;
            TakenStack& stack = takenStack();
            stack.ready = false;
            ::pthread_kill(m_mainThread, SIGUSR2);
            for (int wait = 0; wait < 200 && !stack.ready.load(std::memory_order_acquire); ++wait)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            if (!stack.ready)
                continue;
            std::vector<void*> frames(stack.frames, stack.frames + stack.depth);
            auto& seen = m_stacks[frames];
            ++seen.first;
            seen.second = std::max(seen.second, static_cast<double>(late) / 1e6);
        }
    }

    void print() const
    {
        if (m_stacks.empty())
            return;
        std::vector<std::pair<std::vector<void*>, std::pair<int, double>>> sorted(m_stacks.begin(),
                                                                                  m_stacks.end());
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return a.second.first > b.second.first;
        });
        std::cerr << "\n"
                  << sorted.size() << " main-thread stacks while a turn was late by "
                  << stackInterval() << " ms or more:\n";
        for (const auto& [frames, seen] : sorted) {
            std::cerr << "-- taken " << seen.first << " times, late by up to " << seen.second
                      << " ms\n";
            char** symbols = ::backtrace_symbols(frames.data(), static_cast<int>(frames.size()));
            // The first two frames are the handler and the signal's return.
            for (std::size_t i = 2; i < frames.size(); ++i)
                std::cerr << "   " << (symbols ? readableFrame(symbols[i]) : std::string("?"))
                          << "\n";
            std::free(symbols);
        }
    }

    std::atomic<std::int64_t>& m_lastTurn;
    pthread_t m_mainThread;
    std::atomic<bool> m_stopped = false;
    std::map<std::vector<void*>, std::pair<int, double>> m_stacks;
    std::thread m_watchdog;
};

const std::filesystem::path& dataFolder()
{
    return folder();
}

std::size_t companyVouchers()
{
    return vouchers();
}

std::filesystem::path keptCompany(const std::string& name,
                                  const GeneratorOptions& options,
                                  const std::function<void(const AppDatabase&)>& prepare)
{
    const auto root = dataFolder() / (name + "-" + std::to_string(options.vouchers));
    const auto ready = root / "ready";
    if (!std::filesystem::exists(ready)) {
        std::filesystem::remove_all(root);
        std::cerr << "Generating a company of " << options.vouchers << " vouchers in " << root
                  << "\n";
        generateCompany(root, options, &std::cerr);
        if (prepare)
            prepare(openCompany(root));
        std::ofstream(ready) << "seed " << options.seed << "\n";
    }
    return root;
}

AppDatabase openCompany(const std::filesystem::path& root)
{
    const CompanyLibrary library(root);
    return library.open(*library.activeId());
}

double threadQueuedMs()
{
    std::ifstream in("/proc/thread-self/schedstat");
    double running = 0;
    double waiting = 0;
    in >> running >> waiting;
    return waiting / 1e6;
}

namespace {

// The main thread's last turn, for the watchdog.
std::atomic<std::int64_t>& lastTurn()
{
    static std::atomic<std::int64_t> at = 0;
    return at;
}

} // namespace

CompanyCopy::CompanyCopy(const std::filesystem::path& kept)
    : m_root(std::filesystem::temp_directory_path()
             / ("varnolt-bench-copy-" + Uuid::random().text()))
{
    std::filesystem::copy(kept, m_root, std::filesystem::copy_options::recursive);
}

CompanyCopy::~CompanyCopy()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

StallMeter::StallMeter()
{
    // A tick a millisecond, not a zero timer: with one the main thread never slept, so it took a
    // whole processor's turns as the app's never does, from the program's own workers and, under
    // xvfb-run, from the display server, which then answered every paint late.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
}

StallMeter::~StallMeter()
{
    if (m_schedstat >= 0)
        ::close(m_schedstat);
}

qint64 StallMeter::queuedNanoseconds() const
{
    char text[128];
    const ssize_t read = m_schedstat >= 0 ? ::pread(m_schedstat, text, sizeof text - 1, 0) : -1;
    if (read <= 0)
        return 0;
    text[read] = '\0';
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2)
        return 0;
    return static_cast<qint64>(waiting);
}

void StallMeter::start()
{
    m_longest = 0;
    m_longestWork = 0;
    m_lastWork = threadNanoseconds();
    m_longestHeld = 0;
    // Bound to the main thread (start() runs on it) for as long as it stays open.
    if (m_schedstat < 0)
        m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    m_queuedAtLast = queuedNanoseconds();
    m_clock.start();
    m_last = 0;
    lastTurn() = steadyNanoseconds();
    m_queuedAtStart = static_cast<double>(m_queuedAtLast) / 1e6;
    if (stackInterval() > 0 && !m_sampler)
        m_sampler = std::make_unique<StackSampler>(lastTurn());
    m_timer.start();
}

double StallMeter::stop()
{
    tick();
    m_timer.stop();
    m_queuedMs = static_cast<double>(m_queuedAtLast) / 1e6 - m_queuedAtStart;
    m_sampler.reset();
    return static_cast<double>(m_longest) / 1e6;
}

void StallMeter::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 queued = queuedNanoseconds();
    m_longest = std::max(m_longest, now - m_last);
    m_longestHeld = std::max(m_longestHeld, now - m_last - (queued - m_queuedAtLast));
    m_queuedAtLast = queued;
    m_last = now;
    const std::int64_t work = threadNanoseconds();
    m_longestWork = std::max(m_longestWork, work - m_lastWork);
    m_lastWork = work;
    lastTurn() = steadyNanoseconds();
}

bool runUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    // Waits for events as the app's loop does, woken at least every millisecond to look again:
    // some of what `done` reads (a pool's running threads) changes without an event.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(1);
    while (!done()) {
        if (waited.elapsed() > 60'000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

Measured measure(const std::function<void()>& action, const std::function<bool()>& done)
{
    StallMeter meter;
    QElapsedTimer clock;
    meter.start();
    clock.start();
    QTimer::singleShot(0, action);
    const bool finished = runUntil(done);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double stall = meter.stop();
    if (!finished)
        std::cerr << "bench: the awaited result never came\n";
    return {seconds, stall, meter.queuedMs(), meter.longestWorkMs(), meter.heldMs()};
}

int runBenchmarks(int argc, char** argv, std::string_view folderName, Widgets widgets)
{
    folder() = std::filesystem::temp_directory_path() / folderName;
    bool onDisplay = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--data="))
            folder() = std::string(argument.substr(7));
        else if (argument.starts_with("--vouchers="))
            vouchers() = std::stoul(std::string(argument.substr(11)));
        else if (argument.starts_with("--stall-stacks="))
            stackInterval() = std::stoi(std::string(argument.substr(15)));
        else if (argument == "--on-display")
            onDisplay = true;
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    std::unique_ptr<QApplication> application;
    if (widgets == Widgets::offscreen) {
        // A display is only used when asked for: a run from a desktop would otherwise flash
        // every window on it.
        if (!onDisplay && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QApplication>(count, rest.data());
        benchmark::AddCustomContext("platform", QGuiApplication::platformName().toStdString());
    }
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace varnolt::bench

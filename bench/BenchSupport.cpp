#include "bench/BenchSupport.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>

#include "database/CompanyLibrary.h"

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

} // namespace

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

StallMeter::StallMeter()
{
    m_timer.setInterval(0);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
}

void StallMeter::start()
{
    m_longest = 0;
    m_clock.start();
    m_last = 0;
    m_timer.start();
}

double StallMeter::stop()
{
    tick();
    m_timer.stop();
    return static_cast<double>(m_longest) / 1e6;
}

void StallMeter::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    m_longest = std::max(m_longest, now - m_last);
    m_last = now;
}

bool runUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 60'000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
    return {seconds, stall};
}

int runBenchmarks(int argc, char** argv, std::string_view folderName, Widgets widgets)
{
    folder() = std::filesystem::temp_directory_path() / folderName;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--data="))
            folder() = std::string(argument.substr(7));
        else if (argument.starts_with("--vouchers="))
            vouchers() = std::stoul(std::string(argument.substr(11)));
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    std::unique_ptr<QApplication> application;
    if (widgets == Widgets::offscreen) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QApplication>(count, rest.data());
    }
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace varnolt::bench

// The yearly archive of a 10,000-voucher company, built the way the archive screen builds it: off
// the main thread while the main thread keeps running its event loop. What counts is how long
// the window would freeze: the longest gap between two turns of the main thread's loop during the
// build ("stall_ms"), beside the build's own time.
//   varnolt_archive_bench --data=<folder>   (the generated company is kept there)
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "bench/CompanyGenerator.h"
#include "database/CompanyLibrary.h"
#include "features/Archive/ArchiveBuilder.h"
#include "ui/Background.h"

namespace varnolt::bench {
namespace {

std::filesystem::path dataFolder = std::filesystem::temp_directory_path() / "varnolt-archive-bench";

struct Generated
{
    AppDatabase database;
    FiscalYear year;
};

Generated company()
{
    const auto root = dataFolder / "archive-10000";
    const auto ready = root / "ready";
    if (!std::filesystem::exists(ready)) {
        std::filesystem::remove_all(root);
        std::cerr << "Generating a company of 10000 vouchers in " << root << "\n";
        GeneratorOptions options;
        options.vouchers = 10'000;
        options.attachments = true;
        generateCompany(root, options, &std::cerr);
        std::ofstream(ready) << "ok\n";
    }
    const CompanyLibrary library(root);
    AppDatabase database = library.open(*library.activeId());
    const auto years = database.observeFiscalYears().current();
    return Generated{database, years.front()};
}

void BM_ArchiveBuildMainThreadStall(benchmark::State& state)
{
    const Generated books = company();
    QObject owner;
    double longestStall = 0;
    double zipBytes = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer sinceTurn;
        sinceTurn.start();
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestStall =
                std::max(longestStall, static_cast<double>(sinceTurn.nsecsElapsed()) / 1e6);
            sinceTurn.restart();
        });
        tick.start();
        runInBackground(
            &owner,
            [&] {
                const BuiltArchive built = ArchiveBuilder(books.database).build(books.year.id);
                return static_cast<double>(std::filesystem::file_size(built.zip));
            },
            [&](double size) {
                zipBytes = size;
                loop.quit();
            },
            [&](std::exception_ptr error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    state.SkipWithError(e.what());
                }
                loop.quit();
            });
        loop.exec();
        tick.stop();
    }
    state.counters["stall_ms"] = longestStall;
    state.counters["zip_bytes"] = zipBytes;
}

BENCHMARK(BM_ArchiveBuildMainThreadStall)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace
} // namespace varnolt::bench

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--data="))
            varnolt::bench::dataFolder = std::string(argument.substr(7));
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

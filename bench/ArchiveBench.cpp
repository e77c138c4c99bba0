// The yearly archive of a 10,000-voucher company, built the way the archive screen builds it: off
// the main thread while the main thread keeps running its event loop. What counts is how long
// the window would freeze: the longest gap between two turns of the main thread's loop during the
// build ("stall_ms"), beside the build's own time.
//   varnolt_archive_bench [--data=<folder>] [--vouchers=<count>]
//   (the generated company is kept in the data folder; fewer vouchers for a quick run)
#include <algorithm>
#include <filesystem>

#include <benchmark/benchmark.h>

#include <QEventLoop>

#include "bench/BenchSupport.h"
#include "features/Archive/ArchiveBuilder.h"
#include "ui/Background.h"

namespace varnolt::bench {
namespace {

struct Generated
{
    AppDatabase database;
    FiscalYear year;
};

Generated company()
{
    GeneratorOptions options;
    options.vouchers = companyVouchers();
    options.attachments = true;
    AppDatabase database = openCompany(keptCompany("archive", options));
    const auto years = database.observeFiscalYears().current();
    return Generated{database, years.front()};
}

void BM_ArchiveBuildMainThreadStall(benchmark::State& state)
{
    const Generated books = company();
    BackgroundWork background;
    double longestStall = 0;
    double zipBytes = 0;
    for (auto _ : state) {
        QEventLoop loop;
        StallMeter meter;
        meter.start();
        background.run(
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
        longestStall = std::max(longestStall, meter.stop());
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
    return varnolt::bench::runBenchmarks(
        argc, argv, "varnolt-archive-bench", varnolt::bench::Widgets::offscreen);
}

// The yearly archive of a 10,000-voucher company, built the way the archive screen builds it: off
// the main thread while the main thread keeps running its event loop. What counts is how long
// the window would freeze: the longest gap between two turns of the main thread's loop during the
// build ("stall_ms"), beside the build's own time. And the screen's exports from the press to the
// saved file, with the same measure, and the way back in: the year's SIE file read into the next
// year's opening balances through the settings' sheet.
//   varnolt_archive_bench [--data=<folder>] [--vouchers=<count>]
//   (the generated company is kept in the data folder; fewer vouchers for a quick run)
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include "bench/BenchSupport.h"
#include "core/foundation/Uuid.h"
#include "features/Archive/ArchiveBuilder.h"
#include "features/Archive/ArchiveView.h"
#include "features/Settings/OpeningBalancesEditor.h"
#include "ui/Background.h"
#include "ui/ErrorAlert.h"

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

// An export of the archive screen as the user meets it: the press, the file made off the main
// thread, the save dialog answered at once, the file written and the export recorded. The time is
// the whole export; stall_ms the longest the main thread was held from the press to the end,
// main_queued_ms the most it waited for a processor meanwhile in one export.
void BM_ExportFromScreen(benchmark::State& state, void (ArchiveView::*action)())
{
    const Generated books = company();
    const auto file =
        std::filesystem::temp_directory_path() / ("varnolt-archive-bench-" + Uuid::random().text());
    ArchiveView view(books.database,
                     *books.database.observeCompany().current(),
                     books.year,
                     {books.year},
                     [&](QWidget*, const QString&, const QString&) -> std::optional<QString> {
                         return QString::fromStdString(file.string());
                     });
    view.resize(900, 560);
    view.show();
    // The window's first paint is the showing's, not the export's.
    runUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); });
    QCoreApplication::processEvents();
    double longestStall = 0;
    double queued = 0;
    for (auto _ : state) {
        bool finished = false;
        const auto connection =
            QObject::connect(&view, &ArchiveView::actionFinished, [&] { finished = true; });
        const Measured measured = measure([&] { (view.*action)(); }, [&] { return finished; });
        QObject::disconnect(connection);
        state.SetIterationTime(measured.seconds);
        longestStall = std::max(longestStall, measured.stallMs);
        queued = std::max(queued, measured.queuedMs);
        if (!finished || view.errorAlert()->hasError()) {
            state.SkipWithError("the export did not end with a file");
            break;
        }
    }
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    state.counters["stall_ms"] = longestStall;
    state.counters["main_queued_ms"] = queued;
}

BENCHMARK_CAPTURE(BM_ExportFromScreen, archive, &ArchiveView::createArchive)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportFromScreen, sie, &ArchiveView::exportSIE)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportFromScreen, backup, &ArchiveView::exportBackup)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The next year's opening balances taken from the year's SIE file through the settings' sheet, as
// the user does it: "Importera från SIE…", the file read and summed up, the confirmation, the
// import, until the sheet closes. Each run takes a fresh copy of the company (the "screens"
// benchmark's) whose result is moved into equity first, so that the closing balances add up. The
// time is the whole import; stall_ms the longest the main thread was held from the press on.
void BM_OpeningBalancesFromSIE(benchmark::State& state)
{
    GeneratorOptions options;
    options.vouchers = companyVouchers();
    const auto kept = keptCompany("screens", options);
    double worstStall = 0;
    double queued = 0;
    for (auto _ : state) {
        const CompanyCopy copy(kept);
        bool imported = false;
        {
            const AppDatabase database = copy.open();
            const FiscalYear year = database.observeFiscalYears().current().back();
            postResultIntoEquity(database, year);
            const auto file = copy.root() / "bokslut.se";
            std::ofstream(file, std::ios::binary)
                << database.sieFile(year.id, Day::today(database.clock()), "bench");
            const FiscalYear next = FiscalYear::calendarYear(year.start.year() + 1);
            database.create(next);

            OpeningBalancesEditor editor(database, next);
            editor.setFilePicker([&](QWidget*) -> std::optional<QString> {
                return QString::fromStdString(file.string());
            });
            editor.show();
            runUntil([&] { return editor.hasLoaded() && editor.importButton()->isEnabled(); });

            StallMeter meter;
            QElapsedTimer clock;
            meter.start();
            clock.start();
            QTimer::singleShot(0, editor.importButton(), &QPushButton::click);
            const bool asked = runUntil([&] {
                return (editor.confirmation() && editor.confirmButton()->isEnabled())
                       || editor.errorAlert()->hasError();
            });
            if (asked && editor.confirmation())
                QTimer::singleShot(0, editor.confirmButton(), &QPushButton::click);
            imported =
                asked && editor.confirmation()
                && runUntil([&] { return !editor.isVisible() || editor.errorAlert()->hasError(); })
                && !editor.errorAlert()->hasError();
            state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
            worstStall = std::max(worstStall, meter.stop());
            queued = std::max(queued, meter.queuedMs());
        }
        BackgroundWork::waitForAll(60'000);
        if (!imported) {
            state.SkipWithError("the import did not end with the sheet closed");
            break;
        }
    }
    state.counters["stall_ms"] = worstStall;
    state.counters["main_queued_ms"] = queued;
}

BENCHMARK(BM_OpeningBalancesFromSIE)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace varnolt::bench

int main(int argc, char** argv)
{
    return varnolt::bench::runBenchmarks(
        argc, argv, "varnolt-archive-bench", varnolt::bench::Widgets::offscreen);
}

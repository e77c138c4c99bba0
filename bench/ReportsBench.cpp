// What opening the journal, the general ledger and the overview of a 10,000-voucher company costs
// the main thread, next to the work that runs off it: the rows are made on a worker, the main
// thread only hands them to the list (model reset, sections spanned and opened) or builds the
// dashboard's chart widgets from the figures. And what exporting the general ledger and the
// journal as PDF costs after the save dialog: the pages cut and written, in pages a second of wall
// time and of the whole process's processor time, and the whole export from the tab with the main
// thread's longest stall (--vouchers=100000 for the year of 6,800 pages).
//   varnolt_reports_bench [--data=<folder>] [--vouchers=<count>]
//   (the generated company is kept in the data folder; fewer vouchers for a quick run)
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "bench/BenchSupport.h"
#include "core/reports/Reports.h"
#include "features/Overview/OverviewCharts.h"
#include "features/Overview/OverviewRules.h"
#include "features/Reports/LedgerReportViews.h"
#include "features/Reports/ReportListView.h"
#include "features/Reports/ReportRows.h"
#include "ui/Background.h"
#include "ui/ErrorAlert.h"
#include "ui/ExportReportButton.h"
#include "ui/ReportPages.h"

namespace varnolt::bench {
namespace {

struct Books
{
    std::vector<VoucherDetail> vouchers;
    std::vector<Account> accounts;
    LedgerSnapshot ledger;
    LedgerSums sums;
    FiscalYear year;
    Company company;
};

// The generated company of 10,000 vouchers (or --vouchers), made once and kept in the data folder.
std::filesystem::path reportsCompany()
{
    GeneratorOptions options;
    options.vouchers = companyVouchers();
    return keptCompany("reports", options);
}

// Its books, read once.
const Books& books()
{
    static const Books loaded = [] {
        const auto database = openCompany(reportsCompany());
        const auto year = database.observeFiscalYears().current().front();
        return Books{database.observeVouchers(year.id).current(),
                     database.observeAccounts().current(),
                     database.observeLedger(year.id).current(),
                     database.observeLedgerSums(year.id).current(),
                     year,
                     *database.observeCompany().current()};
    }();
    return loaded;
}

void BM_JournalRows(benchmark::State& state)
{
    const auto& b = books();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReportRows::journal(b.vouchers, b.accounts));
}

// The main thread's share of showing the journal.
void BM_JournalListOnMainThread(benchmark::State& state)
{
    const auto sections = ReportRows::journal(books().vouchers, books().accounts);
    ReportListView list({{48}, {0}, {110}, {110}}, "list.number", QStringLiteral("Tom"));
    list.resize(900, 700);
    for (auto _ : state)
        list.setSections(sections);
}

void BM_GeneralLedgerRows(benchmark::State& state)
{
    const auto& b = books();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReportRows::generalLedger(b.ledger));
}

void BM_GeneralLedgerListOnMainThread(benchmark::State& state)
{
    const auto sections = ReportRows::generalLedger(books().ledger);
    ReportListView list(
        {{84}, {48}, {0}, {110}, {110}, {120}}, "books.vertical", QStringLiteral("Tom"));
    list.resize(900, 700);
    for (auto _ : state)
        list.setSections(sections);
}

// A long report shown in slices as the tab shows it: sorted and grouped once, its first
// screenfuls (1,000 rows) cut, then the rest. Compare with BM_JournalRows and
// BM_GeneralLedgerRows, one whole build each: the goal is at most 1.5 x.
template <typename Made, typename... Inputs>
void showInSlices(benchmark::State& state, const Inputs&... inputs)
{
    for (auto _ : state) {
        const Made report(inputs...);
        const auto first = report.cut(report.upToRows(0, 1000));
        const auto rest = report.cut({first.size()});
        benchmark::DoNotOptimize(first.data());
        benchmark::DoNotOptimize(rest.data());
    }
}

void BM_JournalInSlices(benchmark::State& state)
{
    showInSlices<ReportRows::JournalSections>(state, books().vouchers, books().accounts);
}

void BM_GeneralLedgerInSlices(benchmark::State& state)
{
    showInSlices<ReportRows::GeneralLedgerSections>(state, books().ledger);
}

void BM_OverviewFigures(benchmark::State& state)
{
    const auto& b = books();
    Overview::ToDoInputs inputs;
    inputs.year = b.year;
    inputs.vouchers = b.vouchers;
    const Instant now = b.year.end.date();
    for (auto _ : state)
        benchmark::DoNotOptimize(Overview::derive(b.sums, inputs, now));
}

// The main thread's share of the overview: the three charts built from the figures.
void BM_OverviewChartsOnMainThread(benchmark::State& state)
{
    const auto& b = books();
    Overview::ToDoInputs inputs;
    inputs.year = b.year;
    const auto derived = Overview::derive(b.sums, inputs, b.year.end.date());
    for (auto _ : state) {
        MonthlyChart monthly(derived.charts.months);
        CashChart cash(derived.charts.cash, b.year);
        CostRing ring(derived.charts.costs, derived.costTotal);
        benchmark::DoNotOptimize(&ring);
    }
}

// The export's work once the user has said where: the built document copied to the writer's
// thread, cut into pages and written as a PDF. The pages are prepared on worker threads, so the
// processor time counted is the whole process's.
template <typename Build>
void exportPdf(benchmark::State& state, const Build& build, int pagesPerPart = 200)
{
    const ReportDocument built = build();
    std::size_t pages = 0;
    std::size_t bytes = 0;
    double wall = 0;
    double processor = 0;
    for (auto _ : state) {
        const auto startWall = std::chrono::steady_clock::now();
        const std::clock_t startProcessor = std::clock();
        const ReportDocument document = built;
        const QByteArray pdf = ReportPDF::detail::render(
            document,
            [&](int, int count) {
                pages = static_cast<std::size_t>(count);
                return true;
            },
            pagesPerPart);
        processor += static_cast<double>(std::clock() - startProcessor) / CLOCKS_PER_SEC;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - startWall).count();
        bytes = static_cast<std::size_t>(pdf.size());
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["pages_per_s"] = static_cast<double>(pages) * runs / wall;
    state.counters["pages_per_cpu_s"] = static_cast<double>(pages) * runs / processor;
}

// The export's first step on the writer's thread: the document cut into pages, its texts measured.
void BM_GeneralLedgerPages(benchmark::State& state)
{
    const auto& b = books();
    const ReportDocument document =
        Reports::generalLedger(b.ledger, b.company, b.year, std::nullopt, systemClock());
    std::size_t pages = 0;
    for (auto _ : state)
        pages = ReportPDF::paginate(document).size();
    state.counters["pages"] = static_cast<double>(pages);
}

void BM_GeneralLedgerPdf(benchmark::State& state)
{
    const auto& b = books();
    const Clock& clock = systemClock();
    exportPdf(state, [&] {
        return Reports::generalLedger(b.ledger, b.company, b.year, std::nullopt, clock);
    });
}

// The same written by one writer on one thread, as before the parts: what the parts gain in wall
// time on this machine and cost in processor time.
void BM_GeneralLedgerPdfOneWriter(benchmark::State& state)
{
    const auto& b = books();
    const Clock& clock = systemClock();
    exportPdf(
        state,
        [&] { return Reports::generalLedger(b.ledger, b.company, b.year, std::nullopt, clock); },
        std::numeric_limits<int>::max());
}

void BM_JournalPdf(benchmark::State& state)
{
    const auto& b = books();
    const Clock& clock = systemClock();
    exportPdf(state,
              [&] { return Reports::journal(b.vouchers, b.accounts, b.company, b.year, clock); });
}

// The export as the user meets it on the tab: the press, the save dialog answered at once, then
// the document built, cut into pages and written off the main thread. The time is the whole
// export; stall_ms the longest the main thread was held from the press to the end, main_queued_ms
// the most it waited for a processor meanwhile in one export.
template <typename View>
void exportFromTab(benchmark::State& state)
{
    const AppDatabase database = openCompany(reportsCompany());
    const auto& b = books();
    const auto file = std::filesystem::temp_directory_path()
                      / ("varnolt-reports-bench-" + Uuid::random().text() + ".pdf");
    View view(database,
              b.company,
              b.year,
              [&](QWidget*, const QString&, const QString&) -> std::optional<QString> {
                  return QString::fromStdString(file.string());
              });
    view.resize(1200, 760);
    view.show();
    runUntil([&] { return !view.showsLoading() && BackgroundWork::inFlight() == 0; });
    double worstStall = 0;
    double queued = 0;
    for (auto _ : state) {
        bool finished = false;
        const auto connection = QObject::connect(
            view.exportAction(), &ExportReportButton::finished, [&] { finished = true; });
        StallMeter meter;
        QElapsedTimer clock;
        meter.start();
        clock.start();
        QTimer::singleShot(0, view.exportAction(), &QAction::trigger);
        // A long export takes longer than runUntil() waits.
        while (!finished && clock.elapsed() < 600'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        worstStall = std::max(worstStall, meter.stop());
        queued = std::max(queued, meter.queuedMs());
        QObject::disconnect(connection);
        if (!finished || view.exportAction()->errorAlert().hasError()) {
            state.SkipWithError("the export did not end with a file");
            break;
        }
    }
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    state.counters["stall_ms"] = worstStall;
    state.counters["main_queued_ms"] = queued;
}

void BM_GeneralLedgerPdfFromTab(benchmark::State& state)
{
    exportFromTab<GeneralLedgerView>(state);
}

void BM_JournalPdfFromTab(benchmark::State& state)
{
    exportFromTab<JournalView>(state);
}

BENCHMARK(BM_JournalRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalListOnMainThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneralLedgerRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneralLedgerListOnMainThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalInSlices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneralLedgerInSlices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverviewFigures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverviewChartsOnMainThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneralLedgerPages)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneralLedgerPdf)
    ->Iterations(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneralLedgerPdfOneWriter)
    ->Iterations(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalPdf)
    ->Iterations(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneralLedgerPdfFromTab)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalPdfFromTab)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace varnolt::bench

int main(int argc, char** argv)
{
    return varnolt::bench::runBenchmarks(
        argc, argv, "varnolt-reports-bench", varnolt::bench::Widgets::offscreen);
}

// Every screen opened on a generated company, as the user meets it after a click in the sidebar:
// the time until the screen shows its first content (not a busy bar, not an empty state), the time
// until it is whole (all it reads has come back and is shown: "whole_ms"), the longest stretch the
// main thread was held from the click until then ("stall_ms"; "held_ms", the same less the time the
// thread waited for a processor; "work_ms", the most processor time one turn took), and how long
// closing the screen held it ("close_ms").
// First of all (BM_FirstOpen), the app's first open of the company: the session opening it, its
// books check starting in the background, the window with the overview, until the overview's
// figures show. Run it on the 100,000-voucher company:
//   varnolt_screens_bench [--data=<folder>] [--vouchers=100000]
//   (the generated company is kept in the data folder; fewer vouchers for a quick run)
// Offscreen unless asked otherwise; under a display server, where fonts, window creation and the
// first paints cost more:
//   xvfb-run -a -s '-screen 0 1920x1080x24' varnolt_screens_bench --on-display [...]
#include <algorithm>
#include <functional>
#include <memory>

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QSettings>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWindow>

#include "bench/BenchSupport.h"
#include "database/CompanyLibrary.h"
#include "database/FirstPages.h"
#include "features/Bank/BankView.h"
#include "features/History/AuditLogView.h"
#include "features/Invoices/InvoicesView.h"
#include "features/Overview/OverviewView.h"
#include "features/Reports/LedgerReportViews.h"
#include "features/Reports/ReportListView.h"
#include "features/Reports/ReportsView.h"
#include "features/Support/CompanySession.h"
#include "features/Support/MainWindow.h"
#include "features/Vat/VatView.h"
#include "features/Vouchers/VoucherEditor.h"
#include "features/Vouchers/VouchersView.h"
#include "features/YearEnd/YearEndView.h"
#include "ui/Background.h"
#include "ui/DesktopStartup.h"
#include "ui/LoadingState.h"
#include <unistd.h>

namespace varnolt::bench {
namespace {

struct Books
{
    AppDatabase database;
    Company company;
    FiscalYear year;
};

// The screens keep things in the settings (the reports screen its tab): the benchmark's own, not
// the app's. The icons come from the icon theme the app's start chooses, as in the app: without it
// Qt has no theme outside a desktop session, and every icon was the style's own, decoded from its
// image files, which the app never shows. Qt's paint threads are made and kept, as the app's start
// does.
void startAsTheApp()
{
    static const bool started = [] {
        QCoreApplication::setOrganizationName(QStringLiteral("VarnoltScreensBench"));
        QSettings::setPath(QSettings::NativeFormat,
                           QSettings::UserScope,
                           QString::fromStdString((dataFolder() / "settings").string()));
        useIconThemeFallback();
        keepPaintThreads();
        return true;
    }();
    (void)started;
}

const Books& books()
{
    static const Books kept = [] {
        startAsTheApp();
        GeneratorOptions options;
        options.vouchers = companyVouchers();
        AppDatabase database = openCompany(keptCompany("screens", options));
        // The app checks the books as it opens them; until a check has ended the screens sum the
        // year's lines instead of reading the kept sums. The screens are timed after it, as the
        // user meets them once the start is over.
        (void)database.checkBooks();
        Company company = *database.observeCompany().current();
        FiscalYear year = database.observeFiscalYears().current().back();
        return Books{std::move(database), std::move(company), std::move(year)};
    }();
    return kept;
}

using Make = std::function<std::unique_ptr<QWidget>(const Books&)>;
using Ready = std::function<bool(QWidget&)>;

// The worst turns of an opening: the longest stall, the longest stall less the time the main
// thread waited for a processor in it (what the program held the window for, its waits for the
// display server and its paint helpers included), and the most processor time one turn took.
struct Worst
{
    double stallMs = 0;
    double heldMs = 0;
    double workMs = 0;

    void add(const Measured& measured)
    {
        stallMs = std::max(stallMs, measured.stallMs);
        heldMs = std::max(heldMs, measured.heldMs);
        workMs = std::max(workMs, measured.workMs);
    }

    void report(benchmark::State& state) const
    {
        state.counters["stall_ms"] = stallMs;
        state.counters["held_ms"] = heldMs;
        state.counters["work_ms"] = workMs;
    }
};

// Meters the main thread on from the first content until `whole` holds and two more turns have
// run, so that the layout and paint of what came last are counted.
Measured untilWhole(const std::function<bool()>& whole)
{
    int turns = 0;
    return measure([] {}, [&] { return whole() && ++turns > 2; });
}

// The window the screens open in, as the app's detail column is: made and shown once, before the
// openings. A window of its own for every screen made each opening also create a window at the
// display server, wait for it to be shown and fill a new buffer, which a click in the app's
// sidebar never does.
QWidget& host()
{
    static QWidget* const window = [] {
        auto* made = new QWidget;
        auto* column = new QVBoxLayout(made);
        column->setContentsMargins(0, 0, 0, 0);
        made->resize(1200, 760);
        made->show();
        runUntil([made] { return made->windowHandle() && made->windowHandle()->isExposed(); });
        return made;
    }();
    return *window;
}

void openScreen(benchmark::State& state,
                const Make& make,
                const Ready& ready,
                const Ready& whole = {})
{
    const Books& b = books();
    QWidget& window = host();
    Worst worst;
    double worstClose = 0;
    double wholeMs = 0;
    const auto workDone = [] {
        return BackgroundWork::inFlight() == 0
               && QThreadPool::globalInstance()->activeThreadCount() == 0;
    };
    for (auto _ : state) {
        std::unique_ptr<QWidget> screen;
        QElapsedTimer clock;
        const Measured measured = measure(
            [&] {
                clock.start();
                screen = make(b);
                window.layout()->addWidget(screen.get());
                screen->show();
            },
            [&] { return screen && ready(*screen); });
        state.SetIterationTime(measured.seconds);
        worst.add(measured);
        // Metered on until the screen is whole: what it reads after its first content (the
        // year's vouchers, a report's later slices, the overview's charts) has come back and is
        // shown, where a large value reaches the main thread.
        worst.add(untilWhole([&] { return (!whole || whole(*screen)) && workDone(); }));
        wholeMs += static_cast<double>(clock.nsecsElapsed()) / 1e6;
        QElapsedTimer closing;
        closing.start();
        screen.reset();
        worstClose = std::max(worstClose, static_cast<double>(closing.nsecsElapsed()) / 1e6);
        // What the screen left to its workers ends before the next opening.
        runUntil(workDone);
    }
    worst.report(state);
    state.counters["close_ms"] = worstClose;
    state.counters["whole_ms"] = wholeMs / static_cast<double>(state.iterations());
}

template <typename View>
View& as(QWidget& screen)
{
    return static_cast<View&>(screen);
}

// Keeps the tab the reports screen opens on. Before the openings, not in them: writing the
// settings file syncs it to the disk, which on a busy disk held the timed click for half a second.
void openReportsOn(ReportsView::Report report)
{
    books();
    QSettings().setValue(QString::fromUtf8(ReportsView::settingsKey),
                         QString::fromUtf8(std::string(ReportsView::storedText(report)).c_str()));
}

Ready reportShown(ReportsView::Report report)
{
    return [report](QWidget& screen) {
        return !as<ReportsView>(screen).tab(report).showsLoading();
    };
}

void BM_OpenOverview(benchmark::State& state)
{
    openScreen(
        state,
        [](const Books& b) {
            return std::make_unique<OverviewView>(b.database, b.company, b.year, nullptr);
        },
        [](QWidget& screen) { return !as<OverviewView>(screen).derived().charts.months.empty(); },
        [](QWidget& screen) { return as<OverviewView>(screen).chartsBuilt(); });
}

// The app's first open of the company, on a copy of it (opening logs the launch): what main() does
// after choosing the company, with the overview the only screen. Run first, so that nothing else
// in the process has loaded fonts, charts or the database before it. The copy is a file no Varnolt
// program has checked (range 0: the figures come from the lines until the opening's check), or one
// an earlier program checked before the app opens it (range 1: the kept finding fits, as on a
// user's second day), the check made outside the time.
void BM_FirstOpen(benchmark::State& state)
{
    const bool checkedBefore = state.range(0) == 1;
    startAsTheApp();
    GeneratorOptions options;
    options.vouchers = companyVouchers();
    const auto kept = keptCompany("screens", options);
    // The change signals of this program stay in a folder of its own.
    const auto runtime = dataFolder() / "runtime";
    std::filesystem::create_directories(runtime);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    ScreenFactory factory;
    factory.screen = [](const ScreenRequest& request) -> QWidget* {
        if (request.item != SidebarItem::overview)
            return nullptr;
        return new OverviewView(
            request.context.database, request.company, request.year, request.onNavigate);
    };
    // The generated library does not use the relay, so no client is ever asked for.
    const RelayServiceFactory noRelay = [](const CompanyLibrary&,
                                           bool,
                                           bool,
                                           RelayClient::StatusCallback,
                                           RelayClient::EventCallback) {
        return std::unique_ptr<RelayService>();
    };
    Worst worst;
    // From the start: the session is open, the window is built and shown, the overview is made
    // (behind its busy bar), the charts are in.
    double sessionMs = 0;
    double windowMs = 0;
    double overviewMs = 0;
    double chartsMs = 0;
    // The main thread's wait for a processor in all, the machine's load and the program's own
    // workers: not in held_ms, but seen as a busy bar that stands still.
    double queuedMs = 0;
    for (auto _ : state) {
        auto copy = std::make_unique<CompanyCopy>(kept);
        // Written out before the clock starts: at a million vouchers the copy is a gigabyte,
        // whose write-back would otherwise share the disk with the opening.
        ::sync();
        if (checkedBefore)
            (void)openCompany(copy->root()).checkBooks();
        const CompanyLibrary library(copy->root());
        const std::string id = *library.activeId();
        std::unique_ptr<CompanySession> session;
        std::unique_ptr<MainWindow> window;
        const auto overview = [&] {
            return window ? window->findChild<OverviewView*>() : nullptr;
        };
        QElapsedTimer clock;
        clock.start();
        double screenMs = 0;
        const Measured measured = measure(
            [&] {
                session = std::make_unique<CompanySession>(library, id, noRelay);
                sessionMs += static_cast<double>(clock.nsecsElapsed()) / 1e6;
                window = std::make_unique<MainWindow>(*session, factory);
                window->show();
                windowMs += static_cast<double>(clock.nsecsElapsed()) / 1e6;
            },
            [&] {
                if (overview() && screenMs == 0)
                    screenMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                return overview() && !overview()->showsLoading();
            });
        state.SetIterationTime(measured.seconds);
        worst.add(measured);
        const Measured charts = untilWhole([&] { return overview()->chartsBuilt(); });
        worst.add(charts);
        queuedMs += measured.queuedMs + charts.queuedMs;
        chartsMs += static_cast<double>(clock.nsecsElapsed()) / 1e6;
        overviewMs += screenMs;
        window.reset();
        session.reset();
        runUntil([] {
            return BackgroundWork::inFlight() == 0
                   && QThreadPool::globalInstance()->activeThreadCount() == 0;
        });
        copy.reset();
    }
    worst.report(state);
    const auto mean = [&](double total) {
        return total / static_cast<double>(state.iterations());
    };
    state.counters["session_ms"] = mean(sessionMs);
    state.counters["window_ms"] = mean(windowMs);
    state.counters["overview_ms"] = mean(overviewMs);
    state.counters["charts_ms"] = mean(chartsMs);
    state.counters["queued_ms"] = mean(queuedMs);
}

void BM_OpenVouchers(benchmark::State& state)
{
    openScreen(
        state,
        [](const Books& b) {
            return std::make_unique<VouchersView>(b.database, b.year, b.company.legalForm);
        },
        [](QWidget& screen) {
            auto& view = as<VouchersView>(screen);
            return !view.showsLoading() && view.table()->model()->rowCount() > 0;
        });
}

void BM_OpenReport(benchmark::State& state, ReportsView::Report report)
{
    openReportsOn(report);
    openScreen(
        state,
        [](const Books& b) { return std::make_unique<ReportsView>(b.database, b.company, b.year); },
        reportShown(report));
}

void BM_OpenVat(benchmark::State& state)
{
    openScreen(
        state,
        [](const Books& b) { return std::make_unique<VatView>(b.database, b.company, b.year); },
        [](QWidget& screen) {
            auto& view = as<VatView>(screen);
            const auto& periods = view.states().periods();
            return !periods.empty() && view.states().state(periods.front().interval)
                   && !view.isComputing();
        });
}

void BM_OpenYearEnd(benchmark::State& state)
{
    openScreen(
        state,
        [](const Books& b) { return std::make_unique<YearEndView>(b.database, b.year, nullptr); },
        [](QWidget& screen) { return !as<YearEndView>(screen).cards().isEmpty(); });
}

void BM_OpenBank(benchmark::State& state)
{
    openScreen(
        state,
        [](const Books& b) {
            WindowContext context(b.database);
            context.legalForm = b.company.legalForm;
            return std::make_unique<BankView>(context, b.database.observeFiscalYears().current());
        },
        [](QWidget& screen) { return as<BankView>(screen).snapshot() != nullptr; });
}

void BM_OpenInvoices(benchmark::State& state)
{
    openScreen(
        state,
        [](const Books& b) {
            return std::make_unique<InvoicesView>(b.database, b.company, InvoiceServices{});
        },
        [](QWidget& screen) { return !as<InvoicesView>(screen).summaries().empty(); });
}

void BM_OpenHistory(benchmark::State& state)
{
    openScreen(
        state,
        [](const Books& b) { return std::make_unique<AuditLogView>(b.database, b.company); },
        [](QWidget& screen) { return !as<AuditLogView>(screen).shownEvents().empty(); });
}

// The machine's part: the meter over a busy bar alone in the screens' window for 20 s, the
// program doing nothing else. On a loaded machine the main thread still waits, for a processor
// (not counted in held_ms) and for the display server (counted), and a virtual machine's
// processors are themselves shared: what this shows, the figures above hold too. Run last.
void BM_BusyBarAlone(benchmark::State& state)
{
    startAsTheApp();
    QWidget& window = host();
    Worst worst;
    for (auto _ : state) {
        auto bar = std::make_unique<LoadingState>();
        window.layout()->addWidget(bar.get());
        bar->show();
        QElapsedTimer clock;
        clock.start();
        const Measured measured = measure([] {}, [&] { return clock.elapsed() >= 20'000; });
        state.SetIterationTime(measured.seconds);
        worst.add(measured);
    }
    worst.report(state);
}

// The reads behind the first content of the three long lists, on their own, the company's kept
// sums trusted as after the opening's check: Verifikationer's first 300 vouchers with the year's
// corrections, Grundbok's first 500 posted vouchers in posting order, Huvudbok's first 1,000
// lines (the lowest accounts whole, the account reaching the page its first lines). Each should
// read about a page whatever the year's size.
void BM_FirstPageVouchers(benchmark::State& state)
{
    const Books& b = books();
    for (auto _ : state)
        benchmark::DoNotOptimize(b.database.firstVouchers(b.year.id, 300));
}

void BM_FirstPageJournal(benchmark::State& state)
{
    const Books& b = books();
    for (auto _ : state)
        benchmark::DoNotOptimize(b.database.firstPostedVouchers(b.year.id, 500));
}

void BM_FirstPageLedger(benchmark::State& state)
{
    const Books& b = books();
    std::size_t lines = 0;
    for (auto _ : state) {
        const LedgerBeginning beginning = b.database.ledgerBeginning(b.year.id, 1000);
        lines = beginning.ledger.lines().size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
}

BENCHMARK(BM_FirstOpen)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenOverview)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenVouchers)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenReport, incomeStatement, ReportsView::Report::incomeStatement)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenReport, balanceSheet, ReportsView::Report::balanceSheet)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenReport, trialBalance, ReportsView::Report::trialBalance)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenReport, generalLedger, ReportsView::Report::generalLedger)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenReport, journal, ReportsView::Report::journal)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenVat)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenYearEnd)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBank)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenInvoices)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenHistory)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPageVouchers)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPageJournal)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPageLedger)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusyBarAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace varnolt::bench

int main(int argc, char** argv)
{
    return varnolt::bench::runBenchmarks(
        argc, argv, "varnolt-screens-bench", varnolt::bench::Widgets::offscreen);
}

// The voucher journal on a year of 10,000 vouchers, measured as the user feels it: how long the
// main thread is held while the screen opens, while a search narrows the list, while a voucher is
// posted and shows up, and while the list is refetched. Each benchmark's time is the wall time
// until the table shows the result; "stall_ms" is the longest stretch the event loop could not
// run during it.
//   varnolt_journal_bench --data=<folder>   (the generated company is kept there)
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

#include "bench/CompanyGenerator.h"
#include "database/CompanyLibrary.h"
#include "features/Vouchers/VoucherEditor.h"
#include "features/Vouchers/VouchersView.h"

namespace varnolt::bench {
namespace {

constexpr std::size_t voucherCount = 10'000;

std::filesystem::path dataFolder = std::filesystem::temp_directory_path() / "varnolt-journal-bench";

struct Books
{
    AppDatabase database;
    FiscalYear year;
};

// A copy of the generated company, so that posting never changes the kept one.
Books books()
{
    const auto kept = dataFolder / "journal-10000";
    const auto ready = kept / "ready";
    if (!std::filesystem::exists(ready)) {
        std::filesystem::remove_all(kept);
        std::cerr << "Generating a company of " << voucherCount << " vouchers in " << kept << "\n";
        GeneratorOptions options;
        options.vouchers = voucherCount;
        generateCompany(kept, options, &std::cerr);
        std::ofstream(ready) << "seed 1\n";
    }
    const auto scratch = dataFolder / "journal-scratch";
    std::filesystem::remove_all(scratch);
    std::filesystem::copy(kept, scratch, std::filesystem::copy_options::recursive);
    const CompanyLibrary library(scratch);
    AppDatabase database = library.open(*library.activeId());
    FiscalYear year = database.observeFiscalYears().current().back();
    return {std::move(database), std::move(year)};
}

// The longest gap between two turns of the event loop while it runs.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }

    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }

    // Counts the time since the last turn too, for work that ended the run.
    double stop()
    {
        tick();
        m_timer.stop();
        return static_cast<double>(m_longest) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Runs the event loop until `done` holds; false after a minute.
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

struct Measured
{
    double seconds = 0;
    double stallMs = 0;
};

// Times `action` (run on the main thread) and the event loop until `done`.
Measured measure(const std::function<void()>& action, const std::function<bool()>& done)
{
    StallMeter meter;
    QElapsedTimer clock;
    meter.start();
    clock.start();
    // The action runs from the loop, so that the stall it causes is seen as one.
    QTimer::singleShot(0, action);
    const bool finished = runUntil(done);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double stall = meter.stop();
    if (!finished)
        std::cerr << "journal bench: the table never showed the result\n";
    return {seconds, stall};
}

void report(benchmark::State& state, const Measured& measured, double& worstStall)
{
    state.SetIterationTime(measured.seconds);
    worstStall = std::max(worstStall, measured.stallMs);
}

int rows(const VouchersView& view)
{
    return view.table()->model()->rowCount();
}

void BM_JournalOpen(benchmark::State& state)
{
    const Books company = books();
    double worst = 0;
    for (auto _ : state) {
        std::unique_ptr<VouchersView> view;
        report(state,
               measure(
                   [&] {
                       view = std::make_unique<VouchersView>(
                           company.database, company.year, LegalForm::limitedCompany);
                       view->resize(1200, 700);
                       view->show();
                   },
                   [&] { return view && rows(*view) >= static_cast<int>(voucherCount); }),
               worst);
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = worst;
}

struct OpenJournal
{
    Books company = books();
    std::unique_ptr<VouchersView> view;

    OpenJournal()
        : view(std::make_unique<VouchersView>(
            company.database, company.year, LegalForm::limitedCompany))
    {
        view->resize(1200, 700);
        view->show();
        runUntil([&] { return rows(*view) >= static_cast<int>(voucherCount); });
    }
};

void BM_JournalSearch(benchmark::State& state)
{
    OpenJournal journal;
    QLineEdit* search = journal.view->searchField();
    double worst = 0;
    bool narrow = true;
    for (auto _ : state) {
        // Alternately a word of many texts with an accent folded away, and the whole list again.
        const QString query = narrow ? QStringLiteral("forsaljning") : QString();
        report(state,
               measure([&] { search->setText(query); }, [&] { return search->text() == query; }),
               worst);
        narrow = !narrow;
    }
    state.counters["stall_ms"] = worst;
}

void BM_JournalPost(benchmark::State& state)
{
    OpenJournal journal;
    double worst = 0;
    std::size_t index = 1'000'000;
    for (auto _ : state) {
        const int before = rows(*journal.view);
        const VoucherDetail detail = generatedVoucher(journal.company.year, 7, index++);
        report(state,
               measure([&] { journal.company.database.post(detail); },
                       [&] { return rows(*journal.view) > before; }),
               worst);
    }
    state.counters["stall_ms"] = worst;
}

void BM_JournalRefresh(benchmark::State& state)
{
    OpenJournal journal;
    // Another program's handle on the same file, as varnolt-mcp would write through.
    const CompanyLibrary library(dataFolder / "journal-scratch");
    const AppDatabase other = library.open(*library.activeId());
    double worst = 0;
    std::size_t index = 2'000'000;
    for (auto _ : state) {
        other.post(generatedVoucher(journal.company.year, 11, index++));
        const int before = rows(*journal.view);
        // The change signal from the other program: every observation fetches again.
        report(state,
               measure([&] { journal.company.database.refreshAfterExternalChange(); },
                       [&] { return rows(*journal.view) > before; }),
               worst);
    }
    state.counters["stall_ms"] = worst;
}

BENCHMARK(BM_JournalOpen)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalSearch)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalPost)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalRefresh)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace varnolt::bench

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--data="))
            varnolt::bench::dataFolder = std::string(argument.substr(7));
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    QApplication application(count, rest.data());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

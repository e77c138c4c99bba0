// The voucher journal on a year of 10,000 vouchers, measured as the user feels it: how long the
// main thread is held while the screen opens, while a search narrows the list, while a voucher is
// posted and shows up, and while the list is refetched. Each benchmark's time is the wall time
// until the table shows the result; "stall_ms" is the longest stretch the event loop could not
// run during it.
//   varnolt_journal_bench [--data=<folder>] [--vouchers=<count>]
//   (the generated company is kept in the data folder; fewer vouchers for a quick run)
#include <algorithm>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <QTableView>

#include "bench/BenchSupport.h"
#include "features/Vouchers/VoucherEditor.h"
#include "features/Vouchers/VouchersView.h"

namespace varnolt::bench {
namespace {

struct Books
{
    AppDatabase database;
    FiscalYear year;
};

// A copy of the generated company, so that posting never changes the kept one.
Books books()
{
    GeneratorOptions options;
    options.vouchers = companyVouchers();
    const auto kept = keptCompany("journal", options);
    const auto scratch = dataFolder() / "journal-scratch";
    std::filesystem::remove_all(scratch);
    std::filesystem::copy(kept, scratch, std::filesystem::copy_options::recursive);
    AppDatabase database = openCompany(scratch);
    FiscalYear year = database.observeFiscalYears().current().back();
    return {std::move(database), std::move(year)};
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
                   [&] { return view && rows(*view) >= static_cast<int>(companyVouchers()); }),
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
        runUntil([&] { return rows(*view) >= static_cast<int>(companyVouchers()); });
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
               measure([&] { search->setText(query); },
                       [&] {
                           // The search runs on a worker; the table shows its result.
                           const int shown = rows(*journal.view);
                           return narrow ? shown < static_cast<int>(companyVouchers())
                                         : shown >= static_cast<int>(companyVouchers());
                       }),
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
    const AppDatabase other = openCompany(dataFolder() / "journal-scratch");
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
    return varnolt::bench::runBenchmarks(
        argc, argv, "varnolt-journal-bench", varnolt::bench::Widgets::offscreen);
}

// The bank screen's work on a large company: thousands of statement rows against a year of
// 10,000 vouchers. Each snapshot costs one fetch and one pass of statuses (every open row's
// suggestions); each redraw costs the filter, the open count and the balance check. And a
// statement imported from the screen, with the main thread's longest stall meanwhile.
//   varnolt_bank_bench [--data=<folder>] [--vouchers=<count>]
//   (the generated company is kept in the data folder; fewer vouchers for a quick run)
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTimer>

#include "bench/BenchSupport.h"
#include "features/Bank/BankImportSheet.h"
#include "features/Bank/BankRules.h"
#include "features/Bank/BankView.h"
#include "ui/Background.h"

namespace varnolt::bench {
namespace {

// A statement of `rows` payments over the year; every fifth amount repeats a booked bank line's
// amount, so the matching has real candidates to weigh.
std::string statement(const AppDatabase& database, std::size_t rows)
{
    // The booked bank lines of the year; the bank snapshot reads only those a transaction needs.
    std::vector<LedgerLine> lines;
    const auto ledger =
        database.observeLedger(database.observeFiscalYears().current().back().id).current();
    for (const LedgerLine& line : ledger.lines())
        if (line.account >= 1900 && line.account <= 1999)
            lines.push_back(line);
    std::ranges::sort(lines, {}, &LedgerLine::date);
    std::mt19937_64 random(7);
    std::string file = "Bokföringsdag;Text;Belopp;Saldo\n";
    std::int64_t balance = 10'000'000;
    const Day start = *Day::fromYmd(2025, 1, 1);
    for (std::size_t i = 0; i < rows; ++i) {
        std::int64_t amount =
            std::uniform_int_distribution<std::int64_t>(-500'000, 500'000)(random);
        Day date = start.addingDays(static_cast<std::int64_t>(i * 365 / rows));
        if (i % 5 == 0 && !lines.empty()) {
            const auto& line = lines[i % lines.size()];
            amount = line.amount.ore;
            date = line.date;
        }
        balance += amount;
        file += date.description() + ";Betalning " + std::to_string(i) + ";"
                + Money{amount}.decimalString() + ";" + Money{balance}.decimalString() + "\n";
    }
    return file;
}

// The company with its statement, made once per size and kept in the data folder.
AppDatabase company(std::size_t rows)
{
    GeneratorOptions options;
    options.vouchers = companyVouchers();
    return openCompany(
        keptCompany("bank-" + std::to_string(rows), options, [rows](const AppDatabase& database) {
            const auto file = statement(database, rows);
            const std::vector<std::uint8_t> bytes(file.begin(), file.end());
            (void)database.importBankTransactions(bytes, 1930, std::nullopt);
        }));
}

// One delivery of the bank observation: the snapshot read from the file.
void BM_BankSnapshot(benchmark::State& state)
{
    const auto database = company(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(database.observeBank().current());
}

// The statuses of every row, worked out once per snapshot off the main thread.
void BM_BankStatuses(benchmark::State& state)
{
    const auto snapshot = company(static_cast<std::size_t>(state.range(0))).observeBank().current();
    for (auto _ : state)
        benchmark::DoNotOptimize(BankRules::statuses(snapshot));
    state.SetItemsProcessed(state.iterations()
                            * static_cast<std::int64_t>(snapshot.transactions.size()));
}

// What each redraw of the screen computes from the snapshot.
void BM_BankRedraw(benchmark::State& state)
{
    const auto snapshot = company(static_cast<std::size_t>(state.range(0))).observeBank().current();
    for (auto _ : state) {
        benchmark::DoNotOptimize(BankRules::filtered(&snapshot, BankRules::Filter::open));
        benchmark::DoNotOptimize(BankRules::openCount(&snapshot));
        benchmark::DoNotOptimize(BankRules::balanceCheck(&snapshot));
    }
}

// The pane's suggestions for one selected row, computed at each draw.
void BM_BankSuggestions(benchmark::State& state)
{
    const auto snapshot = company(static_cast<std::size_t>(state.range(0))).observeBank().current();
    const auto& selected = snapshot.transactions[snapshot.transactions.size() / 2];
    for (auto _ : state)
        benchmark::DoNotOptimize(snapshot.suggestions(selected));
}

// A statement of `rows` rows imported from the screen as the user does it: the file read, the
// sheet's preview parsed, the import pressed, until the screen lists the new rows. Each run takes
// a fresh copy of the company (the "screens" benchmark's). The time is the whole import; stall_ms
// the longest the main thread was held from the press to the rows shown, main_queued_ms the most
// it waited for a processor meanwhile in one run.
void BM_ImportFromScreen(benchmark::State& state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    GeneratorOptions options;
    options.vouchers = companyVouchers();
    const auto kept = keptCompany("screens", options);
    double worstStall = 0;
    double queued = 0;
    for (auto _ : state) {
        const CompanyCopy copy(kept);
        bool failed = false;
        {
            const AppDatabase database = copy.open();
            const auto file = copy.root() / "kontoutdrag.csv";
            std::ofstream(file, std::ios::binary) << statement(database, rows);
            WindowContext context(database);
            context.legalForm = database.observeCompany().current()->legalForm;
            BankView view(context, database.observeFiscalYears().current());
            view.resize(1200, 760);
            view.show();
            runUntil([&] { return view.snapshot() != nullptr; });
            const std::size_t before = view.snapshot() ? view.snapshot()->transactions.size() : 0;

            StallMeter meter;
            QElapsedTimer clock;
            meter.start();
            clock.start();
            QTimer::singleShot(
                0, &view, [&] { view.importFile(QString::fromStdString(file.string())); });
            const bool parsed = runUntil([&] {
                const BankImportSheet* sheet = view.importSheet();
                return sheet && !sheet->isBusy() && !sheet->parsed().rows.empty();
            });
            if (parsed)
                QTimer::singleShot(0, view.importSheet(), &BankImportSheet::importRows);
            const bool shown =
                parsed && runUntil([&] {
                    return view.snapshot() && view.snapshot()->transactions.size() > before;
                });
            state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
            worstStall = std::max(worstStall, meter.stop());
            queued = std::max(queued, meter.queuedMs());
            failed = !shown;
            if (shown)
                state.counters["imported"] =
                    static_cast<double>(view.snapshot()->transactions.size() - before);
        }
        // The screen's workers let go of the copy before it is removed.
        BackgroundWork::waitForAll(60'000);
        if (failed) {
            state.SkipWithError("the import did not end with the rows listed");
            break;
        }
    }
    state.counters["stall_ms"] = worstStall;
    state.counters["main_queued_ms"] = queued;
}

BENCHMARK(BM_BankSnapshot)->Arg(5'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BankStatuses)->Arg(5'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BankRedraw)->Arg(5'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BankSuggestions)->Arg(5'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImportFromScreen)
    ->Arg(10'000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace varnolt::bench

int main(int argc, char** argv)
{
    return varnolt::bench::runBenchmarks(
        argc, argv, "varnolt-bank-bench", varnolt::bench::Widgets::offscreen);
}

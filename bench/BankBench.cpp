// The bank screen's work on a large company: thousands of statement rows against a year of
// 10,000 vouchers. Each snapshot costs one fetch and one pass of statuses (every open row's
// suggestions); each redraw costs the filter, the open count and the balance check.
//   varnolt_bank_bench [--data=<folder>] [--vouchers=<count>]
//   (the generated company is kept in the data folder; fewer vouchers for a quick run)
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "features/Bank/BankRules.h"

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

BENCHMARK(BM_BankSnapshot)->Arg(5'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BankStatuses)->Arg(5'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BankRedraw)->Arg(5'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BankSuggestions)->Arg(5'000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace varnolt::bench

int main(int argc, char** argv)
{
    return varnolt::bench::runBenchmarks(
        argc, argv, "varnolt-bank-bench", varnolt::bench::Widgets::none);
}

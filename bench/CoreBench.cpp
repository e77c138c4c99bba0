// Hot paths of the core on a year of books: ledger balances for every report, amount texts for
// every printed row, and reading typed amounts. Build with -DVARNOLT_BUILD_BENCH=ON.
#include <benchmark/benchmark.h>

#include "core/bank/ReceiptParser.h"
#include "core/books/Account.h"
#include "core/books/Ledger.h"
#include "core/foundation/Money.h"

namespace varnolt {
namespace {

std::vector<LedgerLine> yearOfLines(std::size_t count)
{
    std::vector<LedgerLine> lines;
    lines.reserve(count);
    const auto& chart = BASChart::starter();
    const Day start = *Day::fromYmd(2025, 1, 1);
    for (std::size_t i = 0; i < count; ++i) {
        LedgerLine line;
        line.id = Uuid::random();
        line.voucherId = Uuid::random();
        line.number = static_cast<std::int64_t>(i / 2 + 1);
        line.date = start.addingDays(static_cast<std::int64_t>(i % 365));
        line.account = chart[i % chart.size()].number;
        line.amount = Money{(i % 2 == 0 ? 1 : -1) * static_cast<std::int64_t>(1000 + i)};
        lines.push_back(line);
    }
    return lines;
}

void BM_LedgerSnapshot(benchmark::State& state)
{
    const auto lines = yearOfLines(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        LedgerSnapshot snapshot(BASChart::starter(), {}, lines);
        benchmark::DoNotOptimize(snapshot.yearResult());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_LedgerSnapshot)->Arg(1'000)->Arg(20'000);

void BM_GeneralLedger(benchmark::State& state)
{
    const LedgerSnapshot snapshot(
        BASChart::starter(), {}, yearOfLines(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(snapshot.generalLedger());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_GeneralLedger)->Arg(20'000);

void BM_FormattedAmount(benchmark::State& state)
{
    std::int64_t ore = -123'456'789;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Money{ore}.formattedAmount());
        ++ore;
    }
}

BENCHMARK(BM_FormattedAmount);

void BM_ParsingTypedAmount(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Money::parsing("\u22121\u00A0234\u00A0567,89 kr"));
}

BENCHMARK(BM_ParsingTypedAmount);

// A receipt of long lines of three-digit groups and no decimals: outside text that once made the
// reader scan each line again from every digit.
void BM_ReceiptOfGroupedDigits(benchmark::State& state)
{
    const auto lineLength = static_cast<std::size_t>(state.range(0));
    std::string line = "Totalt 1";
    while (line.size() < lineLength)
        line += " 234";
    std::string text;
    while (text.size() < 100'000)
        text += line + "\n";
    const Day today = *Day::fromYmd(2026, 12, 14);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReceiptParser::suggest(text, today));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ReceiptOfGroupedDigits)->Arg(1'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace varnolt

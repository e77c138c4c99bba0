// What the VAT and year-end screens do for each value of their observations, on a company of
// 10,000 vouchers. The VAT screen works out the states of every period (report, settlement and
// comparison) on a worker and only redraws its list and pane on the main thread; the year-end
// checklist draws its cards with the corporate-tax calculation on the main thread. The fetches
// themselves run on the observation's worker and are not counted.
//   varnolt_closing_bench [--data=<folder>] [--vouchers=<count>]
//   (the generated company is kept in the data folder; fewer vouchers for a quick run)
#include <algorithm>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "features/Vat/VatView.h"
#include "features/YearEnd/YearEndView.h"

namespace varnolt::bench {
namespace {

struct Books
{
    AppDatabase database;
    Company company;
    FiscalYear year;
};

// The company, made once and kept in the data folder.
Books books()
{
    GeneratorOptions options;
    options.vouchers = companyVouchers();
    AppDatabase database = openCompany(keptCompany("closing", options));
    Company company = *database.observeCompany().current();
    const FiscalYear year = database.observeFiscalYears().current().back();
    return {std::move(database), std::move(company), year};
}

// The states of twelve monthly periods, each with its report, settlement and comparison: the
// work the VAT screen hands to a worker for each value.
void BM_VatStates(benchmark::State& state)
{
    const Books b = books();
    const auto snapshot =
        std::make_shared<const VatSnapshot>(b.database.observeVat(b.year.id).current());
    const auto periods = VatReportingPeriod::periods(b.year, VatPeriod::month);
    for (auto _ : state)
        benchmark::DoNotOptimize(VatStates::computed(snapshot, periods));
    state.counters["lines"] = static_cast<double>(snapshot->lines.size());
}

// One VAT value as the screen takes it, until its list and pane show the new states: the time
// is the wall time until then, "stall_ms" the longest the main thread was held meanwhile.
void BM_VatValue(benchmark::State& state)
{
    Books b = books();
    b.company.vatPeriod = VatPeriod::month;
    const VatSnapshot snapshot = b.database.observeVat(b.year.id).current();
    VatView view(b.database, b.company, b.year);
    double worst = 0;
    for (auto _ : state) {
        // The observation hands its value over; the copy is the benchmark's own.
        VatSnapshot value = snapshot;
        bool handed = false;
        const Measured measured = measure(
            [&] {
                handed = true;
                view.setSnapshot(std::move(value));
            },
            [&] { return handed && !view.isComputing(); });
        state.SetIterationTime(measured.seconds);
        worst = std::max(worst, measured.stallMs);
    }
    state.counters["stall_ms"] = worst;
    state.counters["lines"] = static_cast<double>(snapshot.lines.size());
}

// One year-end value: every card of a limited company's checklist drawn anew.
void BM_YearEndValue(benchmark::State& state)
{
    const Books b = books();
    const YearEndStatus status = b.database.observeYearEnd(b.year.id).current();
    YearEndView view(b.database, b.year, {});
    for (auto _ : state)
        view.setStatus(status);
    state.counters["lines"] = static_cast<double>(status.ledger.lines().size());
}

BENCHMARK(BM_VatStates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VatValue)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearEndValue)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace varnolt::bench

int main(int argc, char** argv)
{
    return varnolt::bench::runBenchmarks(
        argc, argv, "varnolt-closing-bench", varnolt::bench::Widgets::offscreen);
}

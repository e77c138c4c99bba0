// What the VAT and year-end screens do on the main thread for each value of their observations,
// on a company of 10,000 vouchers: the VAT screen's states of every period with the redrawn list
// and pane, and the year-end checklist's cards with the corporate-tax calculation. The fetches
// themselves run on the observation's worker and are not counted.
//   varnolt_closing_bench --data=<folder>   (the generated company is kept there)
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>

#include "bench/CompanyGenerator.h"
#include "database/CompanyLibrary.h"
#include "features/Vat/VatView.h"
#include "features/YearEnd/YearEndView.h"

namespace varnolt::bench {
namespace {

std::filesystem::path dataFolder = std::filesystem::temp_directory_path() / "varnolt-closing-bench";

struct Books
{
    AppDatabase database;
    Company company;
    FiscalYear year;
};

// The company, made once and kept in the data folder.
Books books()
{
    const auto root = dataFolder / "closing-10000";
    const auto ready = root / "ready";
    if (!std::filesystem::exists(ready)) {
        std::filesystem::remove_all(root);
        std::cerr << "Generating a company of 10000 vouchers in " << root << "\n";
        GeneratorOptions options;
        options.vouchers = 10'000;
        generateCompany(root, options, &std::cerr);
        std::ofstream(ready) << "seed 1\n";
    }
    const CompanyLibrary library(root);
    AppDatabase database = library.open(*library.activeId());
    Company company = *database.observeCompany().current();
    const FiscalYear year = database.observeFiscalYears().current().back();
    return {std::move(database), std::move(company), year};
}

// One VAT value: twelve monthly periods, each with its report, settlement and comparison.
void BM_VatValue(benchmark::State& state)
{
    Books b = books();
    b.company.vatPeriod = VatPeriod::month;
    const VatSnapshot snapshot = b.database.observeVat(b.year.id).current();
    VatView view(b.database, b.company, b.year);
    for (auto _ : state)
        view.setSnapshot(snapshot);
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

BENCHMARK(BM_VatValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearEndValue)->Unit(benchmark::kMillisecond);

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

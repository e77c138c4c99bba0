// What users feel on real company files: posting into a big year, opening a year's ledger, the
// reports, SIE export and import, bank import and the delivery of a live voucher list. The
// companies come from the generator and are kept under the data folder between runs.
//
//   varnolt_database_bench [--data=FOLDER] [--stress] [benchmark flags]
//
// --stress adds the 1,000,000-voucher year (its generation takes a long while once).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "bench/CompanyGenerator.h"
#include "core/formats/SIEExport.h"
#include "core/formats/SIEImport.h"
#include "core/reports/Reports.h"
#include "core/vat/VatReport.h"
#include "database/BankImport.h"
#include "database/CompanyLibrary.h"
#include "database/YearEndStatus.h"
#include "database/internal/Frame.h"
#include "database/internal/KeptVerdicts.h"
#include "database/internal/Ledger.h"
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnolt::bench {
namespace {

std::filesystem::path dataFolder = "bench-data";
std::filesystem::path mcpProgram;
bool stress = false;

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A generated company of `vouchers` vouchers, made once and kept: "<data>/<vouchers>" is its data
// root, and "ready" says the generation finished.
struct Books
{
    std::filesystem::path root;
    std::string id;
    Company company;
    FiscalYear year;

    std::filesystem::path folder() const { return CompanyLibrary(root).folder(id); }

    AppDatabase open() const { return CompanyLibrary(root).open(id); }
};

const Books& books(std::size_t vouchers)
{
    static std::map<std::size_t, Books> made;
    if (auto found = made.find(vouchers); found != made.end()) {
        return found->second;
    }
    Books result;
    result.root = dataFolder / std::to_string(vouchers);
    const auto ready = result.root / "ready";
    if (!std::filesystem::exists(ready)) {
        std::filesystem::remove_all(result.root);
        std::cerr << "Generating a company of " << vouchers << " vouchers in " << result.root
                  << "\n";
        GeneratorOptions options;
        options.vouchers = vouchers;
        generateCompany(result.root, options, &std::cerr);
        std::ofstream(ready) << "seed 1\n";
    }
    const CompanyLibrary library(result.root);
    result.id = *library.activeId();
    const auto database = library.open(result.id);
    result.company = *database.observeCompany().current();
    result.year = database.observeFiscalYears().current().back();
    return made.emplace(vouchers, std::move(result)).first->second;
}

// A copy of a generated company that a benchmark may change, in the temporary folder (the data
// folder may be shared with other runs); removed when it goes.
struct Scratch
{
    std::filesystem::path root;
    Books books;

    explicit Scratch(const Books& original)
        : root(std::filesystem::temp_directory_path()
               / ("varnolt-bench-scratch-" + Uuid::random().text()))
        , books(original)
    {
        std::filesystem::create_directories(root);
        std::filesystem::copy(original.root, root, std::filesystem::copy_options::recursive);
        books.root = root;
    }

    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

std::vector<std::int64_t> sizes()
{
    std::vector<std::int64_t> result{5'000, 100'000};
    if (stress) {
        result.push_back(1'000'000);
    }
    return result;
}

// Posting one voucher through the public operation (its own durable transaction).
void BM_PostVoucher(benchmark::State& state)
{
    const Scratch scratch(books(static_cast<std::size_t>(state.range(0))));
    const auto database = scratch.books.open();
    std::vector<double> times;
    std::size_t index = 0;
    for (auto _ : state) {
        auto detail = generatedVoucher(scratch.books.year, 7, index++);
        const auto start = Clock::now();
        benchmark::DoNotOptimize(database.post(detail));
        times.push_back(millisecondsSince(start));
    }
    state.counters["median_ms"] = median(times);
}

// Opening the company file, the year's ledger snapshot and the trial balance document.
void BM_LedgerAndTrialBalance(benchmark::State& state)
{
    const auto& company = books(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const auto database = company.open();
        const auto snapshot = database.observeLedger(company.year.id).current();
        benchmark::DoNotOptimize(Reports::trialBalance(snapshot, company.company, company.year));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Opening the company file, the year's sums per day and account and the trial balance document:
// what the trial balance, the statements and the overview read instead of the snapshot.
void BM_SumsAndTrialBalance(benchmark::State& state)
{
    const auto& company = books(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const auto database = company.open();
        const auto sums = database.observeLedgerSums(company.year.id).current();
        benchmark::DoNotOptimize(Reports::trialBalance(sums, company.company, company.year));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The check that follows every opening, on sound books: the kept sums against the lines, the
// balance of every posted voucher and the foreign keys. It runs on a reader off the GUI thread,
// so its time is how long after opening a finding can be told, not a wait of any screen.
void BM_BooksCheck(benchmark::State& state)
{
    const auto& company = books(static_cast<std::size_t>(state.range(0)));
    const auto database = company.open();
    for (auto _ : state)
        benchmark::DoNotOptimize(database.checkBooks());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same check of a file no Varnolt program has checked yet (nothing kept with its identity):
// SQLite's integrity check first, as once per file identity and schema version.
void BM_BooksCheckUnkept(benchmark::State& state)
{
    const auto& company = books(static_cast<std::size_t>(state.range(0)));
    const auto database = company.open();
    const auto file = company.folder() / AppDatabase::databaseFilename;
    for (auto _ : state) {
        state.PauseTiming();
        companyfile::forgetBooksFinding(file);
        state.ResumeTiming();
        benchmark::DoNotOptimize(database.checkBooks());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The kept sums made again from every posted line, as the check does when they disagree: the time
// is how long the write lock is held (from BEGIN IMMEDIATE to COMMIT), which every other writer,
// the app's and other programs', waits for meanwhile.
void BM_RebuildLedgerSums(benchmark::State& state)
{
    const Scratch scratch(books(static_cast<std::size_t>(state.range(0))));
    const auto database = scratch.books.open();
    for (auto _ : state) {
        const auto start = Clock::now();
        write(database, [](sqlite::Connection& connection) { rebuildLedgerSums(connection); });
        state.SetIterationTime(millisecondsSince(start) / 1000);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Reading what each report needs from the open file and building the document.
enum class Report { journal, generalLedger, trialBalance, incomeStatement, balanceSheet, vat };

void BM_Report(benchmark::State& state, Report report)
{
    const auto& company = books(5'000);
    const auto database = company.open();
    const auto& year = company.year;
    const auto firstQuarter = VatReportingPeriod::periods(year, VatPeriod::quarter).front();
    for (auto _ : state) {
        switch (report) {
        case Report::journal: {
            const auto vouchers = database.observeVouchers(year.id).current();
            const auto accounts = database.observeAccounts().current();
            benchmark::DoNotOptimize(Reports::journal(vouchers, accounts, company.company, year));
            break;
        }
        case Report::generalLedger:
            benchmark::DoNotOptimize(Reports::generalLedger(
                database.observeLedger(year.id).current(), company.company, year));
            break;
        case Report::trialBalance:
            benchmark::DoNotOptimize(Reports::trialBalance(
                database.observeLedgerSums(year.id).current(), company.company, year));
            break;
        case Report::incomeStatement:
            benchmark::DoNotOptimize(Reports::incomeStatement(
                database.observeLedgerSums(year.id).current(), company.company, year));
            break;
        case Report::balanceSheet:
            benchmark::DoNotOptimize(Reports::balanceSheet(
                database.observeLedgerSums(year.id).current(), company.company, year));
            break;
        case Report::vat: {
            const auto vat = database.observeVat(year.id).current();
            benchmark::DoNotOptimize(Reports::vatReport(
                vat.report(firstQuarter.interval), firstQuarter, company.company, std::nullopt));
            break;
        }
        }
    }
}

BENCHMARK_CAPTURE(BM_Report, journal, Report::journal)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Report, generalLedger, Report::generalLedger)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Report, trialBalance, Report::trialBalance)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Report, incomeStatement, Report::incomeStatement)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Report, balanceSheet, Report::balanceSheet)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Report, vatQuarter, Report::vat)->Unit(benchmark::kMillisecond);

std::string sieFile(const AppDatabase& database, const Books& company)
{
    return database.sieFile(company.year.id, company.year.end, "bench");
}

// A field of this process's status in megabytes: "VmHWM" the peak resident memory since the last
// resetPeakMemory(), "VmRSS" the resident memory now.
double statusMegabytes(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stod(line.substr(field.size() + 1)) * 1024 / 1e6;
        }
    }
    return 0;
}

// Hands the heap's free memory back first: what earlier benchmarks freed would otherwise count as
// held before and hide the export's own peak when it reuses that memory.
void resetPeakMemory()
{
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The whole SIE file of the year, from the file to its bytes, and how much memory that takes at
// its peak beyond what the process held before (peak_mb, and as a multiple of the file's size).
void BM_SIEExport(benchmark::State& state)
{
    const auto& company = books(static_cast<std::size_t>(state.range(0)));
    const auto database = company.open();
    std::size_t bytes = 0;
    resetPeakMemory();
    const double before = statusMegabytes("VmRSS");
    for (auto _ : state) {
        const auto file = sieFile(database, company);
        bytes = file.size();
        benchmark::DoNotOptimize(file);
    }
    const double megabytes = static_cast<double>(bytes) / 1e6;
    const double peak = statusMegabytes("VmHWM") - before;
    state.counters["file_mb"] = megabytes;
    state.counters["peak_mb"] = peak;
    state.counters["peak_per_file"] = megabytes > 0 ? peak / megabytes : 0;
}

// The most anonymous memory (heap, not the mapped database pages a reader touches) the process
// held while `body` ran, sampled every millisecond, in megabytes.
template <typename Body>
double anonymousPeakMegabytes(Body&& body)
{
    std::atomic<bool> done = false;
    std::atomic<double> peak = statusMegabytes("RssAnon");
    std::thread sampler([&] {
        while (!done) {
            const double now = statusMegabytes("RssAnon");
            if (now > peak)
                peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    try {
        body();
    } catch (...) {
        done = true;
        sampler.join();
        throw;
    }
    done = true;
    sampler.join();
    return peak;
}

// "Säkerhetskopiera…": the whole database copied with the online backup into a file beside the
// target and renamed into place, as the archive screen saves it. Its memory must not grow with the
// file: peak_mb is the peak resident memory beyond what the process held before (it counts the
// database pages the reader maps), anon_peak_mb the heap's share of it, each beside the file's
// size.
void BM_Backup(benchmark::State& state)
{
    const auto& company = books(static_cast<std::size_t>(state.range(0)));
    const auto database = company.open();
    const auto target = std::filesystem::temp_directory_path()
                        / ("varnolt-bench-backup-" + Uuid::random().text() + ".sqlite");
    resetPeakMemory();
    const double before = statusMegabytes("VmRSS");
    const double anonymousBefore = statusMegabytes("RssAnon");
    double anonymousPeak = 0;
    for (auto _ : state) {
        anonymousPeak =
            std::max(anonymousPeak, anonymousPeakMegabytes([&] { database.backup(target); }));
    }
    const double megabytes = static_cast<double>(std::filesystem::file_size(target)) / 1e6;
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    state.counters["file_mb"] = megabytes;
    state.counters["peak_mb"] = statusMegabytes("VmHWM") - before;
    state.counters["anon_peak_mb"] = anonymousPeak - anonymousBefore;
}

// The year's "#VER" and "#TRANS" lines (UTF-8) from one plain query joining the vouchers and their
// lines in the file's order, formatted with nothing else done: what the export is measured beside.
class PlainVoucherLines
{
public:
    explicit PlainVoucherLines(const Books& company)
        : m_year(company.year.id)
    {
        const auto path = company.folder() / std::string(AppDatabase::databaseFilename);
        sqlite3* handle = nullptr;
        const int opened = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
        m_db.reset(handle);
        if (opened != SQLITE_OK) {
            throw std::runtime_error("cannot open " + path.string());
        }
        // As the database's readers do.
        sqlite3_exec(handle, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
    }

    std::string lines(std::size_t expectedSize) const
    {
        sqlite3_stmt* raw = nullptr;
        sqlite3_prepare_v2(m_db.get(),
                           "SELECT v.series, v.number, v.date, v.text, v.postedAt, l.account, "
                           "l.amount, l.note FROM voucher v JOIN voucherLine l ON l.voucherId = "
                           "v.id WHERE v.fiscalYearId = ? AND v.status = 'posted' "
                           "ORDER BY v.series, v.number, l.position, l.rowid",
                           -1,
                           &raw,
                           nullptr);
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw,
                                                                              sqlite3_finalize);
        const auto id = m_year.bytes();
        sqlite3_bind_blob(raw, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
        std::string out;
        out.reserve(expectedSize);
        std::string series;
        std::int64_t number = -1;
        char date[8] = {};
        while (sqlite3_step(raw) == SQLITE_ROW) {
            const auto text = [&](int column) {
                return std::string_view(
                    reinterpret_cast<const char*>(sqlite3_column_text(raw, column)),
                    static_cast<std::size_t>(sqlite3_column_bytes(raw, column)));
            };
            if (text(0) != series || sqlite3_column_int64(raw, 1) != number) {
                if (number >= 0) {
                    out += "}\r\n";
                }
                series = text(0);
                number = sqlite3_column_int64(raw, 1);
                const auto day = text(2);
                std::copy(day.begin(), day.begin() + 4, date);
                std::copy(day.begin() + 5, day.begin() + 7, date + 4);
                std::copy(day.begin() + 8, day.begin() + 10, date + 6);
                out += "#VER ";
                out += series;
                out += ' ';
                appendInteger(out, number);
                out += ' ';
                out.append(date, sizeof date);
                out += ' ';
                appendQuoted(out, text(3));
                out += ' ';
                const auto posted = instantFromStoredText(text(4));
                out += posted ? Day::fromInstant(*posted).compactString() : std::string(date, 8);
                out += "\r\n{\r\n";
            }
            out += "#TRANS ";
            appendInteger(out, sqlite3_column_int64(raw, 5));
            out += " {} ";
            const std::int64_t ore = sqlite3_column_int64(raw, 6);
            if (ore < 0) {
                out += '-';
            }
            const std::uint64_t magnitude =
                ore < 0 ? 0 - static_cast<std::uint64_t>(ore) : static_cast<std::uint64_t>(ore);
            appendInteger(out, magnitude / 100);
            out += '.';
            out += static_cast<char>('0' + magnitude % 100 / 10);
            out += static_cast<char>('0' + magnitude % 10);
            out += ' ';
            out.append(date, sizeof date);
            if (const auto note = text(7); !note.empty()) {
                out += ' ';
                appendQuoted(out, note);
            }
            out += "\r\n";
        }
        if (number >= 0) {
            out += "}\r\n";
        }
        return out;
    }

private:
    template <typename Integer>
    static void appendInteger(std::string& out, Integer value)
    {
        char buffer[24];
        out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    }

    // The generated texts hold no control characters, so escaping suffices.
    static void appendQuoted(std::string& out, std::string_view text)
    {
        out += '"';
        for (const char c : text) {
            if (c == '\\' || c == '"') {
                out += '\\';
            }
            out += c;
        }
        out += '"';
    }

    Uuid m_year;
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> m_db{nullptr, sqlite3_close};
};

// The export of BM_SIEExport timed beside the plain query's lines of the same vouchers, the two
// taken in turn so that a busy machine slows both alike: the benchmark's time is the export's,
// plain_ms the median of the plain lines, export_per_plain the ratio of the medians. The plain
// lines, encoded, must be the export's vouchers.
void BM_SIEExportBesidePlainQuery(benchmark::State& state)
{
    const auto& company = books(static_cast<std::size_t>(state.range(0)));
    const auto database = company.open();
    const PlainVoucherLines plain(company);
    const auto file = sieFile(database, company);
    const auto plainLines = plain.lines(file.size());
    const auto firstVoucher = file.find("#VER ");
    if (firstVoucher == std::string::npos
        || std::string_view(file).substr(firstVoucher) != SIEExport::data(plainLines)) {
        state.SkipWithError("the plain query's lines differ from the export's vouchers");
        return;
    }
    std::vector<double> exportTimes;
    std::vector<double> plainTimes;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(plain.lines(file.size()));
        plainTimes.push_back(millisecondsSince(start));
        start = Clock::now();
        benchmark::DoNotOptimize(sieFile(database, company));
        exportTimes.push_back(millisecondsSince(start));
        state.SetIterationTime(exportTimes.back() / 1000);
    }
    state.counters["plain_ms"] = median(plainTimes);
    state.counters["export_ms"] = median(exportTimes);
    state.counters["export_per_plain"] = median(exportTimes) / median(plainTimes);
}

BENCHMARK(BM_SIEExportBesidePlainQuery)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Reading that file and taking its closing balances as the next year's opening balances.
void BM_SIEImportBalances(benchmark::State& state)
{
    const Scratch scratch(books(static_cast<std::size_t>(state.range(0))));
    const auto database = scratch.books.open();
    postResultIntoEquity(database, scratch.books.year);
    const auto file = sieFile(database, scratch.books);
    const auto next = FiscalYear::calendarYear(scratch.books.year.start.year() + 1);
    database.create(next);
    for (auto _ : state) {
        const auto sie = SIEImport::read(file);
        database.importOpeningBalances(sie, next.id);
    }
}

BENCHMARK(BM_SIEImportBalances)->Arg(100'000)->Unit(benchmark::kMillisecond);

std::string bankStatement(std::size_t rows)
{
    std::mt19937_64 random(3);
    std::string file = "Bokföringsdag;Text;Belopp;Saldo\n";
    std::int64_t balance = 10'000'000;
    const Day start = *Day::fromYmd(2025, 1, 1);
    for (std::size_t i = 0; i < rows; ++i) {
        const std::int64_t amount =
            std::uniform_int_distribution<std::int64_t>(-500'000, 500'000)(random);
        balance += amount;
        const auto text = [](std::int64_t ore) {
            const std::int64_t kronor = (ore < 0 ? -ore : ore) / 100;
            const std::int64_t rest = (ore < 0 ? -ore : ore) % 100;
            return std::string(ore < 0 ? "-" : "") + std::to_string(kronor) + ","
                   + (rest < 10 ? "0" : "") + std::to_string(rest);
        };
        file += start.addingDays(static_cast<std::int64_t>(i * 365 / rows)).description() + ";"
                + "Betalning " + std::to_string(i) + ";" + text(amount) + ";" + text(balance)
                + "\n";
    }
    return file;
}

// A 10,000-row statement file into a company that has seen none of its rows.
void BM_BankImport(benchmark::State& state)
{
    const auto file = bankStatement(static_cast<std::size_t>(state.range(0)));
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    for (auto _ : state) {
        state.PauseTiming();
        auto scratch = std::make_unique<Scratch>(books(5'000));
        const auto database = scratch->books.open();
        state.ResumeTiming();
        const auto imported = database.importBankTransactions(bytes, 1930, std::nullopt);
        benchmark::DoNotOptimize(imported);
        state.PauseTiming();
        scratch.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_BankImport)->Arg(10'000)->Iterations(5)->Unit(benchmark::kMillisecond);

// From the end of a posting's commit to the new voucher list in the observer's hands.
void BM_VoucherListDelivery(benchmark::State& state)
{
    const Scratch scratch(books(5'000));
    const auto database = scratch.books.open();
    std::mutex mutex;
    std::condition_variable delivered;
    std::size_t deliveries = 0;
    Clock::time_point deliveredAt;
    auto subscription = database.observeVouchers(scratch.books.year.id)
                            .start([](std::function<void()> job) { job(); },
                                   [&](std::vector<VoucherDetail>) {
                                       const std::lock_guard lock(mutex);
                                       ++deliveries;
                                       deliveredAt = Clock::now();
                                       delivered.notify_all();
                                   },
                                   [](std::exception_ptr) {});
    {
        std::unique_lock lock(mutex);
        delivered.wait(lock, [&] { return deliveries >= 1; });
    }
    std::vector<double> times;
    std::size_t index = 0;
    for (auto _ : state) {
        std::size_t before = 0;
        {
            const std::lock_guard lock(mutex);
            before = deliveries;
        }
        database.post(generatedVoucher(scratch.books.year, 11, index++));
        const auto committed = Clock::now();
        std::unique_lock lock(mutex);
        delivered.wait(lock, [&] { return deliveries > before; });
        const auto elapsed =
            std::chrono::duration<double, std::milli>(std::max(deliveredAt, committed) - committed);
        times.push_back(elapsed.count());
        state.SetIterationTime(elapsed.count() / 1000);
    }
    subscription.cancel();
    state.counters["median_ms"] = median(times);
}

BENCHMARK(BM_VoucherListDelivery)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// varnolt-mcp as a child process on the company's data root, spoken to over its real pipes.
class McpChild
{
public:
    explicit McpChild(const std::filesystem::path& dataRoot)
    {
        std::signal(SIGPIPE, SIG_IGN);
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        std::vector<std::string> entries{"VARNOLT_DATA_DIRECTORY=" + dataRoot.string()};
        for (const char* inherited : {"PATH", "HOME", "XDG_RUNTIME_DIR"}) {
            if (const char* value = std::getenv(inherited)) {
                entries.push_back(std::string(inherited) + "=" + value);
            }
        }
        std::vector<char*> environment;
        for (auto& entry : entries) {
            environment.push_back(entry.data());
        }
        environment.push_back(nullptr);
        std::string path = mcpProgram.string();
        char* arguments[] = {path.data(), nullptr};
        const int spawned =
            ::posix_spawn(&m_pid, path.c_str(), &actions, nullptr, arguments, environment.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
        if (spawned != 0) {
            throw std::runtime_error("cannot start " + path);
        }
    }

    McpChild(const McpChild&) = delete;
    McpChild& operator=(const McpChild&) = delete;

    ~McpChild()
    {
        ::close(m_input);
        ::close(m_output);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }

    // Sends one request line and returns the answer line.
    std::string ask(const std::string& request)
    {
        const std::string line = request + "\n";
        std::string_view rest = line;
        while (!rest.empty()) {
            const auto written = ::write(m_input, rest.data(), rest.size());
            if (written <= 0) {
                throw std::runtime_error("varnolt-mcp closed its input");
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        for (;;) {
            if (const auto feed = m_buffer.find('\n'); feed != std::string::npos) {
                std::string answer = m_buffer.substr(0, feed);
                m_buffer.erase(0, feed + 1);
                return answer;
            }
            char chunk[65536];
            const auto count = ::read(m_output, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                throw std::runtime_error("varnolt-mcp ended");
            }
            m_buffer.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // Ends the program at once, as a kill or a crash does.
    void kill() const { ::kill(m_pid, SIGKILL); }

    // The process's peak resident memory so far.
    double peakMegabytes() const
    {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("VmHWM:")) {
                return std::stod(line.substr(6)) / 1024;
            }
        }
        return 0;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_buffer;
};

// One tool call of varnolt-mcp on the 100k company, over its pipes, and the process's peak memory.
void BM_McpCall(benchmark::State& state, std::string tool)
{
    if (mcpProgram.empty()) {
        state.SkipWithError("no --mcp=PROGRAM given");
        return;
    }
    const auto& company = books(100'000);
    McpChild child(company.root);
    child.ask(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
              R"("2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
    const std::string request =
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":")" + tool
        + R"(","arguments":{}}})";
    const auto first = child.ask(request);
    if (first.find("\"isError\":true") != std::string::npos) {
        state.SkipWithError(("the tool answers with an error: " + first.substr(0, 300)).c_str());
        return;
    }
    std::vector<double> times;
    std::size_t bytes = first.size();
    for (auto _ : state) {
        const auto start = Clock::now();
        bytes = child.ask(request).size();
        times.push_back(millisecondsSince(start));
    }
    state.counters["median_ms"] = median(times);
    state.counters["answer_kb"] = static_cast<double>(bytes) / 1024;
    state.counters["peak_mb"] = child.peakMegabytes();
}

BENCHMARK_CAPTURE(BM_McpCall, list_vouchers, std::string("list_vouchers"))
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_McpCall, get_account_balances, std::string("get_account_balances"))
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// A new varnolt-mcp over `root`, from its start to its first get_account_balances answer.
double firstFiguresMilliseconds(const std::filesystem::path& root)
{
    const auto start = Clock::now();
    McpChild child(root);
    child.ask(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
              R"("2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
    benchmark::DoNotOptimize(child.ask(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":)"
                                       R"({"name":"get_account_balances","arguments":{}}})"));
    return millisecondsSince(start);
}

// The first get_account_balances of a new varnolt-mcp, from its start to the answer: with the
// finding of an earlier check kept for the file (range 1; the kept sums are read at once), and
// without (range 0; summed from the lines until its own check has compared them).
void BM_McpFirstFigures(benchmark::State& state)
{
    if (mcpProgram.empty()) {
        state.SkipWithError("no --mcp=PROGRAM given");
        return;
    }
    const auto& company = books(static_cast<std::size_t>(state.range(0)));
    const bool kept = state.range(1) == 1;
    const auto file = company.folder() / AppDatabase::databaseFilename;
    if (kept) {
        (void)company.open().checkBooks();
    }
    std::vector<double> times;
    for (auto _ : state) {
        if (!kept) {
            companyfile::forgetBooksFinding(file);
        }
        times.push_back(firstFiguresMilliseconds(company.root));
    }
    state.counters["median_ms"] = median(times);
}

// The first get_account_balances of a new varnolt-mcp on a file a Varnolt program last left: its
// books checked once, then a draft saved by another handle that has closed since, so the file's
// state is the one that handle's commit and close kept.
void BM_McpFirstFiguresAfterOwnWrite(benchmark::State& state)
{
    if (mcpProgram.empty()) {
        state.SkipWithError("no --mcp=PROGRAM given");
        return;
    }
    const Scratch scratch(books(static_cast<std::size_t>(state.range(0))));
    (void)scratch.books.open().checkBooks();
    std::vector<double> times;
    for (auto _ : state) {
        {
            const AppDatabase database = scratch.books.open();
            database.logAIAccess("Läste saldon", std::nullopt);
        }
        times.push_back(firstFiguresMilliseconds(scratch.books.root));
    }
    state.counters["median_ms"] = median(times);
}

constexpr const char* initialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
    R"("2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";

// A create_voucher_draft call on the first day of `year`, its text told by `n`.
std::string draftRequest(const FiscalYear& year, int n)
{
    return R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":)"
           R"("create_voucher_draft","arguments":{"date":")"
           + year.start.description() + R"(","counterparty":"Kontorsbutiken","text":"Utkast )"
           + std::to_string(n)
           + R"(","lines":[{"account":6110,"amount":"100"},{"account":1930,"amount":"-100"}]}}})";
}

// The first draft a running varnolt-mcp saves after another program's write (the sqlite3 command
// line's `UPDATE company SET city`, committed into the log the servers have open): SQLite's check
// of the changed file runs before that write, on a read snapshot of its own outside every lock,
// while a second varnolt-mcp lists vouchers all the while. The save's time, and the second
// program's reads meanwhile (the longest, the median).
void BM_FirstWriteAfterForeignWrite(benchmark::State& state)
{
    if (mcpProgram.empty()) {
        state.SkipWithError("no --mcp=PROGRAM given");
        return;
    }
    const Scratch scratch(books(static_cast<std::size_t>(state.range(0))));
    (void)scratch.books.open().checkBooks();
    const auto file = scratch.books.folder() / AppDatabase::databaseFilename;
    McpChild writer(scratch.books.root);
    McpChild reader(scratch.books.root);
    const std::string list = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":)"
                             R"({"name":"list_vouchers","arguments":{}}})";
    for (McpChild* server : {&writer, &reader}) {
        server->ask(initialize);
        benchmark::DoNotOptimize(server->ask(list));
    }
    benchmark::DoNotOptimize(writer.ask(draftRequest(scratch.books.year, 0)));
    std::vector<double> saves;
    std::vector<double> reads;
    double longestRead = 0;
    int n = 0;
    for (auto _ : state) {
        ++n;
        sqlite3* other = nullptr;
        sqlite3_open_v2(file.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(other, 10000);
        const std::string city = "UPDATE company SET city = 'Ort " + std::to_string(n) + "'";
        sqlite3_exec(other, city.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(other);

        std::atomic<bool> saving{true};
        std::vector<double> meanwhile;
        std::thread reading([&] {
            while (saving) {
                const auto start = Clock::now();
                benchmark::DoNotOptimize(reader.ask(list));
                meanwhile.push_back(millisecondsSince(start));
            }
        });
        const auto start = Clock::now();
        const std::string saved = writer.ask(draftRequest(scratch.books.year, n));
        saves.push_back(millisecondsSince(start));
        saving = false;
        reading.join();
        if (saved.find("\"isError\":true") != std::string::npos) {
            state.SkipWithError(("the save was refused: " + saved.substr(0, 300)).c_str());
            return;
        }
        for (const double read : meanwhile)
            longestRead = std::max(longestRead, read);
        reads.insert(reads.end(), meanwhile.begin(), meanwhile.end());
    }
    state.counters["save_ms"] = median(saves);
    state.counters["read_median_ms"] = reads.empty() ? 0 : median(reads);
    state.counters["read_longest_ms"] = longestRead;
    state.counters["reads"] = static_cast<double>(reads.size());
}

// The first get_account_balances of a new varnolt-mcp after another one was killed a moment after
// its draft was acknowledged: the log it left is known as its own commit, so nothing is copied or
// checked before the figures.
void BM_McpFirstFiguresAfterKill(benchmark::State& state)
{
    if (mcpProgram.empty()) {
        state.SkipWithError("no --mcp=PROGRAM given");
        return;
    }
    const Scratch scratch(books(static_cast<std::size_t>(state.range(0))));
    (void)scratch.books.open().checkBooks();
    std::vector<double> times;
    int n = 0;
    for (auto _ : state) {
        {
            McpChild killed(scratch.books.root);
            killed.ask(initialize);
            benchmark::DoNotOptimize(killed.ask(draftRequest(scratch.books.year, ++n)));
            killed.kill();
        }
        times.push_back(firstFiguresMilliseconds(scratch.books.root));
    }
    state.counters["median_ms"] = median(times);
}

// The year-end checklist's status of a cash-method year with its customer invoices: what the
// Bokslut screen waits for before its first content.
void BM_YearEndStatus(benchmark::State& state)
{
    const auto& company = books(static_cast<std::size_t>(state.range(0)));
    const auto database = company.open();
    for (auto _ : state)
        benchmark::DoNotOptimize(database.observeYearEnd(company.year.id).current());
}

// The sizes depend on --stress, so these are registered once the flags are read.
void registerSizedBenchmarks()
{
    auto* post = benchmark::RegisterBenchmark("BM_PostVoucher", BM_PostVoucher);
    auto* ledger =
        benchmark::RegisterBenchmark("BM_LedgerAndTrialBalance", BM_LedgerAndTrialBalance);
    auto* sums = benchmark::RegisterBenchmark("BM_SumsAndTrialBalance", BM_SumsAndTrialBalance);
    auto* sie = benchmark::RegisterBenchmark("BM_SIEExport", BM_SIEExport);
    auto* backup = benchmark::RegisterBenchmark("BM_Backup", BM_Backup);
    auto* check = benchmark::RegisterBenchmark("BM_BooksCheck", BM_BooksCheck);
    auto* unkept = benchmark::RegisterBenchmark("BM_BooksCheckUnkept", BM_BooksCheckUnkept);
    auto* firstFigures = benchmark::RegisterBenchmark("BM_McpFirstFigures", BM_McpFirstFigures);
    auto* rebuild = benchmark::RegisterBenchmark("BM_RebuildLedgerSums", BM_RebuildLedgerSums);
    auto* afterOwnWrite = benchmark::RegisterBenchmark("BM_McpFirstFiguresAfterOwnWrite",
                                                       BM_McpFirstFiguresAfterOwnWrite);
    auto* yearEnd = benchmark::RegisterBenchmark("BM_YearEndStatus", BM_YearEndStatus);
    auto* firstWrite = benchmark::RegisterBenchmark("BM_FirstWriteAfterForeignWrite",
                                                    BM_FirstWriteAfterForeignWrite);
    auto* afterKill =
        benchmark::RegisterBenchmark("BM_McpFirstFiguresAfterKill", BM_McpFirstFiguresAfterKill);
    for (auto size : sizes()) {
        post->Arg(size);
        ledger->Arg(size);
        sums->Arg(size);
        sie->Arg(size);
        backup->Arg(size);
        check->Arg(size);
        unkept->Arg(size);
        firstFigures->Args({size, 0})->Args({size, 1});
        rebuild->Arg(size);
        afterOwnWrite->Arg(size);
        yearEnd->Arg(size);
        firstWrite->Arg(size);
        afterKill->Arg(size);
    }
    post->Iterations(300)->Unit(benchmark::kMillisecond);
    ledger->Unit(benchmark::kMillisecond);
    sums->Unit(benchmark::kMillisecond);
    sie->Unit(benchmark::kMillisecond);
    backup->Iterations(2)->Unit(benchmark::kMillisecond);
    check->Unit(benchmark::kMillisecond);
    unkept->Iterations(3)->Unit(benchmark::kMillisecond);
    firstFigures->Iterations(5)->Unit(benchmark::kMillisecond);
    rebuild->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
    afterOwnWrite->Iterations(5)->Unit(benchmark::kMillisecond);
    yearEnd->Unit(benchmark::kMillisecond);
    firstWrite->Iterations(3)->Unit(benchmark::kMillisecond);
    afterKill->Iterations(3)->Unit(benchmark::kMillisecond);
}

} // namespace
} // namespace varnolt::bench

int main(int argc, char** argv)
{
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--data=")) {
            varnolt::bench::dataFolder = std::string(argument.substr(7));
        } else if (argument.starts_with("--mcp=")) {
            varnolt::bench::mcpProgram = std::string(argument.substr(6));
        } else if (argument == "--stress") {
            varnolt::bench::stress = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(rest.size());
    varnolt::bench::registerSizedBenchmarks();
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The first open of a large company file written by the version before the kept sums: the backup,
// the schema upgrade and what the window meets meanwhile. The generated company is kept; each run
// opens a copy of it taken back to the older schema.
//   varnolt_migration_bench [--data=<folder>] [--vouchers=<count>] [--from=<last migration>]
//   (100,000 and 1,000,000 vouchers for the README; --from defaults to "012_company_mark")
#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "core/foundation/Uuid.h"
#include "database/CompanyLibrary.h"
#include "database/Migrations.h"
#include "database/internal/BooksTrust.h"
#include "database/internal/sqlite/Connection.h"
#include "ui/OpeningProgress.h"

namespace varnolt::bench {
namespace {

std::string olderLevel = "012_company_mark";

struct SchemaObject
{
    std::string type;
    std::string sql;
};

std::map<std::string, SchemaObject> schemaOf(sqlite::Connection& db)
{
    std::map<std::string, SchemaObject> objects;
    auto rows = db.prepare("SELECT name, type, sql FROM sqlite_master "
                           "WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND sql IS NOT NULL");
    while (rows.step())
        objects[rows.column<std::string>(0)] = {rows.column<std::string>(1),
                                                rows.column<std::string>(2)};
    return objects;
}

std::string quotedName(std::string_view name)
{
    std::string result = "\"";
    for (const char c : name) {
        if (c == '"')
            result += '"';
        result += c;
    }
    return result + '"';
}

// Takes a company file back to the schema `level` left: what later migrations made is dropped, what
// they replaced is made again as it was, and their records go. The rows of the older tables stay
// as they are, so the file is what that version would have written.
void takeBackTo(const std::filesystem::path& file, const std::string& level)
{
    auto older = sqlite::Connection::openInMemory();
    migrate(older, level);
    const auto wanted = schemaOf(older);
    const auto kept = older.fetchAll<std::string>("SELECT id FROM appliedMigration");

    auto db = sqlite::Connection::open(file);
    db.execute("PRAGMA foreign_keys = OFF");
    db.execute("BEGIN IMMEDIATE");
    const auto present = schemaOf(db);
    // Triggers and indexes before the tables they belong to.
    for (const std::string_view type : {"trigger", "view", "index", "table"}) {
        for (const auto& [name, object] : present) {
            if (object.type != type)
                continue;
            const auto found = wanted.find(name);
            if (found != wanted.end() && found->second.sql == object.sql)
                continue;
            if (found != wanted.end() && type == "table")
                throw std::runtime_error("a later migration changed table " + name);
            std::string drop = "DROP ";
            drop += type;
            db.execute(drop + " " + quotedName(name));
        }
    }
    for (const auto& [name, object] : wanted) {
        const auto found = present.find(name);
        if (found == present.end() || found->second.sql != object.sql) {
            if (object.type == "table" && found == present.end())
                throw std::runtime_error("a later migration dropped table " + name);
            if (object.type != "table")
                db.execute(object.sql);
        }
    }
    std::string keptIds;
    for (const auto& id : kept)
        keptIds += (keptIds.empty() ? "'" : ",'") + id + "'";
    db.execute("DELETE FROM appliedMigration WHERE id NOT IN (" + keptIds + ")");
    db.execute("COMMIT");
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    db.close();
}

// The kept company (the screens benchmark's), copied into the temporary folder and taken back to
// the older schema; removed when it goes.
class OlderCopy
{
public:
    OlderCopy()
        : m_root(std::filesystem::temp_directory_path()
                 / ("varnolt-migration-bench-" + Uuid::random().text()))
    {
        GeneratorOptions options;
        options.vouchers = companyVouchers();
        const auto kept = keptCompany("screens", options);
        std::filesystem::copy(kept, m_root, std::filesystem::copy_options::recursive);
        const CompanyLibrary library(m_root);
        m_folder = library.folder(*library.activeId());
        std::filesystem::remove_all(m_folder / "Backups");
        takeBackTo(m_folder / std::string(AppDatabase::databaseFilename), olderLevel);
    }

    OlderCopy(const OlderCopy&) = delete;
    OlderCopy& operator=(const OlderCopy&) = delete;

    ~OlderCopy()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_root;
    std::filesystem::path m_folder;
};

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The app's way in: the open on a worker, the window counting the steps, the event loop turning.
// The time is the whole open; stall_ms the longest the main thread was held meanwhile, held_ms the
// longest less its waits for a processor (what a loaded machine adds to the stall).
void BM_FirstOpenOfOlderBooks(benchmark::State& state)
{
    double worstStall = 0;
    double worstHeld = 0;
    for (auto _ : state) {
        const OlderCopy copy;
        std::unique_ptr<AppDatabase> opened;
        const Measured measured = measure(
            [&] { opened = std::make_unique<AppDatabase>(openShowingProgress(copy.folder())); },
            [&] { return opened != nullptr; });
        state.SetIterationTime(measured.seconds);
        worstStall = std::max(worstStall, measured.stallMs);
        worstHeld = std::max(worstHeld, measured.heldMs);
        opened.reset();
    }
    state.counters["stall_ms"] = worstStall;
    state.counters["held_ms"] = worstHeld;
}

// A step's counter: "backup_s", "backup_check_s", "<migration id>_s", "guards_check_s".
std::string counterName(const UpgradeStep& step)
{
    switch (step.kind) {
    case UpgradeStep::Kind::backup:
        return "backup_s";
    case UpgradeStep::Kind::backupCheck:
        return "backup_check_s";
    case UpgradeStep::Kind::guardsCheck:
        return "guards_check_s";
    case UpgradeStep::Kind::migration:
        break;
    }
    return step.migration + "_s";
}

// The same open step by step, as the window counts them: the backup ("backup_s") and its check
// ("backup_check_s"), each migration ("<id>_s"), the guards' check ("guards_check_s"), and the
// rest of the open after the last step ("rest_s"). With "checked/1" an earlier Varnolt program
// found the older file's pages sound (as the version before keeps it), so the backup's copy needs
// no check of its own; with "checked/0" no program had checked it.
void BM_FirstOpenSteps(benchmark::State& state)
{
    std::vector<std::string> pending;
    std::vector<UpgradeStep> plan;
    std::vector<double> seconds;
    for (auto _ : state) {
        state.PauseTiming();
        const OlderCopy copy;
        pending.clear();
        {
            auto db = sqlite::Connection::open(copy.folder()
                                               / std::string(AppDatabase::databaseFilename));
            if (state.range(0) != 0) {
                if (db.fetchAll<std::string>("PRAGMA integrity_check")
                    != std::vector<std::string>{"ok"}) {
                    state.SkipWithError("the older file is damaged");
                    return;
                }
                bookstrust::pagesSound(db);
            }
            const auto done = completedMigrations(db);
            for (const auto& migration : migrations())
                if (std::find(done.begin(), done.end(), migration.id) == done.end())
                    pending.push_back(migration.id);
        }
        state.ResumeTiming();
        OpeningProgress progress;
        std::vector<Clock::time_point> ends;
        const auto start = Clock::now();
        std::unique_ptr<AppDatabase> opened;
        std::exception_ptr error;
        std::atomic<bool> finished = false;
        std::thread opening([&] {
            try {
                opened = std::make_unique<AppDatabase>(
                    AppDatabase::onDisk(copy.folder(), systemClock(), &progress));
            } catch (...) {
                error = std::current_exception();
            }
            finished = true;
        });
        // Polled: the steps take seconds, the poll a millisecond.
        for (int seen = 0;;) {
            const bool last = finished;
            const int done = progress.done;
            while (seen < done) {
                ends.push_back(Clock::now());
                ++seen;
            }
            if (last)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        opening.join();
        const auto end = Clock::now();
        if (error) {
            state.SkipWithError("the open failed");
            return;
        }
        seconds.clear();
        auto from = start;
        for (const auto& at : ends) {
            seconds.push_back(secondsBetween(from, at));
            from = at;
        }
        seconds.push_back(secondsBetween(from, end));
        plan = progress.plan;
        state.PauseTiming();
        opened.reset();
        state.ResumeTiming();
    }
    if (plan.size() != pending.size() + 3 || seconds.size() != plan.size() + 1) {
        state.SkipWithError("the open counted other steps than the backup, its check, the "
                            "migrations and the guards' check");
        return;
    }
    for (std::size_t i = 0; i < plan.size(); ++i)
        state.counters[counterName(plan[i])] = seconds[i];
    state.counters["rest_s"] = seconds.back();
}

BENCHMARK(BM_FirstOpenOfOlderBooks)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstOpenSteps)
    ->ArgName("checked")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace varnolt::bench

int main(int argc, char** argv)
{
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--from="))
            varnolt::bench::olderLevel = std::string(argument.substr(7));
        else
            rest.push_back(argv[i]);
    }
    return varnolt::bench::runBenchmarks(static_cast<int>(rest.size()),
                                         rest.data(),
                                         "varnolt-migration-bench",
                                         varnolt::bench::Widgets::offscreen);
}

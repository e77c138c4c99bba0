#include "database/internal/BooksTrust.h"

#include <atomic>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "database/AppDatabase.h"
#include "database/DatabaseError.h"
#include "database/internal/KeptVerdicts.h"
#include "database/internal/sqlite/Connection.h"
#include <sys/stat.h>

namespace varnolt::bookstrust {

namespace fs = std::filesystem;

namespace {

using FileKey = std::pair<dev_t, ino_t>;

struct Entry
{
    // The holds of the handles open on the file.
    std::size_t holds = 0;
    std::optional<std::int64_t> verifiedAt;
    // Varnolt's count of its writes in the snapshot the sums were verified in.
    std::int64_t verifiedAtWrite = 0;
    std::optional<std::int64_t> checkedAt;
    // Taken anew from Registry::generations whenever the sums may have moved behind a check.
    std::uint64_t generation = 0;
    // Whether the folder holds backups, once the file is known damaged.
    std::optional<bool> damaged;
    // Whether the finding kept on disk was looked at for the sums since the first hold.
    bool findingLookedAt = false;
};

struct Registry
{
    std::mutex lock;
    std::map<FileKey, Entry> files;
    // Lets every write skip the look-up while no file is known damaged.
    std::atomic<bool> anyDamaged{false};
    // Never repeats, so a check cannot mistake a later hold's entry for the one it began on.
    std::uint64_t generations = 0;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

std::optional<FileKey> keyOf(const fs::path& file)
{
    struct stat status
    {};

    if (::stat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileKey{status.st_dev, status.st_ino};
}

// The connection's main file; absent for a database in memory.
std::optional<fs::path> fileOf(sqlite::Connection& connection)
{
    const char* name = sqlite3_db_filename(connection.handle(), "main");
    if (name == nullptr || *name == '\0') {
        return std::nullopt;
    }
    return fs::path(name);
}

bool holdsBackups(const fs::path& folder)
{
    std::error_code error;
    for (fs::directory_iterator item(folder / "Backups", error), end; !error && item != end;
         item.increment(error)) {
        if (item->is_regular_file(error)) {
            return true;
        }
    }
    return false;
}

template <typename Change>
void change(sqlite::Connection& connection, Change&& apply)
{
    const auto file = fileOf(connection);
    if (!file) {
        return;
    }
    const auto key = keyOf(*file);
    if (!key) {
        return;
    }
    const std::int64_t version = schemaVersion(connection);
    auto& all = registry();
    const std::lock_guard held(all.lock);
    if (auto found = all.files.find(*key); found != all.files.end()) {
        apply(found->second, version, *file);
    }
}

} // namespace

std::int64_t schemaVersion(sqlite::Connection& connection)
{
    return connection.fetchOne<std::int64_t>("PRAGMA schema_version").value_or(0);
}

std::shared_ptr<const void> open(const fs::path& file)
{
    const auto key = keyOf(file);
    if (!key) {
        return nullptr;
    }
    auto& all = registry();
    const std::lock_guard held(all.lock);
    Entry& entry = all.files[*key];
    ++entry.holds;
    entry.verifiedAt.reset();
    entry.checkedAt.reset();
    entry.findingLookedAt = false;
    entry.generation = ++all.generations;
    return std::shared_ptr<const void>(nullptr, [key = *key, file](const void*) {
        bool wasDamaged = false;
        {
            auto& all = registry();
            const std::lock_guard held(all.lock);
            if (auto found = all.files.find(key);
                found != all.files.end() && --found->second.holds == 0) {
                wasDamaged = found->second.damaged.has_value();
                all.files.erase(found);
            }
        }
        // The last connection's close may have folded the log into the file.
        if (wasDamaged) {
            companyfile::followDamaged(file, key.first, key.second);
        }
    });
}

void distrust(const fs::path& file)
{
    const auto key = keyOf(file);
    if (!key) {
        return;
    }
    auto& all = registry();
    const std::lock_guard held(all.lock);
    if (auto found = all.files.find(*key); found != all.files.end()) {
        found->second.verifiedAt.reset();
        found->second.generation = ++all.generations;
    }
}

std::uint64_t generation(const fs::path& file)
{
    const auto key = keyOf(file);
    if (!key) {
        return 0;
    }
    auto& all = registry();
    const std::lock_guard held(all.lock);
    const auto found = all.files.find(*key);
    return found != all.files.end() ? found->second.generation : 0;
}

void writtenByAnother(const fs::path& file)
{
    const auto key = keyOf(file);
    if (!key) {
        return;
    }
    {
        auto& all = registry();
        const std::lock_guard held(all.lock);
        if (auto found = all.files.find(*key); found != all.files.end()) {
            found->second.verifiedAt.reset();
            found->second.checkedAt.reset();
            found->second.generation = ++all.generations;
        }
    }
    // Nor what any Varnolt program found before: the finding kept on disk goes too.
    companyfile::forgetBooksFinding(file);
}

std::optional<std::int64_t> ownWrites(sqlite::Connection& connection)
{
    // Which snapshot a read is in, not what it shows: a write that moves only the count (every
    // write of Varnolt's does) must not fetch the figures again.
    const sqlite::UnrecordedReads unrecorded(connection);
    try {
        return connection.fetchOne<std::int64_t>("SELECT count FROM ownWriteMark WHERE id = 1");
    } catch (const DatabaseError&) {
        // The table gone: no snapshot can be placed after a check's.
        return std::nullopt;
    }
}

std::optional<SumsFoundEqual>
sumsFoundEqual(sqlite::Connection& connection, bool guardsWhole, std::uint64_t generation)
{
    const auto file = fileOf(connection);
    const auto writes = ownWrites(connection);
    if (!file || !writes) {
        return std::nullopt;
    }
    return SumsFoundEqual{*file,
                          companyIdOf(connection),
                          schemaVersion(connection),
                          *writes,
                          guardsWhole,
                          generation};
}

void keep(const SumsFoundEqual& found)
{
    const auto key = keyOf(found.file);
    if (!key) {
        return;
    }
    auto& all = registry();
    // Held while the finding is written to disk too: news of another program's write that comes
    // meanwhile then forgets it after, never before, it was written.
    const std::lock_guard held(all.lock);
    const auto entry = all.files.find(*key);
    if (entry == all.files.end() || entry->second.generation != found.generation) {
        return;
    }
    entry->second.verifiedAt = found.schemaVersion;
    entry->second.verifiedAtWrite = found.ownWrites;
    entry->second.checkedAt = found.schemaVersion;
    companyfile::changeBooksFinding(
        found.file, found.companyId, [&](companyfile::BooksFinding& finding) {
            if (found.guardsWhole) {
                finding.sumsEqualAt = found.schemaVersion;
                finding.guardsWholeAt = found.schemaVersion;
                finding.sumsEqualAtWrite = found.ownWrites;
            } else {
                finding.sumsEqualAt.reset();
                finding.sumsEqualAtWrite.reset();
            }
        });
}

void checked(sqlite::Connection& connection, std::uint64_t generation)
{
    change(connection, [generation](Entry& entry, std::int64_t version, const fs::path&) {
        if (entry.generation == generation) {
            entry.checkedAt = version;
        }
    });
    // The sums disagreed: no program trusts them before its own check.
    if (const auto file = fileOf(connection)) {
        companyfile::changeBooksFinding(
            *file, companyIdOf(connection), [](companyfile::BooksFinding& finding) {
                finding.sumsEqualAt.reset();
            });
    }
}

void markDamaged(sqlite::Connection& connection)
{
    change(connection, [](Entry& entry, std::int64_t version, const fs::path& file) {
        entry.verifiedAt.reset();
        entry.checkedAt = version;
        entry.damaged = holdsBackups(file.parent_path());
        registry().anyDamaged = true;
    });
    if (const auto file = fileOf(connection)) {
        companyfile::keepDamaged(*file);
    }
}

bool keptSumsTrusted(sqlite::Connection& connection)
{
    const auto file = fileOf(connection);
    if (!file) {
        return true;
    }
    const auto key = keyOf(*file);
    if (!key) {
        return false;
    }
    std::optional<std::int64_t> verifiedAt;
    std::int64_t verifiedAtWrite = 0;
    std::uint64_t generation = 0;
    bool lookAtFinding = false;
    {
        auto& all = registry();
        const std::lock_guard held(all.lock);
        if (auto found = all.files.find(*key); found != all.files.end()) {
            verifiedAt = found->second.verifiedAt;
            verifiedAtWrite = found->second.verifiedAtWrite;
            generation = found->second.generation;
            lookAtFinding = !verifiedAt && !found->second.findingLookedAt;
            found->second.findingLookedAt = true;
        }
    }
    const std::int64_t version = schemaVersion(connection);
    // The sums as this snapshot holds them: one taken before the check's (a rebuild not yet
    // committed when the reading began) holds sums no check vouched for.
    const auto writes = ownWrites(connection);
    if (!writes) {
        return false;
    }
    if (verifiedAt) {
        return *verifiedAt == version && *writes >= verifiedAtWrite;
    }
    if (!lookAtFinding) {
        return false;
    }
    // Once per handle: what another program's check found, kept on disk.
    const auto finding = companyfile::keptBooksFinding(*file);
    if (!finding || !keptFindingFits(*finding, companyIdOf(connection), version, *writes)) {
        return false;
    }
    bool taken = false;
    change(connection, [&](Entry& entry, std::int64_t, const fs::path&) {
        // Unless news of another program's write came while the finding was read.
        if (entry.generation == generation) {
            if (!entry.verifiedAt) {
                entry.verifiedAt = version;
                entry.verifiedAtWrite = *finding->sumsEqualAtWrite;
            }
            taken = true;
        }
    });
    return taken;
}

bool keptFindingFits(const companyfile::BooksFinding& finding,
                     const std::string& companyId,
                     std::int64_t schemaVersion,
                     std::int64_t ownWrites)
{
    // The guards stand in the schema: as long as its version is the one they were found whole at,
    // no other program wrote the sums or the posted lines. A finding without the count of writes
    // it was made at (an older version's) cannot place a snapshot after it.
    return finding.companyId == companyId && finding.sumsEqualAt == schemaVersion
           && finding.guardsWholeAt == schemaVersion && finding.sumsEqualAtWrite
           && ownWrites >= *finding.sumsEqualAtWrite;
}

void changedOutsideVarnolt(const fs::path& file)
{
    distrust(file);
    companyfile::forgetBooksFinding(file);
}

namespace {

// The finding kept for the connection's file, when it is for this company.
std::optional<companyfile::BooksFinding> findingFor(sqlite::Connection& connection)
{
    const auto file = fileOf(connection);
    if (!file) {
        return std::nullopt;
    }
    auto finding = companyfile::keptBooksFinding(*file);
    if (!finding || finding->companyId != companyIdOf(connection)) {
        return std::nullopt;
    }
    return finding;
}

} // namespace

bool pagesKnownSound(sqlite::Connection& connection)
{
    const auto finding = findingFor(connection);
    return finding && finding->pagesSoundAt == schemaVersion(connection);
}

void pagesSound(sqlite::Connection& connection)
{
    if (const auto file = fileOf(connection)) {
        const std::int64_t version = schemaVersion(connection);
        companyfile::changeBooksFinding(
            *file, companyIdOf(connection), [&](companyfile::BooksFinding& finding) {
                finding.pagesSoundAt = version;
            });
    }
}

void guardsWhole(sqlite::Connection& connection)
{
    if (const auto file = fileOf(connection)) {
        const std::int64_t version = schemaVersion(connection);
        companyfile::changeBooksFinding(
            *file, companyIdOf(connection), [&](companyfile::BooksFinding& finding) {
                finding.guardsWholeAt = version;
            });
    }
}

bool guardsKnownWhole(sqlite::Connection& connection)
{
    const auto finding = findingFor(connection);
    return finding && finding->guardsWholeAt == schemaVersion(connection);
}

std::string companyIdOf(sqlite::Connection& connection)
{
    try {
        return connection.fetchOne<std::string>("SELECT hex(id) FROM company LIMIT 1").value_or("");
    } catch (const std::exception&) {
        // No company table yet.
        return {};
    }
}

bool checkDue(sqlite::Connection& connection)
{
    const auto file = fileOf(connection);
    if (!file) {
        return false;
    }
    const auto key = keyOf(*file);
    std::optional<std::int64_t> checkedAt;
    if (key) {
        auto& all = registry();
        const std::lock_guard held(all.lock);
        if (auto found = all.files.find(*key); found != all.files.end()) {
            checkedAt = found->second.checkedAt;
        }
    }
    return !checkedAt || *checkedAt != schemaVersion(connection);
}

std::optional<bool> damaged(const fs::path& file)
{
    auto& all = registry();
    if (all.anyDamaged) {
        const auto key = keyOf(file);
        if (!key) {
            return std::nullopt;
        }
        const std::lock_guard held(all.lock);
        if (auto found = all.files.find(*key); found != all.files.end() && found->second.damaged) {
            return found->second.damaged;
        }
    }
    // Found by another program (or an earlier handle) as the file lies now.
    if (!companyfile::keptDamaged(file)) {
        return std::nullopt;
    }
    const bool backups = holdsBackups(file.parent_path());
    if (const auto key = keyOf(file)) {
        const std::lock_guard held(all.lock);
        if (auto found = all.files.find(*key); found != all.files.end()) {
            found->second.verifiedAt.reset();
            found->second.damaged = backups;
            all.anyDamaged = true;
        }
    }
    return backups;
}

std::optional<bool> damaged(sqlite::Connection& connection)
{
    const auto file = fileOf(connection);
    return file ? damaged(*file) : std::nullopt;
}

void refuseDamaged(const fs::path& file)
{
    if (const auto backups = damaged(file)) {
        throw StoreError(StoreError::DamagedDatabase{*backups, true});
    }
}

void refuseReadingDamaged(sqlite::Connection& connection)
{
    if (const auto backups = damaged(connection)) {
        throw StoreError(StoreError::DamagedDatabase{*backups, true});
    }
}

} // namespace varnolt::bookstrust

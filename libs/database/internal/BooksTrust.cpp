#include "database/internal/BooksTrust.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include <sqlite3.h>

#include "database/AppDatabase.h"
#include "database/DatabaseError.h"
#include "database/internal/CompanyFile.h"
#include "database/internal/KeptVerdicts.h"
#include "database/internal/sqlite/Connection.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace varnolt::bookstrust {

namespace fs = std::filesystem;

namespace {

// A file's identity: its device and inode, and its birth time where the file system keeps one (a
// file removed frees its inode for the next one made, which must not inherit what was known).
using FileKey = std::tuple<dev_t, ino_t, std::int64_t, std::uint32_t>;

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
    // The file's state as the running check began.
    std::optional<companyfile::FileState> checkBase;
};

struct Registry
{
    std::mutex lock;
    std::map<FileKey, Entry> files;
    // Lets every write skip the look-up while no file is known damaged.
    std::atomic<bool> anyDamaged{false};
    // Never repeats, so a check cannot mistake a later hold's entry for the one it began on.
    std::uint64_t generations = 0;
    // The files this process committed a write into.
    std::set<FileKey> written;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

std::optional<FileKey> keyOf(const fs::path& file)
{
    struct statx status
    {};

    if (::statx(AT_FDCWD, file.c_str(), 0, STATX_INO | STATX_BTIME, &status) != 0) {
        return std::nullopt;
    }
    const bool born = (status.stx_mask & STATX_BTIME) != 0;
    return FileKey{makedev(status.stx_dev_major, status.stx_dev_minor),
                   status.stx_ino,
                   born ? status.stx_btime.tv_sec : 0,
                   born ? status.stx_btime.tv_nsec : 0U};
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

constexpr std::chrono::hours pagesCheckedAgainAfter{24 * 7};

std::int64_t secondsNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whether SQLite's full check of the pages is older than a week: damage no state shows (a disk
// fault in a page nobody read) is looked for that often.
bool pagesCheckOld(const companyfile::BooksFinding& finding)
{
    return !finding.pagesSoundOn
           || secondsNow() - *finding.pagesSoundOn
                  >= std::chrono::duration_cast<std::chrono::seconds>(pagesCheckedAgainAfter)
                         .count();
}

// The state the running check began on, when the file is still in it: its findings hold for it.
std::optional<companyfile::FileState> checkedState(const fs::path& file)
{
    const auto key = keyOf(file);
    if (!key) {
        return std::nullopt;
    }
    std::optional<companyfile::FileState> base;
    {
        auto& all = registry();
        const std::lock_guard held(all.lock);
        if (auto found = all.files.find(*key); found != all.files.end()) {
            base = found->second.checkBase;
        }
    }
    const auto now = companyfile::fileStateOf(file);
    if (!base || !now || !companyfile::leftAsIs(*base, *now)) {
        return std::nullopt;
    }
    return now;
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
    // What was found holds only for the file as a Varnolt program left it.
    if (!leftByVarnolt(file)) {
        companyfile::forgetBooksFinding(file);
    }
    auto& all = registry();
    const std::lock_guard held(all.lock);
    Entry& entry = all.files[*key];
    ++entry.holds;
    entry.verifiedAt.reset();
    entry.checkedAt.reset();
    entry.findingLookedAt = false;
    entry.generation = ++all.generations;
    return std::shared_ptr<const void>(nullptr, [key = *key](const void*) {
        // A file known damaged is closed without its log copied back (closing()): the verdict
        // still names it as it lies.
        auto& all = registry();
        const std::lock_guard held(all.lock);
        if (auto found = all.files.find(key);
            found != all.files.end() && --found->second.holds == 0) {
            all.files.erase(found);
        }
    });
}

namespace {

// What this process found of the file's sums stops counting, and every check under way with it;
// with `checkDue`, a check is due too.
void untrust(const fs::path& file, bool checkDue)
{
    const auto key = keyOf(file);
    if (!key) {
        return;
    }
    auto& all = registry();
    const std::lock_guard held(all.lock);
    if (auto found = all.files.find(*key); found != all.files.end()) {
        found->second.verifiedAt.reset();
        if (checkDue) {
            found->second.checkedAt.reset();
        }
        found->second.generation = ++all.generations;
    }
}

} // namespace

void distrust(const fs::path& file)
{
    untrust(file, false);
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
    untrust(file, true);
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
    const auto state = checkedState(found.file);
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
            if (state && !finding.leftAs) {
                finding.leftAs = state;
            }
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

void damageFound(const fs::path& file) noexcept
{
    try {
        if (const auto key = keyOf(file)) {
            auto& all = registry();
            const std::lock_guard held(all.lock);
            if (auto found = all.files.find(*key); found != all.files.end()) {
                found->second.verifiedAt.reset();
                found->second.generation = ++all.generations;
                found->second.damaged = companyfile::holdsBackups(file.parent_path());
                all.anyDamaged = true;
            }
        }
        companyfile::keepDamaged(file);
    } catch (...) {
        // Refused by the error that told it all the same.
    }
}

void markDamaged(sqlite::Connection& connection)
{
    change(connection, [](Entry& entry, std::int64_t version, const fs::path& file) {
        entry.verifiedAt.reset();
        entry.checkedAt = version;
        entry.damaged = companyfile::holdsBackups(file.parent_path());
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
    if (!finding || !keptFindingFits(*finding, companyIdOf(connection), version, *writes)
        || !leftByVarnolt(*file)) {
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
    if (!finding || finding->companyId != companyIdOf(connection) || !leftByVarnolt(*file)) {
        return std::nullopt;
    }
    return finding;
}

} // namespace

bool pagesKnownSound(sqlite::Connection& connection)
{
    const auto finding = findingFor(connection);
    return finding && finding->pagesSoundAt == schemaVersion(connection)
           && !pagesCheckOld(*finding);
}

void pagesSound(sqlite::Connection& connection)
{
    if (const auto file = fileOf(connection)) {
        const std::int64_t version = schemaVersion(connection);
        const auto state = checkedState(*file);
        companyfile::changeBooksFinding(
            *file, companyIdOf(connection), [&](companyfile::BooksFinding& finding) {
                finding.pagesSoundAt = version;
                finding.pagesSoundOn = secondsNow();
                if (state) {
                    finding.leftAs = state;
                }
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
    if (!checkedAt || *checkedAt != schemaVersion(connection)) {
        return true;
    }
    const auto finding = findingFor(connection);
    return finding && finding->pagesSoundAt && pagesCheckOld(*finding);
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
    const bool backups = companyfile::holdsBackups(file.parent_path());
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

namespace {

// Whether `now`, the file's state read a moment ago, is the one a Varnolt program left it in.
bool leftAs(const fs::path& file, const std::optional<companyfile::FileState>& now)
{
    const auto finding = companyfile::keptBooksFinding(file);
    return now && finding && finding->leftAs && companyfile::leftAsIs(*finding->leftAs, *now);
}

bool leftByVarnoltUnlocked(const fs::path& file)
{
    return leftAs(file, companyfile::fileStateOf(file));
}

} // namespace

bool leftByVarnolt(const fs::path& file)
{
    // Shared: a Varnolt write under way keeps its state until it has kept the next one.
    const companyfile::OwnWriteLock lock(file, false, std::chrono::milliseconds(500));
    return leftByVarnoltUnlocked(file);
}

void checkBegins(const fs::path& file)
{
    const auto state = companyfile::fileStateOf(file);
    const auto key = keyOf(file);
    if (!key) {
        return;
    }
    auto& all = registry();
    const std::lock_guard held(all.lock);
    if (auto found = all.files.find(*key); found != all.files.end()) {
        found->second.checkBase = state;
    }
}

namespace {

// The state the write on this thread began on (its writer runs it from its start to its end).
thread_local std::optional<companyfile::FileState> writeBase;

} // namespace

void ownWriteBegins(sqlite::Connection& connection, bool inTransaction)
{
    writeBase.reset();
    const auto file = fileOf(connection);
    if (!file) {
        return;
    }
    const auto now = companyfile::fileStateOf(*file);
    const bool left = leftAs(*file, now);
    if (!inTransaction) {
        if (left) {
            writeBase = now;
        }
        return;
    }
    writeBase = now;
    if (left) {
        return;
    }
    // Not as a Varnolt program left it: nothing found before holds, and nothing is written before
    // SQLite's check has passed on the state the write sees.
    writtenByAnother(*file);
    if (connection.fetchAll<std::string>("PRAGMA integrity_check")
        != std::vector<std::string>{"ok"}) {
        damageFound(*file);
        throw StoreError(
            StoreError::DamagedDatabase{companyfile::holdsBackups(file->parent_path()), true});
    }
    pagesSound(connection);
}

void ownWriteCommitted(const fs::path& file, std::optional<std::uint32_t> frames)
{
    const auto base = std::exchange(writeBase, std::nullopt);
    if (const auto key = keyOf(file)) {
        auto& all = registry();
        const std::lock_guard held(all.lock);
        all.written.insert(*key);
    }
    const auto now = companyfile::fileStateOf(file);
    if (!now || !base) {
        return;
    }
    // The log's last commit is this write's, or it wrote no frame and nothing moved.
    const bool own =
        frames ? now->frames == *frames && *frames > 0 : companyfile::leftAsIs(*base, *now);
    if (own) {
        companyfile::keepLeftAs(file, *now);
    }
}

void closing(const fs::path& file,
             sqlite::Connection& writer,
             bool keepLog,
             bool writtenOver,
             const std::function<void()>& close)
{
    const companyfile::OwnWriteLock lock(file, true, std::chrono::seconds(2));
    keepLog = keepLog || damaged(file).has_value();
    const bool left = !keepLog && leftByVarnoltUnlocked(file);
    if (keepLog) {
        sqlite3_db_config(writer.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    } else if (left) {
        // Copied back now, a plain reader's close later finds nothing to copy.
        try {
            writer.execute("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (const std::exception&) {
            // Copied back by the close, or kept as the log's state.
        }
    }
    close();
    if (left) {
        if (const auto after = companyfile::fileStateOf(file)) {
            companyfile::keepLeftAs(file, *after);
        }
    }
    if (writtenOver) {
        (void)companyfile::moveLogAside(file);
    }
}

bool wroteInto(const fs::path& file)
{
    const auto key = keyOf(file);
    if (!key) {
        return false;
    }
    auto& all = registry();
    const std::lock_guard held(all.lock);
    return all.written.contains(*key);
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

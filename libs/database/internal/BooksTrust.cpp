#include "database/internal/BooksTrust.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <system_error>
#include <tuple>
#include <utility>

#include <sqlite3.h>

#include "database/AppDatabase.h"
#include "database/DatabaseError.h"
#include "database/internal/CompanyFile.h"
#include "database/internal/CompanyFileRefusals.h"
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
    // The state this process's last own commit or close left, or its last check vouched for:
    // known here even where ".kontroll" cannot be written.
    std::optional<companyfile::FileState> ownState;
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

namespace {

// The checks of files' pages this process runs, one per file at a time.
std::timed_mutex& checkOf(const fs::path& file)
{
    static std::mutex guard;
    static auto* const checks = new std::map<std::string, std::unique_ptr<std::timed_mutex>>;
    const std::lock_guard held(guard);
    auto& check = (*checks)[file.string()];
    if (!check) {
        check = std::make_unique<std::timed_mutex>();
    }
    return *check;
}

// Holds the file's check, waiting while another thread of this process runs it; gives up (with
// SQLITE_INTERRUPT) when `stop` asks.
class CheckHeld
{
public:
    CheckHeld(const fs::path& file, const std::stop_token& stop)
        : m_lock(checkOf(file), std::defer_lock)
    {
        while (!m_lock.try_lock_for(std::chrono::milliseconds(20))) {
            if (stop.stop_requested()) {
                throw DatabaseError(SQLITE_INTERRUPT, "interrupted");
            }
        }
    }

private:
    std::unique_lock<std::timed_mutex> m_lock;
};

// What the in-process registry keeps of a file known damaged.
void keepDamagedHere(const fs::path& file)
{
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
}

// SQLite's check through a connection of its own, on the file as it lies with its log: whether it
// finds the pages sound. Throws what keeps it from reading (busy past the wait, stopped).
bool soundOnAFreshConnection(const fs::path& file, const std::stop_token& stop = {})
{
    sqlite::Configuration configuration;
    configuration.readOnly = true;
    configuration.noCheckpointOnClose = true;
    configuration.busyTimeout = std::chrono::seconds(10);
    try {
        auto connection = sqlite::Connection::open(file, configuration);
        bool sound = false;
        {
            const sqlite::StopWhenRequested stopping(connection, stop);
            sound = connection.fetchAll<std::string>("PRAGMA integrity_check")
                    == std::vector<std::string>{"ok"};
        }
        connection.close();
        return sound;
    } catch (const DatabaseError& error) {
        if (error.code() == SQLITE_CORRUPT || error.code() == SQLITE_NOTADB) {
            return false;
        }
        throw;
    }
}

} // namespace

void damageFound(const fs::path& file,
                 const std::function<bool()>& staleView,
                 const std::function<void()>& stale) noexcept
{
    try {
        // Met through a view of another file than the one that lies there: a replacement, which
        // the handle's looks tell; nothing is kept of the file now there.
        if (staleView && staleView()) {
            return;
        }
        const CheckHeld turn(file, {});
        if (companyfile::keptDamaged(file)) {
            keepDamagedHere(file);
            return;
        }
        if (soundOnAFreshConnection(file)) {
            // The file as it lies is sound: it was this handle's view that went wrong.
            if (stale) {
                stale();
            }
            return;
        }
        keepDamagedHere(file);
        companyfile::keepDamaged(file);
    } catch (...) {
        // Not told now (unreadable, busy): refused by the error that told it all the same.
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

// The state this process last kept as its own for the file (Entry::ownState).
std::optional<companyfile::FileState> ownStateHere(const fs::path& file)
{
    const auto key = keyOf(file);
    if (!key) {
        return std::nullopt;
    }
    auto& all = registry();
    const std::lock_guard held(all.lock);
    const auto found = all.files.find(*key);
    return found != all.files.end() ? found->second.ownState : std::nullopt;
}

// Whether `now`, the file's state read a moment ago, is the one a Varnolt program left it in (or
// vouched for after SQLite's check).
bool leftAs(const fs::path& file, const std::optional<companyfile::FileState>& now)
{
    if (!now) {
        return false;
    }
    const auto finding = companyfile::keptBooksFinding(file);
    if (finding && finding->leftAs && companyfile::leftAsIs(*finding->leftAs, *now)) {
        return true;
    }
    const auto own = ownStateHere(file);
    return own && companyfile::leftAsIs(*own, *now);
}

bool leftByVarnoltUnlocked(const fs::path& file)
{
    return leftAs(file, companyfile::fileStateOf(file));
}

// Keeps `state` as one Varnolt left the file in: on disk for every program, and here.
void keepOwnState(const fs::path& file, const companyfile::FileState& state)
{
    companyfile::keepLeftAs(file, state);
    if (const auto key = keyOf(file)) {
        auto& all = registry();
        const std::lock_guard held(all.lock);
        if (auto found = all.files.find(*key); found != all.files.end()) {
            found->second.ownState = state;
        }
    }
}

// Whether SQLite's full check of the pages, kept for the file, is a week old.
bool weeklyCheckDue(const fs::path& file)
{
    const auto finding = companyfile::keptBooksFinding(file);
    return finding && finding->pagesSoundOn && pagesCheckOld(*finding);
}

// Whether the pages were found sound at the file's present schema version (kept for its state).
bool pagesFoundSound(const fs::path& file, std::int64_t version)
{
    const auto finding = companyfile::keptBooksFinding(file);
    return finding && finding->pagesSoundAt == version && !pagesCheckOld(*finding);
}

// The read snapshot the connection begins now, and the state of the file it reads: taken before
// and after the snapshot's first read, the same both times, so no commit came between. Absent
// when commits kept coming (the check then vouches for nothing).
std::optional<companyfile::FileState>
beginSnapshot(sqlite::Connection& connection, const fs::path& file, std::int64_t& version)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto before = companyfile::fileStateOf(file);
        connection.execute("BEGIN");
        version = connection.fetchOne<std::int64_t>("PRAGMA schema_version").value_or(0);
        const auto after = companyfile::fileStateOf(file);
        if (before && after && *before == *after) {
            return before;
        }
        connection.execute("ROLLBACK");
    }
    connection.execute("BEGIN");
    version = connection.fetchOne<std::int64_t>("PRAGMA schema_version").value_or(0);
    return std::nullopt;
}

enum class CheckWhen {
    // The state is not one Varnolt left or vouched for, or the full check is a week old.
    stateUnknownOrWeekly,
    // Also when the pages were never found sound at the present schema version.
    pagesUnknown,
};

bool checkNeeded(const fs::path& file, CheckWhen when)
{
    const auto now = companyfile::fileStateOf(file);
    if (!now) {
        return false; // missing or unreadable: SQLite tells
    }
    if (!leftAs(file, now) || weeklyCheckDue(file)) {
        return true;
    }
    if (when == CheckWhen::stateUnknownOrWeekly) {
        return false;
    }
    try {
        sqlite::Configuration configuration;
        configuration.readOnly = true;
        configuration.noCheckpointOnClose = true;
        configuration.busyTimeout = std::chrono::seconds(10);
        auto connection = sqlite::Connection::open(file, configuration);
        const std::int64_t version =
            connection.fetchOne<std::int64_t>("PRAGMA schema_version").value_or(0);
        connection.close();
        return !pagesFoundSound(file, version);
    } catch (...) {
        return true;
    }
}

// Whether the file as it lies passed (or needed no) check. A failed check is a damaged verdict
// when `damageIsVerdict` (thrown as StoreError::DamagedDatabase), else only answered.
bool checkPages(const fs::path& file,
                const std::stop_token& stop,
                CheckWhen when,
                bool damageIsVerdict = true)
{
    if (!checkNeeded(file, when)) {
        return true;
    }
    const CheckHeld turn(file, stop);
    if (!checkNeeded(file, when)) {
        return true; // another thread of this process checked it meanwhile
    }
    const companyfile::CheckTurn acrossPrograms(file, [&stop] { return stop.stop_requested(); });
    if (stop.stop_requested()) {
        throw DatabaseError(SQLITE_INTERRUPT, "interrupted");
    }
    if (!checkNeeded(file, when)) {
        return true; // another program checked the same state
    }
    sqlite::Configuration configuration;
    configuration.readOnly = true;
    configuration.noCheckpointOnClose = true;
    configuration.busyTimeout = std::chrono::seconds(10);
    auto connection = sqlite::Connection::open(file, configuration);
    std::int64_t version = 0;
    std::optional<companyfile::FileState> read;
    bool sound = false;
    std::string companyId;
    {
        const sqlite::StopWhenRequested stopping(connection, stop);
        read = beginSnapshot(connection, file, version);
        try {
            sound = connection.fetchAll<std::string>("PRAGMA integrity_check")
                    == std::vector<std::string>{"ok"};
        } catch (const DatabaseError& error) {
            if (error.code() != SQLITE_CORRUPT && error.code() != SQLITE_NOTADB) {
                throw;
            }
        }
        if (sound) {
            companyId = companyIdOf(connection);
        }
        connection.execute("ROLLBACK");
    }
    connection.close();
    if (!sound) {
        if (!damageIsVerdict) {
            return false;
        }
        // Found on a connection of its own, in the file as it lies with its log.
        keepDamagedHere(file);
        companyfile::keepDamaged(file);
        throw StoreError(
            StoreError::DamagedDatabase{companyfile::holdsBackups(file.parent_path()), true});
    }
    if (!read) {
        return true;
    }
    // Another program changed the file since a Varnolt program left it: nothing found before
    // holds. What SQLite found now does, for the state it read.
    if (!leftAs(file, read)) {
        writtenByAnother(file);
    }
    companyfile::changeBooksFinding(file, companyId, [&](companyfile::BooksFinding& finding) {
        finding.pagesSoundAt = version;
        finding.pagesSoundOn = secondsNow();
        finding.leftAs = *read;
    });
    if (const auto key = keyOf(file)) {
        auto& all = registry();
        const std::lock_guard held(all.lock);
        if (auto found = all.files.find(*key); found != all.files.end()) {
            found->second.ownState = *read;
        }
    }
    return true;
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

void checkPagesUnlessKnown(const fs::path& file, const std::stop_token& stop)
{
    (void)checkPages(file, stop, CheckWhen::pagesUnknown);
}

void beforeOwnWrite(const fs::path& file, const std::stop_token& stop)
{
    (void)checkPages(file, stop, CheckWhen::stateUnknownOrWeekly);
}

bool soundAfterOutsideWrite(const fs::path& file) noexcept
{
    try {
        return checkPages(file, {}, CheckWhen::stateUnknownOrWeekly, false);
    } catch (...) {
        // Unreadable now says nothing about the bytes.
        return true;
    }
}

namespace {

// The state the write on this thread began on (its writer runs it from its start to its end).
thread_local std::optional<companyfile::FileState> writeBase;

// Starts over before SQLite's check runs inside the write instead.
constexpr int startsBeforeCheckingInside = 3;

} // namespace

void ownWriteBegins(sqlite::Connection& connection, bool inTransaction, int startedOver)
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
    // Another program wrote since the check before the write: checked again outside the locks.
    if (startedOver < startsBeforeCheckingInside) {
        throw sqlite::StartWriteAgain{};
    }
    // It keeps writing between every check and this write: nothing is written before SQLite's
    // check has passed on the state the write sees.
    writtenByAnother(*file);
    if (connection.fetchAll<std::string>("PRAGMA integrity_check")
        != std::vector<std::string>{"ok"}) {
        keepDamagedHere(*file);
        companyfile::keepDamaged(*file);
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
        keepOwnState(file, *now);
    }
}

void closing(const fs::path& file,
             sqlite::Connection& writer,
             bool keepLog,
             bool setLogAside,
             const std::function<void()>& close)
{
    const companyfile::OwnWriteLock lock(file, true, std::chrono::seconds(2));
    const auto state = companyfile::fileStateOf(file);
    // A file known damaged keeps the log it was found with, so the verdict names the pair as it
    // lies; a log without a committed frame adds nothing, and SQLite's close removes it with its
    // shared memory, so nothing is left in a damaged company's folder.
    keepLog = keepLog || (damaged(file).has_value() && state && state->frames > 0);
    const bool left = !keepLog && leftAs(file, state);
    if (keepLog) {
        sqlite3_db_config(writer.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    } else if (left) {
        // Copied back now, a plain reader's close later finds nothing to copy. Kept first as set
        // out: cut short (a kill, a full disk, the end's deadline), the file is still in a state
        // Varnolt left, and its log is folded in by the next opening.
        if (state->frames > 0 && !state->copiedBack) {
            companyfile::FileState setOut = *state;
            setOut.copySetOut = setOut.frames;
            keepOwnState(file, setOut);
        }
        try {
            writer.execute("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (const std::exception&) {
            // Copied back by the close, or kept as the log's state.
        }
    }
    close();
    if (left) {
        if (const auto after = companyfile::fileStateOf(file)) {
            keepOwnState(file, *after);
        }
    }
    if (setLogAside) {
        (void)companyfile::setReplacedLogAside(file);
    }
}

namespace {

struct Untold
{
    std::mutex lock;
    std::set<std::pair<std::string, std::string>> told;
    std::map<std::string, std::vector<std::string>> pending;
};

Untold& untold()
{
    static auto* const instance = new Untold;
    return *instance;
}

} // namespace

void tellOnce(const fs::path& file, const std::string& key, const std::string& text)
{
    auto& all = untold();
    const std::lock_guard held(all.lock);
    if (all.told.insert({file.string(), key}).second) {
        all.pending[file.string()].push_back(text);
    }
}

std::vector<std::string> takeUntold(const fs::path& file)
{
    auto& all = untold();
    const std::lock_guard held(all.lock);
    return std::exchange(all.pending[file.string()], {});
}

bool anyUntold(const fs::path& file)
{
    auto& all = untold();
    const std::lock_guard held(all.lock);
    const auto found = all.pending.find(file.string());
    return found != all.pending.end() && !found->second.empty();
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

#include "database/internal/CompanyFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>

#include <sqlite3.h>

#include "core/foundation/Error.h"
#include "database/AppDatabase.h"
#include "database/DatabaseError.h"
#include "database/Migrations.h"
#include "database/internal/BooksSoundness.h"
#include "database/internal/BooksTrust.h"
#include "database/internal/CompanyFileRefusals.h"
#include "database/internal/FolderBindings.h"
#include "database/internal/KeptVerdicts.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/VfsFile.h"
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt::companyfile {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t headerSize = 100;
constexpr std::size_t logHeaderSize = 32;
constexpr std::size_t logFrameHeaderSize = 24;

std::uint32_t readBigEndian32(const unsigned char* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16)
           | (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

std::uint32_t readBigEndian16(const unsigned char* bytes)
{
    return (std::uint32_t{bytes[0]} << 8) | std::uint32_t{bytes[1]};
}

bool isPermissionError(int error)
{
    return error == EACCES || error == EPERM;
}

std::uint32_t pageSizeOf(std::uint32_t stored)
{
    return stored == 1 ? 65536 : stored;
}

bool isPageSize(std::uint32_t size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// Whether a write-ahead log beside an empty file holds anything: a table in its first page or any
// other page. A log that cannot be read as one counts as holding something.
bool logHoldsData(const fs::path& log)
{
    std::string text;
    try {
        text = sqlite::readThroughVfs(log);
    } catch (...) {
        return true;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    if (text.empty()) {
        return false;
    }
    if (text.size() < logHeaderSize) {
        return true;
    }
    const std::uint32_t magic = readBigEndian32(bytes);
    const std::uint32_t pageSize = readBigEndian32(bytes + 8);
    if ((magic != 0x377f0682 && magic != 0x377f0683) || !isPageSize(pageSize)) {
        return true;
    }
    for (std::size_t at = logHeaderSize; at + logFrameHeaderSize + pageSize <= text.size();
         at += logFrameHeaderSize + pageSize) {
        const unsigned char* page = bytes + at + logFrameHeaderSize;
        // Page 1: the file header, then the schema's b-tree page with its cell count.
        if (readBigEndian32(bytes + at) != 1 || readBigEndian16(page + headerSize + 3) != 0) {
            return true;
        }
    }
    return false;
}

Contents readContents(sqlite::Connection& connection)
{
    Contents contents;
    contents.applicationId = connection.fetchOne<std::int64_t>("PRAGMA application_id").value_or(0);
    contents.schemaVersion = connection.fetchOne<std::int64_t>("PRAGMA schema_version").value_or(0);
    contents.tables =
        connection.fetchOne<std::int64_t>("SELECT count(*) FROM sqlite_master").value_or(0);
    if (connection
            .fetchOne<std::int64_t>(
                "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'appliedMigration'")
            .has_value()) {
        contents.hasOurMigrations =
            connection
                .fetchOne<std::int64_t>("SELECT 1 FROM appliedMigration WHERE id = '001_initial'")
                .has_value();
    }
    return contents;
}

// The company row, when the file has one: for the listing.
std::optional<Inspection::Company> readCompanyRow(sqlite::Connection& connection)
{
    if (!connection
             .fetchOne<std::int64_t>(
                 "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'company'")
             .has_value()) {
        return std::nullopt;
    }
    auto row = connection.prepare("SELECT CAST(name AS TEXT), CAST(organizationNumber AS TEXT), "
                                  "hex(id) FROM company LIMIT 1");
    if (!row.step()) {
        return std::nullopt;
    }
    return Inspection::Company{row.column<std::optional<std::string>>(0).value_or(""),
                               row.column<std::optional<std::string>>(1).value_or(""),
                               row.column<std::optional<std::string>>(2).value_or("")};
}

fs::path sharedMemoryOf(const fs::path& file)
{
    return file.string() + "-shm";
}

bool entryExists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Runs `read` on a private copy of the file and its log, both read through SQLite's file layer.
template <typename Read>
auto readCopy(const fs::path& file, const PrivateCopyArea& area, Read read)
{
    const fs::path copy = area.path() / "kopia.sqlite";
    try {
        sqlite::copyThroughVfs(file, copy);
        if (entryExists(logOf(file))) {
            sqlite::copyThroughVfs(logOf(file), logOf(copy));
        }
    } catch (const std::system_error& error) {
        // Reading the company's file fails with DatabaseError; this is the copy's side.
        throw NotReadableNow("en kontrollkopia kunde inte skrivas i " + area.path().string() + " ("
                             + systemReason(error.code().value()) + ")");
    }
    auto connection = sqlite::Connection::open(copy);
    auto result = read(connection);
    connection.close();
    return result;
}

std::atomic<std::uint64_t> copiesCheckedCount{0};

// The engine's failure on a file: damage, or thrown on as NotReadableNow.
void rethrowUnlessDamage()
{
    const ReadFailure failure = describeFailure(std::current_exception());
    if (!failure.isDamage) {
        throw NotReadableNow(failure.reason);
    }
}

// Whether the copy's pages pass PRAGMA integrity_check (which, unlike quick_check, also finds an
// index that disagrees with its table) and the books their own checks; what it holds.
std::optional<Contents> soundContents(sqlite::Connection& connection)
{
    if (connection.fetchAll<std::string>("PRAGMA integrity_check")
        != std::vector<std::string>{"ok"}) {
        return std::nullopt;
    }
    Contents contents = readContents(connection);
    if (contents.applicationId == applicationId || contents.hasOurMigrations) {
        try {
            // Kept sums that disagree with their lines alone are what a program with a gate of its
            // own leaves in a sound pair, and the books check after the opening rebuilds them from
            // the lines; lines that do not balance or rows that lost their links are a log that
            // does not fit.
            const BooksSoundnessReport report = checkBooksSoundness(connection);
            if (report.unbalancedVoucherCount > 0 || report.foreignKeyViolationCount > 0
                || report.sumBeyondRange) {
                return std::nullopt;
            }
        } catch (const DecodingError&) {
            return std::nullopt; // a row no version of ours writes
        }
        contents.company = readCompanyRow(connection);
    }
    return contents;
}

bool isOurs(const Contents& contents)
{
    return contents.applicationId == applicationId || contents.hasOurMigrations;
}

// What the database file holds without its log, when it passes PRAGMA integrity_check as it lies:
// read immutable, so nothing is written or locked. Absent when the check fails. Throws
// NotReadableNow.
std::optional<Contents> soundAlone(const fs::path& file)
{
    try {
        sqlite::Configuration configuration;
        configuration.readOnly = true;
        configuration.immutable = true;
        auto connection = sqlite::Connection::open(file, configuration);
        std::optional<Contents> contents;
        if (connection.fetchAll<std::string>("PRAGMA integrity_check")
            == std::vector<std::string>{"ok"}) {
            contents = readContents(connection);
            if (isOurs(*contents)) {
                contents->company = readCompanyRow(connection);
            }
        }
        connection.close();
        return contents;
    } catch (...) {
        rethrowUnlessDamage();
        return std::nullopt;
    }
}

// The verdict on a private copy of the file and its log: what SQLite makes of the two decides.
// The log is the file's own when, folded in, the copy passes PRAGMA integrity_check and the books'
// own checks as a Varnolt database of the company the file holds; else, beside a sound file of
// ours, it is named for what it is (logDoesNotFit) and the file alone is what opens. Throws
// NotReadableNow when the copy cannot be made or read for a reason that says nothing about the
// pair.
CopyVerdict checkCopy(const fs::path& folder,
                      const fs::path& file,
                      const PrivateCopyArea& area,
                      bool markedOurs)
{
    ++copiesCheckedCount;
    std::optional<Contents> folded;
    try {
        folded = readCopy(file, area, soundContents);
    } catch (const NotReadableNow&) {
        throw;
    } catch (...) {
        rethrowUnlessDamage();
    }
    const std::optional<Contents> alone = soundAlone(file);
    const bool aloneOurs = alone && isOurs(*alone);
    // A file of ours: sound without its log, or marked ours while SQLite finds it damaged.
    const bool fileIsOurs = aloneOurs || (!alone && markedOurs);
    if (folded && isOurs(*folded)) {
        // A file without a company row yet (a company being set up) takes the log's; a damaged
        // one is told by its folder.
        bool anotherCompany = false;
        if (aloneOurs) {
            anotherCompany = alone->company && folded->company && !alone->company->id.empty()
                             && alone->company->id != folded->company->id;
        } else if (fileIsOurs && folded->company) {
            anotherCompany = belongsElsewhere(folder, folded->company->id);
        }
        if (!anotherCompany) {
            return CopyVerdict{State::ours, std::move(*folded)};
        }
        return CopyVerdict{State::logDoesNotFit,
                           alone.value_or(Contents{}),
                           LogFate::anotherCompany,
                           folded->company,
                           alone.has_value()};
    }
    if (fileIsOurs && (folded || alone)) {
        return CopyVerdict{State::logDoesNotFit,
                           alone.value_or(Contents{}),
                           folded ? LogFate::anotherDatabase : LogFate::damagesTheFile,
                           std::nullopt,
                           alone.has_value()};
    }
    // Another program's database or an empty one, as a whole: named by what it holds.
    if (folded) {
        return CopyVerdict{State::ours, std::move(*folded)};
    }
    // Neither a sound pair nor a sound file of ours: both are left as they lie.
    return CopyVerdict{
        alone ? State::logDoesNotFit : State::damaged, alone.value_or(Contents{}), {}, {}};
}

State emptyFileState(const fs::path& folder)
{
    return holdsDocumentsOrBackups(folder) ? State::emptyBesideDocuments : State::blank;
}

// A log that holds data, beside no database file.
bool isLogWithoutDatabase(const fs::path& log)
{
    std::error_code error;
    const auto status = fs::symlink_status(log, error);
    if (status.type() == fs::file_type::not_found) {
        return false;
    }
    if (error || !fs::is_regular_file(status)) {
        return true;
    }
    const auto size = fs::file_size(log, error);
    return error || size > 0;
}

} // namespace

fs::path databaseFile(const fs::path& folder)
{
    return folder / AppDatabase::databaseFilename;
}

bool isRefused(State state) noexcept
{
    return state != State::absent && state != State::blank && state != State::ours
           && state != State::beingChecked;
}

bool holdsDocumentsOrBackups(const fs::path& folder) noexcept
{
    for (const char* name : {"Underlag", "Backups"}) {
        std::error_code error;
        const fs::path inner = folder / name;
        const auto status = fs::symlink_status(inner, error);
        if (status.type() == fs::file_type::not_found) {
            continue;
        }
        if (error || !fs::is_directory(status)) {
            return true;
        }
        const fs::directory_iterator listing(inner, error);
        if (error || listing != fs::directory_iterator()) {
            return true;
        }
    }
    return false;
}

namespace {

// A log that changed while it was judged is judged again, a few times at most.
constexpr int judgements = 3;

// What a database that holds `contents` is.
State classify(const fs::path& folder, const Contents& contents)
{
    if (contents.applicationId == applicationId || contents.hasOurMigrations) {
        return State::ours;
    }
    if (contents.applicationId != 0 || contents.tables > 0) {
        return State::foreign;
    }
    return emptyFileState(folder);
}

// What the database holds as SQLite's own reader sees it; absent when it is damaged. Throws
// NotReadableNow.
std::optional<Contents> readContentsUnchanged(const fs::path& folder)
{
    try {
        std::optional<Contents> contents;
        readUnchanged(folder,
                      [&](sqlite::Connection& connection) { contents = readContents(connection); });
        return contents;
    } catch (const NotReadableNow&) {
        throw;
    } catch (...) {
        rethrowUnlessDamage();
        return std::nullopt;
    }
}

std::int64_t secondsNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// SQLite's check passed on the pair as it lies, as a Varnolt database of its company: a state a
// Varnolt program vouches for, like one it left, until anything changes it.
void vouchFor(const fs::path& file, const FileState& pair, const Contents& contents)
{
    if (!isOurs(contents) || !contents.company) {
        return;
    }
    changeBooksFinding(file, contents.company->id, [&](BooksFinding& finding) {
        finding.leftAs = pair;
        finding.pagesSoundAt = contents.schemaVersion;
        finding.pagesSoundOn = secondsNow();
    });
}

// The private copy's verdict on the pair, kept or made now (and then kept while the pair stayed
// as it was), with the pair's state it holds for in `judged`. Waits while another thread or
// process checks the same folder, then takes its verdict.
std::optional<CopyVerdict>
judgeLog(const fs::path& folder, int judgement, bool markedOurs, FileState& judged)
{
    const fs::path file = databaseFile(folder);
    if (const auto pair = fileStateOf(file)) {
        if (auto kept = keptVerdict(folder, *pair)) {
            judged = *pair;
            return kept;
        }
    }
    const PrivateCopyArea area(folder);
    const auto before = fileStateOf(file);
    if (!before) {
        return std::nullopt;
    }
    if (auto kept = keptVerdict(folder, *before)) {
        judged = *before;
        return kept;
    }
    CopyVerdict verdict = checkCopy(folder, file, area, markedOurs);
    const bool unchanged = !isInUse(file) && fileStateOf(file) == before;
    if (unchanged) {
        keptVerdicts().keep(*before, verdict);
        writeVerdictFile(folder, *before, verdict);
        if (verdict.isSound()) {
            vouchFor(file, *before, verdict.contents);
        }
    } else if (judgement + 1 < judgements) {
        // The copy may have caught another program folding the log in or writing meanwhile.
        return std::nullopt;
    }
    judged = *before;
    return verdict;
}

Inspection examineWaiting(const fs::path& folder) noexcept;

// The checks this process runs for listings, one per folder at a time.
class BackgroundChecks
{
public:
    // Starts a check of the folder's pair unless one runs. Returns why the last check of this
    // very pair could not be made (no verdict on it), while it is tried again.
    std::optional<std::string> start(const fs::path& folder, const FileState& pair)
    {
        const std::string key = folder.string();
        std::optional<std::string> failed;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_running.insert(key).second) {
                return std::nullopt;
            }
            if (const auto found = m_failures.find(key);
                found != m_failures.end() && found->second.first == pair) {
                failed = found->second.second;
            }
        }
        try {
            // Detached: a program that ends does not wait for a check; the next one takes over
            // its copy's folder.
            std::thread([this, folder, key, pair] {
                const Inspection inspection = examineWaiting(folder);
                {
                    const std::lock_guard lock(m_mutex);
                    m_running.erase(key);
                    if (inspection.state == State::notReadableNow) {
                        m_failures.insert_or_assign(key, std::pair(pair, inspection.reason));
                    } else {
                        m_failures.erase(key);
                    }
                }
                // Every listing that showed the company as being checked may now show it.
                AppDatabase::announceExternalChange();
            }).detach();
        } catch (...) {
            // No thread now: the next listing tries again.
            const std::lock_guard lock(m_mutex);
            m_running.erase(key);
        }
        return failed;
    }

private:
    std::mutex m_mutex;
    std::set<std::string> m_running;
    std::map<std::string, std::pair<FileState, std::string>> m_failures;
};

BackgroundChecks& backgroundChecks()
{
    // Never destroyed, as the kept verdicts its threads use.
    static BackgroundChecks* const checks = [] {
        (void)keptVerdicts();
        return new BackgroundChecks;
    }();
    return *checks;
}

// Set while a folder is looked at for the company its file holds, on behalf of another folder's
// fit: that look decides nothing of its own.
thread_local bool lookingForAnotherFolder = false;

// The company id in another folder's file: empty when it holds none of ours, absent when that
// cannot be told now (being checked, not readable now).
std::optional<std::string> companyIdIn(const fs::path& folder)
{
    struct Look
    {
        Look() { lookingForAnotherFolder = true; }

        ~Look() { lookingForAnotherFolder = false; }

        Look(const Look&) = delete;
        Look& operator=(const Look&) = delete;
    } look;

    const Inspection inspection = examine(folder, LogCheck::inBackground);
    switch (inspection.state) {
    case State::ours:
        if (!inspection.readFromCopy) {
            return std::nullopt;
        }
        return inspection.companyInCopy ? inspection.companyInCopy->id : std::string();
    case State::beingChecked:
    case State::notReadableNow:
    case State::unreadable:
        return std::nullopt;
    default:
        return std::string();
    }
}

// Whether the company in a database of ours is the one its folder holds (FolderBindings.h). A row
// that cannot be read now says nothing here: opening and the listing read it again.
Inspection fitToFolder(const fs::path& folder, Inspection inspection)
{
    if (!inspection.readFromCopy) {
        try {
            std::optional<Inspection::Company> company;
            readUnchanged(folder, [&](sqlite::Connection& connection) {
                company = readCompanyRow(connection);
            });
            inspection.companyInCopy = std::move(company);
            inspection.readFromCopy = true;
        } catch (...) {
            // Damage SQLite finds in the file as it lies refuses it before anything is opened
            // (an opening would make a log and shared memory beside it).
            if (describeFailure(std::current_exception()).isDamage && damagedAsItLies(folder)) {
                return {State::damaged};
            }
            return inspection;
        }
    }
    const auto& company = inspection.companyInCopy;
    if (lookingForAnotherFolder || !company || company->id.empty()) {
        return inspection;
    }
    FolderFit fit = fitCompanyToFolder(folder, *company, companyIdIn);
    if (fit.kind != FolderFit::Kind::own) {
        inspection.state = State::otherCompany;
        inspection.folderCompany = std::move(fit.folderCompany);
        inspection.companyFolder = std::move(fit.companyFolder);
        inspection.ownFolderUnknown = fit.kind == FolderFit::Kind::ownFolderUnknown;
    }
    return inspection;
}

// The other company folder of the library that `folder`, a symbolic link, names; absent for a
// folder that is no link, or a link to anywhere else (books kept on another disk).
std::optional<fs::path> linkedCompanyFolder(const fs::path& folder)
{
    const fs::path own = withoutTrailingSeparator(folder);
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(own, error)) || error) {
        return std::nullopt;
    }
    const fs::path target = fs::canonical(own, error);
    const fs::path library = fs::canonical(own.parent_path(), error);
    if (error || target.parent_path() != library || target.filename() == own.filename()
        || !fs::is_directory(target, error)) {
        return std::nullopt;
    }
    return target;
}

Inspection inspectFile(const fs::path& folder, int judgement, LogCheck check)
{
    const fs::path file = databaseFile(folder);
    const fs::path log = logOf(file);
    std::error_code error;
    // Another company folder reached through a link holds that company's own books: named as
    // such, and nothing is read, judged or set aside through the link.
    if (const auto target = linkedCompanyFolder(folder); target && !lookingForAnotherFolder) {
        Inspection linked{State::otherCompany};
        linked.companyFolder = *target;
        linked.throughLink = true;
        const Inspection there = examine(*target, LogCheck::inBackground);
        linked.companyInCopy = there.companyInCopy;
        return linked;
    }
    const auto status = fs::symlink_status(file, error);
    if (status.type() == fs::file_type::not_found) {
        return {isLogWithoutDatabase(log) ? State::logWithoutDatabase : State::absent};
    }
    if (error) {
        return {State::unreadable};
    }
    // A link could name another file than the one that is opened a moment later.
    if (!fs::is_regular_file(status)) {
        return {State::notAFile};
    }
    if (::access(file.c_str(), R_OK) != 0) {
        if (isPermissionError(errno)) {
            return {State::unreadable};
        }
        throw NotReadableNow(systemReason(errno));
    }

    // Found damaged by a program before, as the file lies now: refused before a byte is read.
    if (bookstrust::damaged(file)) {
        return {State::damaged};
    }
    // Two names give two logs and two shared memories for one file.
    if (const auto links = fs::hard_link_count(file, error); !error && links > 1) {
        return {State::severalNames};
    }

    std::array<unsigned char, headerSize> header{};
    std::size_t length = 0;
    std::uintmax_t size = 0;
    try {
        const auto source = sqlite::VfsFile::open(file);
        size = static_cast<std::uintmax_t>(source.size());
        length = source.read(header.data(), header.size(), 0);
    } catch (...) {
        rethrowUnlessDamage();
        return {State::damaged};
    }

    const bool logHasData = sizeOf(log) > 0;
    if (size == 0) {
        if (!logHasData) {
            return {emptyFileState(folder)};
        }
        // A new database whose first pages are still only in the log of the program making it.
        if (isInUse(file)) {
            const auto contents = readContentsUnchanged(folder);
            return {contents ? classify(folder, *contents) : State::damaged};
        }
        return {logHoldsData(log) ? State::damaged : emptyFileState(folder)};
    }
    static constexpr char magic[] = "SQLite format 3";
    if (length < headerSize || std::memcmp(header.data(), magic, sizeof magic) != 0) {
        return {State::damaged};
    }
    const std::uint32_t pageSize = pageSizeOf(readBigEndian16(header.data() + 16));
    if (!isPageSize(pageSize)) {
        return {State::damaged};
    }
    // The page count in the header is valid when written by the version that last changed the
    // file; a file shorter than that was cut short. (Pages still in the log count too.)
    const std::uint32_t pages = readBigEndian32(header.data() + 28);
    if (!logHasData && pages > 0
        && readBigEndian32(header.data() + 24) == readBigEndian32(header.data() + 92)
        && std::uintmax_t{pages} * pageSize > size) {
        return {State::damaged};
    }
    const auto marked = static_cast<std::int32_t>(readBigEndian32(header.data() + 68));
    if (marked != 0 && marked != applicationId) {
        return {State::foreign};
    }

    std::optional<Contents> contents;
    // A log that a live connection uses is that connection's to keep; one that nobody has open
    // is folded in by the next opening, so what SQLite makes of the pair decides first. The state
    // a Varnolt program kept spares that only where it shows the log as Varnolt's own last commit
    // on this very file (folding it in gives what Varnolt committed); a copied data root, a file
    // another program wrote and a log nobody vouched for are judged on a private copy.
    if (logHasData && !isInUse(file) && !bookstrust::leftByVarnolt(file)) {
        const auto now = fileStateOf(file);
        // A log without a committed frame adds nothing to the file.
        if (now && now->frames > 0) {
            // Nothing kept speaks for a state no Varnolt program vouched for.
            forgetBooksFinding(file);
            std::optional<CopyVerdict> verdict;
            FileState judged = *now;
            if (check == LogCheck::inBackground) {
                verdict = keptVerdict(folder, *now);
                if (!verdict) {
                    if (auto failed = backgroundChecks().start(folder, *now)) {
                        throw NotReadableNow(*failed);
                    }
                    return {State::beingChecked};
                }
            } else {
                verdict = judgeLog(folder, judgement, marked == applicationId, judged);
            }
            if (!verdict) {
                return inspectFile(folder, judgement + 1, check);
            }
            if (verdict->refusal == State::logDoesNotFit
                && (isOurs(verdict->contents) || !verdict->aloneSound)) {
                // Beside a file of ours, a log that is not its own goes out of SQLite's way at
                // once (a plain SQLite program would fold it in) and the file alone opens, or is
                // refused as damaged when it is.
                if (!setLogAside(file, verdict->fate, judged, verdict->logCompany)) {
                    return {State::logDoesNotFit};
                }
                if (!verdict->aloneSound) {
                    return {State::damaged};
                }
            } else if (!verdict->isSound()) {
                return {verdict->refusal};
            }
            contents = verdict->contents;
        }
    }
    Inspection inspection;
    if (contents) {
        inspection.companyInCopy = contents->company;
        inspection.readFromCopy = true;
    }
    // What the pair holds, where it was judged, else the file's mark.
    if (marked == applicationId && (!contents || isOurs(*contents))) {
        inspection.state = State::ours;
        return fitToFolder(folder, std::move(inspection));
    }
    if (!contents) {
        contents = readContentsUnchanged(folder);
    }
    inspection.state = contents ? classify(folder, *contents) : State::damaged;
    if (inspection.state == State::ours) {
        return fitToFolder(folder, std::move(inspection));
    }
    return inspection;
}

} // namespace

namespace {

// The moment in local time, as "2026-03-05T141503" (`forName`) or "2026-03-05 14:15".
std::string localStamp(std::time_t seconds, bool forName)
{
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    if (forName) {
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H%M%S", &local);
    } else {
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &local);
    }
    return stamp;
}

// Moves the log aside as "varnolt.sqlite-wal.<what>-<time>" under SQLite's exclusive lock on the
// file (so no connection opens it meanwhile) and keeps the notice `tell` makes of where it went,
// the log's committed frames and when it was last written.
std::optional<fs::path> moveAside(
    const fs::path& file,
    const std::optional<FileState>& judged,
    std::string_view what,
    const std::function<std::string(const fs::path&, std::uint32_t, const std::string&)>& tell)
{
    const fs::path log = logOf(file);
    try {
        if (sizeOf(log) == 0) {
            return std::nullopt;
        }
        auto locked = sqlite::VfsFile::open(file, true);
        if (!locked.lockExclusively()) {
            return std::nullopt;
        }

        struct Unlock
        {
            sqlite::VfsFile& file;

            ~Unlock() { file.unlock(); }
        } unlock{locked};

        const auto now = fileStateOf(file);
        if (!now || (judged && *now != *judged)) {
            return std::nullopt;
        }

        struct stat facts
        {};

        const std::string written = ::stat(log.c_str(), &facts) == 0
                                        ? localStamp(facts.st_mtim.tv_sec, false)
                                        : std::string();
        const std::string stamp = localStamp(std::time(nullptr), true);
        fs::path aside;
        for (int n = 1;; ++n) {
            aside = log.string() + "." + std::string(what) + "-" + stamp
                    + (n == 1 ? std::string() : "-" + std::to_string(n));
            // Never over another log set aside before.
            if (::renameat2(AT_FDCWD, log.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE)
                == 0) {
                break;
            }
            if (errno != EEXIST || n >= 100) {
                return std::nullopt;
            }
        }
        std::error_code ignored;
        fs::remove(sharedMemoryOf(file), ignored);
        keepNotice(file.parent_path(), tell(aside, now->frames, written));
        return aside;
    } catch (...) {
        // Stays where it is; the next look tries again.
        return std::nullopt;
    }
}

std::string_view asideName(LogFate fate)
{
    switch (fate) {
    case LogFate::damagesTheFile:
        return "skadar-databasen";
    case LogFate::anotherDatabase:
        return "annan-databas";
    case LogFate::anotherCompany:
        return "annat-företag";
    case LogFate::own:
        break;
    }
    return "hör-till-en-tidigare-databas";
}

} // namespace

std::optional<fs::path> setLogAside(const fs::path& file,
                                    LogFate fate,
                                    const std::optional<FileState>& judged,
                                    const std::optional<Inspection::Company>& logCompany)
{
    return moveAside(file,
                     judged,
                     asideName(fate),
                     [&](const fs::path& aside, std::uint32_t frames, const std::string& written) {
                         return logSetAsideNotice(
                             fate, aside.filename().string(), frames, written, logCompany);
                     });
}

std::optional<fs::path> setReplacedLogAside(const fs::path& file)
{
    return moveAside(file,
                     std::nullopt,
                     asideName(LogFate::own),
                     [](const fs::path& aside, std::uint32_t frames, const std::string& written) {
                         return replacedLogNotice(aside.filename().string(), frames, written);
                     });
}

namespace {

// This process's own momentary connections on company files (readUnchanged), which a look at
// whether a file is in use waits out rather than take for another program's.
std::shared_mutex& momentaryReaders()
{
    static auto* const readers = new std::shared_mutex;
    return *readers;
}

// Whether a connection holds the shared memory of the file's log: every connection in the log's
// mode keeps a lock on its "DMS" byte (offset 128 of SQLite's locks) for as long as it is open.
bool sharedMemoryHeld(const fs::path& file)
{
    const int fd = ::open(sharedMemoryOf(file).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }

    struct flock probe
    {};

    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 128;
    probe.l_len = 1;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace

bool isInUse(const fs::path& file)
{
    const std::unique_lock ownReadersDone(momentaryReaders());
    if (sharedMemoryHeld(file)) {
        return true;
    }
    try {
        return sqlite::VfsFile::open(file, true).isInUse();
    } catch (...) {
        // Not even tried (a file this user may not write): judged like one nobody has open.
        return false;
    }
}

std::uint64_t copiesChecked() noexcept
{
    return copiesCheckedCount.load();
}

Inspection examine(const fs::path& folder, LogCheck check) noexcept
{
    try {
        return inspectFile(folder, 0, check);
    } catch (...) {
        // Every verdict of damage is returned above: what is thrown is a failure to read.
        Inspection inspection;
        inspection.state = State::notReadableNow;
        inspection.reason = describeFailure(std::current_exception()).reason;
        return inspection;
    }
}

State inspect(const fs::path& folder) noexcept
{
    return examine(folder).state;
}

namespace {

Inspection examineWaiting(const fs::path& folder) noexcept
{
    return examine(folder, LogCheck::waitForIt);
}

} // namespace

void readUnchanged(const fs::path& folder,
                   const std::function<void(sqlite::Connection&)>& read,
                   std::chrono::milliseconds busyTimeout)
{
    const fs::path file = databaseFile(folder);
    const fs::path log = logOf(file);
    const bool logExists = entryExists(log);
    std::error_code error;
    const bool logHasData = logExists && fs::file_size(log, error) > 0 && !error;
    sqlite::Configuration configuration;
    configuration.readOnly = true;
    configuration.busyTimeout = busyTimeout;
    // A reader of a file this user may not write would leave a log and shared memory beside it:
    // such a file is read as it lies. So is a file without a log: no connection has it open.
    // Beside a log with its shared memory (a connection may be writing), only SQLite's own reader
    // sees a consistent state of the file.
    const bool writable = ::access(file.c_str(), W_OK) == 0;
    const bool sharedLog = logExists && entryExists(sharedMemoryOf(file));
    if (writable && !sharedLog && logHasData) {
        // A log without its shared memory: a reader would make it, so a copy is read instead.
        const PrivateCopyArea area(folder);
        readCopy(file, area, [&](sqlite::Connection& connection) {
            read(connection);
            return 0;
        });
        return;
    }
    configuration.noCheckpointOnClose = writable && sharedLog;
    configuration.immutable = !configuration.noCheckpointOnClose;
    // Not taken for another program's connection by a look of this process meanwhile.
    const std::shared_lock momentary(momentaryReaders());
    auto connection = sqlite::Connection::open(file, configuration);
    read(connection);
    connection.close();
}

bool damagedAsItLies(const fs::path& folder) noexcept
{
    try {
        const fs::path file = databaseFile(folder);
        // A log without its shared memory is read on a private copy: what fails there is the
        // pair's, which the log's own judgement tells.
        if (sizeOf(logOf(file)) > 0 && !entryExists(sharedMemoryOf(file))) {
            return false;
        }
        bool sound = true;
        try {
            readUnchanged(folder, [&](sqlite::Connection& connection) {
                sound = connection.fetchAll<std::string>("PRAGMA integrity_check")
                        == std::vector<std::string>{"ok"};
            });
        } catch (...) {
            if (!describeFailure(std::current_exception()).isDamage) {
                return false;
            }
            sound = false;
        }
        if (!sound) {
            keepDamaged(file);
        }
        return !sound;
    } catch (...) {
        return false;
    }
}

bool recordsUnknownMigrations(const fs::path& folder)
{
    bool unknown = false;
    readUnchanged(folder, [&](sqlite::Connection& connection) {
        unknown = hasUnknownMigrations(connection);
    });
    return unknown;
}

} // namespace varnolt::companyfile

#include "database/internal/CompanyFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>

#include <sqlite3.h>

#include "core/foundation/Coding.h"
#include "core/foundation/Error.h"
#include "database/AppDatabase.h"
#include "database/DatabaseError.h"
#include "database/Migrations.h"
#include "database/UserMessage.h"
#include "database/internal/BooksSoundness.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/VfsFile.h"
#include "platform/PrivateFiles.h"
#include <fcntl.h>
#include <sys/file.h>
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

// A failure that says nothing about the file: the reason, in Swedish, why it could not be read.
class NotReadableNow : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

std::string systemReason(int error)
{
    return systemFailureReason(std::error_code(error, std::generic_category()));
}

std::string databaseReason(int code)
{
    switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "ett annat program håller databasen låst";
    case SQLITE_NOMEM:
        return "minnet räcker inte";
    case SQLITE_IOERR:
        return "ett läs- eller skrivfel på disken";
    case SQLITE_CANTOPEN:
        return "en fil kunde inte öppnas (för många öppna filer eller ingen åtkomst)";
    case SQLITE_FULL:
        return "disken är full";
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "behörighet saknas";
    case SQLITE_READONLY:
        return "en fil är skrivskyddad";
    case SQLITE_PROTOCOL:
        return "ett annat program ändrade databasen samtidigt";
    default:
        return "SQLite svarade med felkod " + std::to_string(code);
    }
}

struct Contents
{
    std::int64_t applicationId = 0;
    std::int64_t tables = 0;
    bool hasOurMigrations = false;
    std::optional<Inspection::Company> company{};
};

Contents readContents(sqlite::Connection& connection)
{
    Contents contents;
    contents.applicationId = connection.fetchOne<std::int64_t>("PRAGMA application_id").value_or(0);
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
    auto row = connection.prepare("SELECT CAST(name AS TEXT), CAST(organizationNumber AS TEXT) "
                                  "FROM company LIMIT 1");
    if (!row.step()) {
        return std::nullopt;
    }
    return Inspection::Company{row.column<std::optional<std::string>>(0).value_or(""),
                               row.column<std::optional<std::string>>(1).value_or("")};
}

fs::path logOf(const fs::path& file)
{
    return file.string() + "-wal";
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

// The folder, without a separator at its end (its name is the key of its checks).
fs::path withoutTrailingSeparator(fs::path folder)
{
    while (folder.has_relative_path() && folder.filename().empty()) {
        folder = folder.parent_path();
    }
    return folder;
}

// Where the private copies of a company folder's pair are made and their verdicts kept: beside
// "Företag" under the data root, on the disk that holds the books (the temporary folder may be
// small, in memory, or gone), never inside a company folder.
fs::path checksFolderOf(const fs::path& folder)
{
    const fs::path company = withoutTrailingSeparator(folder);
    const fs::path parent = company.parent_path();
    // The library's folder of companies; any other folder is a data root of the older layout.
    const fs::path dataRoot =
        parent.filename() == fs::path("Företag") ? parent.parent_path() : company;
    return dataRoot / ".kontroll";
}

std::string checkKey(const fs::path& folder)
{
    return withoutTrailingSeparator(folder).filename().string();
}

[[noreturn]] void throwUnusableChecksFolder(const fs::path& folder, int error)
{
    throw NotReadableNow("mappen för kontrollkopior (" + checksFolderOf(folder).string()
                         + ") går inte att använda (" + systemReason(error) + ")");
}

// The right to copy a company folder's pair: one at a time across threads and processes (an
// exclusive flock on "<key>.lås", released when the area goes), in an emptied folder "<key>" that
// is removed again afterwards. What a killed program left there is removed by the next check.
class PrivateCopyArea
{
public:
    explicit PrivateCopyArea(const fs::path& folder)
    {
        const fs::path checks = checksFolderOf(folder);
        std::error_code error;
        if (!createPrivateDirectories(checks, error)) {
            throwUnusableChecksFolder(folder, error.value());
        }
        const std::string key = checkKey(folder);
        const fs::path lock = checks / (key + ".lås");
        m_lock = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_lock < 0) {
            throwUnusableChecksFolder(folder, errno);
        }
        while (::flock(m_lock, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int failure = errno;
                ::close(m_lock);
                throwUnusableChecksFolder(folder, failure);
            }
        }
        m_path = checks / key;
        fs::remove_all(m_path, error);
        if (error || !fs::create_directory(m_path, error) || error) {
            const int failure = error ? error.value() : EEXIST;
            ::close(m_lock);
            throwUnusableChecksFolder(folder, failure);
        }
        fs::permissions(m_path, fs::perms::owner_all, error);
    }

    ~PrivateCopyArea()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
        ::close(m_lock);
    }

    PrivateCopyArea(const PrivateCopyArea&) = delete;
    PrivateCopyArea& operator=(const PrivateCopyArea&) = delete;

    [[nodiscard]] const fs::path& path() const { return m_path; }

private:
    int m_lock = -1;
    fs::path m_path;
};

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

// Whether a connection of any program (this one included) has the database open.
bool isInUse(const fs::path& file)
{
    try {
        return sqlite::VfsFile::open(file, true).isInUse();
    } catch (...) {
        // Not even tried (a file this user may not write): judged like one nobody has open.
        return false;
    }
}

// What identifies a file's content for the verdicts kept: a file changed in any way (written,
// replaced, cut) has another inode, size or modification time. All zero for a missing file.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;

    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity identityOf(const fs::path& path)
{
    struct stat facts
    {};

    if (::stat(path.c_str(), &facts) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        throw NotReadableNow(systemReason(errno));
    }
    return FileIdentity{static_cast<std::uint64_t>(facts.st_dev),
                        static_cast<std::uint64_t>(facts.st_ino),
                        static_cast<std::int64_t>(facts.st_size),
                        static_cast<std::int64_t>(facts.st_mtim.tv_sec),
                        static_cast<std::int64_t>(facts.st_mtim.tv_nsec)};
}

// A database file and its write-ahead log, as they lie.
struct PairIdentity
{
    FileIdentity file;
    FileIdentity log;

    friend auto operator<=>(const PairIdentity&, const PairIdentity&) = default;
};

PairIdentity pairIdentity(const fs::path& file)
{
    return PairIdentity{identityOf(file), identityOf(logOf(file))};
}

// What the private copy of a pair showed: sound, with what it holds, or the state that refuses
// it.
struct CopyVerdict
{
    State refusal = State::ours;
    Contents contents;

    [[nodiscard]] bool isSound() const { return refusal == State::ours; }
};

// Verdicts on pairs nobody had open, kept for the process: a listing that runs again finds the
// same pair and copies nothing. Failures that say nothing about the pair are never kept.
class KeptVerdicts
{
public:
    std::optional<CopyVerdict> find(const PairIdentity& pair)
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_verdicts.find(pair);
        if (found == m_verdicts.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    void keep(const PairIdentity& pair, const CopyVerdict& verdict)
    {
        const std::lock_guard lock(m_mutex);
        // Pairs pass by as logs are folded in; a few company folders need only a few entries.
        if (m_verdicts.size() >= 256) {
            m_verdicts.clear();
        }
        m_verdicts.insert_or_assign(pair, verdict);
    }

private:
    std::mutex m_mutex;
    std::map<PairIdentity, CopyVerdict> m_verdicts;
};

KeptVerdicts& keptVerdicts()
{
    // Never destroyed: a check on a thread of its own may still end while the process exits.
    static KeptVerdicts* const verdicts = new KeptVerdicts;
    return *verdicts;
}

Json identityJson(const FileIdentity& identity)
{
    return Json::array(
        {identity.device, identity.inode, identity.size, identity.seconds, identity.nanoseconds});
}

FileIdentity identityFromJson(const Json& json)
{
    return FileIdentity{json.at(0).get<std::uint64_t>(),
                        json.at(1).get<std::uint64_t>(),
                        json.at(2).get<std::int64_t>(),
                        json.at(3).get<std::int64_t>(),
                        json.at(4).get<std::int64_t>()};
}

fs::path verdictFileOf(const fs::path& folder)
{
    return checksFolderOf(folder) / (checkKey(folder) + ".json");
}

std::string_view verdictText(State refusal)
{
    switch (refusal) {
    case State::damaged:
        return "damaged";
    case State::logDoesNotFit:
        return "logDoesNotFit";
    default:
        return "ours";
    }
}

// The verdict another process (or this one) kept on disk for the folder's pair as it lies now;
// absent when there is none for this pair or it cannot be read.
std::optional<CopyVerdict> readVerdictFile(const fs::path& folder, const PairIdentity& pair)
{
    try {
        std::ifstream file(verdictFileOf(folder), std::ios::binary);
        if (!file) {
            return std::nullopt;
        }
        const Json json = Json::parse(file);
        if (identityFromJson(json.at("file")) != pair.file
            || identityFromJson(json.at("log")) != pair.log) {
            return std::nullopt;
        }
        CopyVerdict verdict;
        const std::string refusal = json.at("refusal").get<std::string>();
        if (refusal == "damaged") {
            verdict.refusal = State::damaged;
        } else if (refusal == "logDoesNotFit") {
            verdict.refusal = State::logDoesNotFit;
        } else if (refusal != "ours") {
            return std::nullopt;
        }
        verdict.contents.applicationId = json.at("applicationId").get<std::int64_t>();
        verdict.contents.tables = json.at("tables").get<std::int64_t>();
        verdict.contents.hasOurMigrations = json.at("hasOurMigrations").get<bool>();
        if (const auto company = json.find("company"); company != json.end()) {
            verdict.contents.company =
                Inspection::Company{company->at("name").get<std::string>(),
                                    company->at("organizationNumber").get<std::string>()};
        }
        return verdict;
    } catch (...) {
        return std::nullopt;
    }
}

// Keeps the verdict for every program: written beside the copies' folder and renamed into place,
// so a reader finds the old verdict or the new one. A verdict that cannot be kept on disk is
// still kept in memory.
void writeVerdictFile(const fs::path& folder, const PairIdentity& pair, const CopyVerdict& verdict)
{
    Json json{{"file", identityJson(pair.file)},
              {"log", identityJson(pair.log)},
              {"refusal", verdictText(verdict.refusal)},
              {"applicationId", verdict.contents.applicationId},
              {"tables", verdict.contents.tables},
              {"hasOurMigrations", verdict.contents.hasOurMigrations}};
    if (verdict.contents.company) {
        json["company"] =
            Json{{"name", verdict.contents.company->name},
                 {"organizationNumber", verdict.contents.company->organizationNumber}};
    }
    const std::string text = json.dump();
    const fs::path target = verdictFileOf(folder);
    std::string pattern = target.string() + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    bool ok = true;
    std::size_t written = 0;
    while (ok && written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno != EINTR) {
            ok = false;
        } else if (count > 0) {
            written += static_cast<std::size_t>(count);
        }
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(pattern.c_str(), target.c_str()) != 0) {
        ::unlink(pattern.c_str());
    }
}

// The verdict on the pair as it lies, kept by this process or on disk.
std::optional<CopyVerdict> keptVerdict(const fs::path& folder, const PairIdentity& pair)
{
    if (auto kept = keptVerdicts().find(pair)) {
        return kept;
    }
    if (auto kept = readVerdictFile(folder, pair)) {
        keptVerdicts().keep(pair, *kept);
        return kept;
    }
    return std::nullopt;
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
            if (!checkBooksSoundness(connection).isSound()) {
                return std::nullopt;
            }
        } catch (const DecodingError&) {
            return std::nullopt; // a row no version of ours writes
        }
        contents.company = readCompanyRow(connection);
    }
    return contents;
}

// Whether the database file passes PRAGMA integrity_check without its log. Throws NotReadableNow.
bool fileAloneIsSound(const fs::path& file)
{
    try {
        sqlite::Configuration configuration;
        configuration.readOnly = true;
        configuration.immutable = true;
        auto connection = sqlite::Connection::open(file, configuration);
        const bool sound = connection.fetchAll<std::string>("PRAGMA integrity_check")
                           == std::vector<std::string>{"ok"};
        connection.close();
        return sound;
    } catch (...) {
        rethrowUnlessDamage();
        return false;
    }
}

// The verdict on a private copy of the file and its log. Throws NotReadableNow when the copy
// cannot be made or read for a reason that says nothing about the pair.
CopyVerdict checkCopy(const fs::path& file, const PrivateCopyArea& area)
{
    ++copiesCheckedCount;
    std::optional<Contents> contents;
    try {
        contents = readCopy(file, area, soundContents);
    } catch (const NotReadableNow&) {
        throw;
    } catch (...) {
        rethrowUnlessDamage();
    }
    if (contents) {
        return CopyVerdict{State::ours, std::move(*contents)};
    }
    return CopyVerdict{fileAloneIsSound(file) ? State::logDoesNotFit : State::damaged, {}};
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

bool holdsBackups(const fs::path& folder) noexcept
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

// The private copy's verdict on the pair, kept or made now (and then kept while the pair stayed
// as it was). Waits while another thread or process checks the same folder, then takes its
// verdict.
std::optional<CopyVerdict> judgeLog(const fs::path& folder, int judgement)
{
    const fs::path file = databaseFile(folder);
    if (auto kept = keptVerdict(folder, pairIdentity(file))) {
        return kept;
    }
    const PrivateCopyArea area(folder);
    const PairIdentity before = pairIdentity(file);
    if (auto kept = keptVerdict(folder, before)) {
        return kept;
    }
    CopyVerdict verdict = checkCopy(file, area);
    const bool unchanged = !isInUse(file) && pairIdentity(file) == before;
    if (unchanged) {
        keptVerdicts().keep(before, verdict);
        writeVerdictFile(folder, before, verdict);
    } else if (!verdict.isSound() && judgement + 1 < judgements) {
        // The copy may have caught another program folding the log in meanwhile.
        return std::nullopt;
    }
    return verdict;
}

Inspection examineWaiting(const fs::path& folder) noexcept;

// The checks this process runs for listings, one per folder at a time.
class BackgroundChecks
{
public:
    // Starts a check of the folder's pair unless one runs. Returns why the last check of this
    // very pair could not be made (no verdict on it), while it is tried again.
    std::optional<std::string> start(const fs::path& folder, const PairIdentity& pair)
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
    std::map<std::string, std::pair<PairIdentity, std::string>> m_failures;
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

Inspection inspectFile(const fs::path& folder, int judgement, LogCheck check)
{
    const fs::path file = databaseFile(folder);
    const fs::path log = logOf(file);
    std::error_code error;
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

    const bool logHasData = identityOf(log).size > 0;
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
    // is folded in by the next opening, so the pair must be sound first.
    if (logHasData && !isInUse(file)) {
        std::optional<CopyVerdict> verdict;
        if (check == LogCheck::inBackground) {
            const PairIdentity pair = pairIdentity(file);
            verdict = keptVerdict(folder, pair);
            if (!verdict) {
                if (auto failed = backgroundChecks().start(folder, pair)) {
                    throw NotReadableNow(*failed);
                }
                return {State::beingChecked};
            }
        } else {
            verdict = judgeLog(folder, judgement);
        }
        if (!verdict) {
            return inspectFile(folder, judgement + 1, check);
        }
        if (!verdict->isSound()) {
            return {verdict->refusal};
        }
        contents = verdict->contents;
    }
    Inspection inspection;
    if (contents) {
        inspection.companyInCopy = contents->company;
        inspection.readFromCopy = true;
    }
    if (marked == applicationId) {
        inspection.state = State::ours;
        return inspection;
    }
    if (!contents) {
        contents = readContentsUnchanged(folder);
    }
    inspection.state = contents ? classify(folder, *contents) : State::damaged;
    return inspection;
}

} // namespace

ReadFailure describeFailure(const std::exception_ptr& failure) noexcept
{
    try {
        try {
            std::rethrow_exception(failure);
        } catch (const NotReadableNow& error) {
            return {false, error.what()};
        } catch (const DatabaseError& error) {
            const int code = error.code();
            if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
                return {true, {}};
            }
            return {false, databaseReason(code)};
        } catch (const std::bad_alloc&) {
            return {false, "minnet räcker inte"};
        } catch (const std::system_error& error) {
            return {false, systemReason(error.code().value())};
        } catch (const std::exception& error) {
            return {false, std::string("ett oväntat fel (") + error.what() + ")"};
        } catch (...) {
            return {false, "ett okänt fel"};
        }
    } catch (...) {
        return {false, {}};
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
    auto connection = sqlite::Connection::open(file, configuration);
    read(connection);
    connection.close();
}

bool recordsUnknownMigrations(const fs::path& folder)
{
    bool unknown = false;
    readUnchanged(folder, [&](sqlite::Connection& connection) {
        unknown = hasUnknownMigrations(connection);
    });
    return unknown;
}

void refuseUnusable(const Inspection& inspection, const fs::path& folder)
{
    const bool backups = holdsBackups(folder);
    switch (inspection.state) {
    case State::absent:
    case State::blank:
    case State::ours:
    case State::beingChecked:
        return;
    case State::foreign:
        throw StoreError(StoreError::NotACompanyDatabase{});
    case State::damaged:
        throw StoreError(StoreError::DamagedDatabase{backups});
    case State::logDoesNotFit:
        throw StoreError(StoreError::LogDoesNotFitDatabase{backups});
    case State::logWithoutDatabase:
        throw StoreError(StoreError::LogWithoutDatabase{backups});
    case State::emptyBesideDocuments:
        throw StoreError(StoreError::EmptyDatabaseBesideDocuments{backups});
    case State::notAFile:
        throw StoreError(StoreError::DatabaseIsNotAFile{});
    case State::unreadable:
        throw StoreError(StoreError::CompanyFolderUnreadable{});
    case State::notReadableNow:
        throw StoreError(StoreError::BooksNotReadableNow{inspection.reason});
    }
}

} // namespace varnolt::companyfile

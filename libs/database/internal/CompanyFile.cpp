#include "database/internal/CompanyFile.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "database/AppDatabase.h"
#include "database/Migrations.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/VfsFile.h"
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

struct Contents
{
    std::int64_t applicationId = 0;
    std::int64_t tables = 0;
    bool hasOurMigrations = false;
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

// Removes a private folder when it goes.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "varnolt-check-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        m_path = pattern;
    }

    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }

    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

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

// Runs `read` on a private copy of the file and its log, both read through SQLite's file layer.
template <typename Read>
auto readCopy(const fs::path& file, Read read)
{
    ScratchFolder scratch;
    const fs::path copy = scratch.path() / "kopia.sqlite";
    sqlite::copyThroughVfs(file, copy);
    if (entryExists(logOf(file))) {
        sqlite::copyThroughVfs(logOf(file), logOf(copy));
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

struct LogFacts
{
    std::uintmax_t size = 0;
    fs::file_time_type changed;

    friend bool operator==(const LogFacts&, const LogFacts&) = default;
};

LogFacts logFacts(const fs::path& log)
{
    std::error_code error;
    LogFacts facts;
    const auto size = fs::file_size(log, error);
    if (error) {
        return facts; // no log
    }
    facts.size = size;
    facts.changed = fs::last_write_time(log, error);
    return facts;
}

// What the database holds with its log folded in, read from a private copy of the pair, and
// whether that copy passes PRAGMA quick_check. Absent when the copy cannot be read at all.
struct CopyCheck
{
    std::optional<Contents> contents;
    bool sound = false;
};

CopyCheck checkCopy(const fs::path& file)
{
    try {
        return readCopy(file, [](sqlite::Connection& connection) {
            CopyCheck check;
            check.sound = connection.fetchOne<std::string>("PRAGMA quick_check") == "ok";
            check.contents = readContents(connection);
            return check;
        });
    } catch (...) {
        return {};
    }
}

// Whether the database file passes PRAGMA quick_check without its log.
bool fileAloneIsSound(const fs::path& file)
{
    try {
        sqlite::Configuration configuration;
        configuration.readOnly = true;
        configuration.immutable = true;
        auto connection = sqlite::Connection::open(file, configuration);
        const bool sound = connection.fetchOne<std::string>("PRAGMA quick_check") == "ok";
        connection.close();
        return sound;
    } catch (...) {
        return false;
    }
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
    return state != State::absent && state != State::blank && state != State::ours;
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

// What the database holds as SQLite's own reader sees it; absent when it cannot be read.
std::optional<Contents> readContentsUnchanged(const fs::path& folder)
{
    try {
        std::optional<Contents> contents;
        readUnchanged(folder,
                      [&](sqlite::Connection& connection) { contents = readContents(connection); });
        return contents;
    } catch (...) {
        return std::nullopt;
    }
}

State inspectFile(const fs::path& folder, int judgement)
{
    const fs::path file = databaseFile(folder);
    const fs::path log = logOf(file);
    std::error_code error;
    const auto status = fs::symlink_status(file, error);
    if (status.type() == fs::file_type::not_found) {
        return isLogWithoutDatabase(log) ? State::logWithoutDatabase : State::absent;
    }
    if (error) {
        return State::unreadable;
    }
    // A link could name another file than the one that is opened a moment later.
    if (!fs::is_regular_file(status)) {
        return State::notAFile;
    }
    if (::access(file.c_str(), R_OK) != 0) {
        return isPermissionError(errno) ? State::unreadable : State::damaged;
    }

    std::array<unsigned char, headerSize> header{};
    std::size_t length = 0;
    std::uintmax_t size = 0;
    try {
        const auto source = sqlite::VfsFile::open(file);
        size = static_cast<std::uintmax_t>(source.size());
        length = source.read(header.data(), header.size(), 0);
    } catch (...) {
        return State::damaged;
    }

    const LogFacts logBefore = logFacts(log);
    const bool logHasData = logBefore.size > 0;
    if (size == 0) {
        if (!logHasData) {
            return emptyFileState(folder);
        }
        // A new database whose first pages are still only in the log of the program making it.
        if (isInUse(file)) {
            const auto contents = readContentsUnchanged(folder);
            return contents ? classify(folder, *contents) : State::damaged;
        }
        return logHoldsData(log) ? State::damaged : emptyFileState(folder);
    }
    static constexpr char magic[] = "SQLite format 3";
    if (length < headerSize || std::memcmp(header.data(), magic, sizeof magic) != 0) {
        return State::damaged;
    }
    const std::uint32_t pageSize = pageSizeOf(readBigEndian16(header.data() + 16));
    if (!isPageSize(pageSize)) {
        return State::damaged;
    }
    // The page count in the header is valid when written by the version that last changed the
    // file; a file shorter than that was cut short. (Pages still in the log count too.)
    const std::uint32_t pages = readBigEndian32(header.data() + 28);
    if (!logHasData && pages > 0
        && readBigEndian32(header.data() + 24) == readBigEndian32(header.data() + 92)
        && std::uintmax_t{pages} * pageSize > size) {
        return State::damaged;
    }
    const auto marked = static_cast<std::int32_t>(readBigEndian32(header.data() + 68));
    if (marked != 0 && marked != applicationId) {
        return State::foreign;
    }

    std::optional<Contents> contents;
    // A log that a live connection uses is that connection's to keep; one that nobody has open
    // is folded in by the next opening, so it must fit the file first.
    if (logHasData && !isInUse(file)) {
        const CopyCheck check = checkCopy(file);
        if (!check.sound) {
            // The copy may have caught another program folding the log in meanwhile.
            if (judgement + 1 < judgements && (isInUse(file) || logFacts(log) != logBefore)) {
                return inspectFile(folder, judgement + 1);
            }
            return fileAloneIsSound(file) ? State::logDoesNotFit : State::damaged;
        }
        contents = check.contents;
    }
    if (marked == applicationId) {
        return State::ours;
    }
    if (!contents) {
        contents = readContentsUnchanged(folder);
    }
    return contents ? classify(folder, *contents) : State::damaged;
}

} // namespace

State inspect(const fs::path& folder) noexcept
{
    try {
        return inspectFile(folder, 0);
    } catch (...) {
        return State::damaged;
    }
}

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
        readCopy(file, [&](sqlite::Connection& connection) {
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

void refuseUnusable(State state, const fs::path& folder)
{
    const bool backups = holdsBackups(folder);
    switch (state) {
    case State::absent:
    case State::blank:
    case State::ours:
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
    }
}

} // namespace varnolt::companyfile

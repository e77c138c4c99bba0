#include "database/internal/CompanyFile.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "database/AppDatabase.h"
#include "database/Migrations.h"
#include "database/internal/sqlite/Connection.h"
#include "platform/FileDescriptor.h"
#include <fcntl.h>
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

std::uintmax_t sizeOrZero(const fs::path& file)
{
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : size;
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
    std::ifstream in(log, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
        return true;
    }
    if (bytes.empty()) {
        return false;
    }
    if (bytes.size() < logHeaderSize) {
        return true;
    }
    const std::uint32_t magic = readBigEndian32(bytes.data());
    const std::uint32_t pageSize = readBigEndian32(bytes.data() + 8);
    if ((magic != 0x377f0682 && magic != 0x377f0683) || !isPageSize(pageSize)) {
        return true;
    }
    for (std::size_t at = logHeaderSize; at + logFrameHeaderSize + pageSize <= bytes.size();
         at += logFrameHeaderSize + pageSize) {
        const unsigned char* page = bytes.data() + at + logFrameHeaderSize;
        // Page 1: the file header, then the schema's b-tree page with its cell count.
        if (readBigEndian32(bytes.data() + at) != 1
            || readBigEndian16(page + headerSize + 3) != 0) {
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

// What the database holds, read so that nothing beside it changes: as an immutable file when no
// write-ahead log holds data, else from a private copy of the file and its log (a connection on
// the file itself would fold the log into it). Absent when it cannot be read as a database.
std::optional<Contents> readUnchanged(const fs::path& file, const fs::path& log, bool logHasData)
{
    try {
        if (!logHasData) {
            sqlite::Configuration configuration;
            configuration.readOnly = true;
            configuration.immutable = true;
            auto connection = sqlite::Connection::open(file, configuration);
            Contents contents = readContents(connection);
            connection.close();
            return contents;
        }
        ScratchFolder scratch;
        const fs::path copy = scratch.path() / "kopia.sqlite";
        fs::copy_file(file, copy);
        fs::copy_file(log, copy.string() + "-wal");
        auto connection = sqlite::Connection::open(copy);
        Contents contents = readContents(connection);
        connection.close();
        return contents;
    } catch (...) {
        return std::nullopt; // not readable as a database, as said above
    }
}

State emptyFileState(const fs::path& folder)
{
    return holdsDocumentsOrBackups(folder) ? State::emptyBesideDocuments : State::blank;
}

} // namespace

fs::path databaseFile(const fs::path& folder)
{
    return folder / "varnolt.sqlite";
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

State inspect(const fs::path& folder) noexcept
{
    try {
        const fs::path file = databaseFile(folder);
        const fs::path log = file.string() + "-wal";
        std::error_code error;
        auto status = fs::symlink_status(file, error);
        if (status.type() == fs::file_type::not_found) {
            return State::absent;
        }
        if (error) {
            return State::unreadable;
        }
        if (fs::is_symlink(status)) {
            status = fs::status(file, error);
        }
        if (error || !fs::is_regular_file(status)) {
            return State::notAFile;
        }

        std::array<unsigned char, headerSize> header{};
        std::size_t length = 0;
        std::uintmax_t size = 0;
        {
            UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
            if (!fd) {
                return isPermissionError(errno) ? State::unreadable : State::damaged;
            }

            struct stat facts
            {};

            if (::fstat(fd.get(), &facts) != 0) {
                return State::damaged;
            }
            size = static_cast<std::uintmax_t>(facts.st_size);
            while (length < header.size()) {
                const ssize_t count =
                    ::read(fd.get(), header.data() + length, header.size() - length);
                if (count < 0 && errno == EINTR) {
                    continue;
                }
                if (count < 0) {
                    return isPermissionError(errno) ? State::unreadable : State::damaged;
                }
                if (count == 0) {
                    break;
                }
                length += static_cast<std::size_t>(count);
            }
        }

        const bool logHasData = sizeOrZero(log) > 0;
        if (size == 0) {
            if (logHasData && logHoldsData(log)) {
                return State::damaged;
            }
            return emptyFileState(folder);
        }
        static constexpr char magic[] = "SQLite format 3";
        if (length < headerSize || std::memcmp(header.data(), magic, sizeof magic) != 0) {
            return State::damaged;
        }
        const std::uint32_t pageSize = pageSizeOf(readBigEndian16(header.data() + 16));
        if (!isPageSize(pageSize)) {
            return State::damaged;
        }
        // The page count in the header is valid when written by the version that last changed
        // the file; a file shorter than that was cut short. (Pages still in the log count too.)
        const std::uint32_t pages = readBigEndian32(header.data() + 28);
        if (!logHasData && pages > 0
            && readBigEndian32(header.data() + 24) == readBigEndian32(header.data() + 92)
            && std::uintmax_t{pages} * pageSize > size) {
            return State::damaged;
        }
        const auto marked = static_cast<std::int32_t>(readBigEndian32(header.data() + 68));
        if (marked == applicationId) {
            return State::ours;
        }
        if (marked != 0) {
            return State::foreign;
        }
        const auto contents = readUnchanged(file, log, logHasData);
        if (!contents) {
            return State::damaged;
        }
        if (contents->applicationId == applicationId || contents->hasOurMigrations) {
            return State::ours;
        }
        if (contents->applicationId != 0 || contents->tables > 0) {
            return State::foreign;
        }
        return emptyFileState(folder);
    } catch (...) {
        return State::damaged; // whatever failed, such a file is left alone like a damaged one
    }
}

bool recordsUnknownMigrations(const fs::path& folder)
{
    const fs::path file = databaseFile(folder);
    const fs::path log = file.string() + "-wal";
    std::error_code error;
    if (sizeOrZero(log) == 0) {
        sqlite::Configuration configuration;
        configuration.readOnly = true;
        configuration.immutable = true;
        auto connection = sqlite::Connection::open(file, configuration);
        const bool unknown = hasUnknownMigrations(connection);
        connection.close();
        return unknown;
    }
    // A log in use: a reader beside the program that writes it creates nothing.
    if (fs::exists(file.string() + "-shm", error)) {
        sqlite::Configuration configuration;
        configuration.readOnly = true;
        configuration.busyTimeout = std::chrono::seconds(10);
        auto connection = sqlite::Connection::open(file, configuration);
        const bool unknown = hasUnknownMigrations(connection);
        connection.close();
        return unknown;
    }
    ScratchFolder scratch;
    const fs::path copy = scratch.path() / "kopia.sqlite";
    fs::copy_file(file, copy);
    fs::copy_file(log, copy.string() + "-wal");
    auto connection = sqlite::Connection::open(copy);
    const bool unknown = hasUnknownMigrations(connection);
    connection.close();
    return unknown;
}

void refuseUnusable(State state)
{
    switch (state) {
    case State::absent:
    case State::blank:
    case State::ours:
        return;
    case State::foreign:
        throw StoreError(StoreError::NotACompanyDatabase{});
    case State::damaged:
        throw StoreError(StoreError::DamagedDatabase{});
    case State::emptyBesideDocuments:
        throw StoreError(StoreError::EmptyDatabaseBesideDocuments{});
    case State::notAFile:
        throw StoreError(StoreError::DatabaseIsNotAFile{});
    case State::unreadable:
        throw StoreError(StoreError::CompanyFolderUnreadable{});
    }
}

} // namespace varnolt::companyfile

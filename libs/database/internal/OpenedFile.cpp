#include "database/internal/OpenedFile.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "database/AppDatabase.h"
#include "database/DatabaseError.h"
#include "database/internal/KeptVerdicts.h"
#include "database/internal/sqlite/Connection.h"
#include <fcntl.h>
#include <unistd.h>

namespace varnolt::companyfile {

namespace fs = std::filesystem;

namespace {

std::uint32_t bigEndian32(const unsigned char* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16)
           | (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

std::uint32_t native32(const unsigned char* bytes)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Reads exactly `length` bytes at `offset`; false when the file is shorter.
bool readAt(int fd, unsigned char* bytes, std::size_t length, off_t offset)
{
    return ::pread(fd, bytes, length, offset) == static_cast<ssize_t>(length);
}

class Descriptor
{
public:
    explicit Descriptor(const fs::path& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW))
    {}

    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    [[nodiscard]] int fd() const { return m_fd; }

private:
    int m_fd;
};

// The log's last commit as the shared memory tells it, when its header describes the log with
// these salts (its layout is SQLite's file format: see copyMarksOf).
bool lastCommitFromSharedMemory(const fs::path& file, FileState& state)
{
    constexpr std::size_t header = 48;
    std::array<unsigned char, 136> bytes{};
    const Descriptor shared(file.string() + "-shm");
    if (shared.fd() < 0 || !readAt(shared.fd(), bytes.data(), bytes.size(), 0)
        || std::memcmp(bytes.data(), bytes.data() + header, header) != 0 || bytes[12] == 0
        || std::memcmp(bytes.data() + 32, state.salts.data(), state.salts.size()) != 0) {
        return false;
    }
    state.frames = native32(bytes.data() + 16);
    state.checksum = {native32(bytes.data() + 24), native32(bytes.data() + 28)};
    state.copiedBack = native32(bytes.data() + 96) >= state.frames;
    return true;
}

// The log's last commit read from its frame headers: the last frame with the log's salts that
// ends a commit. Whether it was copied back is not told there.
void lastCommitFromLog(int log, std::int64_t size, std::uint32_t pageSize, FileState& state)
{
    const std::int64_t frameSize = 24 + std::int64_t{pageSize};
    std::array<unsigned char, 24> frame{};
    for (std::int64_t at = 32; at + frameSize <= size; at += frameSize) {
        if (!readAt(log, frame.data(), frame.size(), at)
            || std::memcmp(frame.data() + 8, state.salts.data(), state.salts.size()) != 0) {
            break;
        }
        if (bigEndian32(frame.data() + 4) != 0) {
            state.frames = static_cast<std::uint32_t>((at - 32) / frameSize + 1);
            state.checksum = {bigEndian32(frame.data() + 16), bigEndian32(frame.data() + 20)};
        }
    }
    state.copiedBack = state.frames == 0;
}

} // namespace

std::optional<FileState> fileStateOf(const fs::path& file)
{
    FileState state;
    {
        const Descriptor database(file);

        struct stat facts
        {};

        if (database.fd() < 0 || ::fstat(database.fd(), &facts) != 0) {
            return std::nullopt;
        }
        state.device = static_cast<std::uint64_t>(facts.st_dev);
        state.inode = static_cast<std::uint64_t>(facts.st_ino);
        state.size = static_cast<std::int64_t>(facts.st_size);
        state.modifiedNs = static_cast<std::int64_t>(facts.st_mtim.tv_sec) * 1'000'000'000
                           + static_cast<std::int64_t>(facts.st_mtim.tv_nsec);
        state.changedNs = static_cast<std::int64_t>(facts.st_ctim.tv_sec) * 1'000'000'000
                          + static_cast<std::int64_t>(facts.st_ctim.tv_nsec);
        std::array<unsigned char, 4> counter{};
        if (readAt(database.fd(), counter.data(), counter.size(), 24)) {
            state.changeCounter = bigEndian32(counter.data());
        }
    }
    const Descriptor log(logOf(file));

    struct stat facts
    {};

    std::array<unsigned char, 32> header{};
    if (log.fd() < 0 || ::fstat(log.fd(), &facts) != 0
        || !readAt(log.fd(), header.data(), header.size(), 0)) {
        return state;
    }
    const std::uint32_t magic = bigEndian32(header.data());
    const std::uint32_t pageSize = bigEndian32(header.data() + 8);
    if ((magic & 0xFFFFFFFEu) != 0x377F0682u || pageSize < 512 || pageSize > 65536
        || (pageSize & (pageSize - 1)) != 0) {
        // Not a log SQLite would fold in: it adds nothing to the file.
        return state;
    }
    std::memcpy(state.salts.data(), header.data() + 16, state.salts.size());
    if (!lastCommitFromSharedMemory(file, state)) {
        lastCommitFromLog(log.fd(), static_cast<std::int64_t>(facts.st_size), pageSize, state);
    }
    if (state.frames == 0) {
        state.salts = {};
        state.checksum = {};
        state.copiedBack = true;
        state.copySetOut = 0;
    }
    return state;
}

namespace {

bool sameLastCommit(const FileState& left, const FileState& now)
{
    return left.salts == now.salts && left.frames == now.frames && left.checksum == now.checksum;
}

} // namespace

bool sameDatabaseFile(const FileState& a, const FileState& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size
           && a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs
           && a.changeCounter == b.changeCounter;
}

bool leftAsIs(const FileState& left, const FileState& now)
{
    if (sameDatabaseFile(left, now)) {
        // A log copied back whole adds nothing to the file; one that did, moved its time.
        if (now.frames == 0 || now.copiedBack) {
            return left.copiedBack || sameLastCommit(left, now);
        }
        return sameLastCommit(left, now);
    }
    // The file was written since: only by copying back the log Varnolt left, still there with its
    // last commit, whole, or as far as a Varnolt close that set out to copy it back got before a
    // kill or a full disk cut it short (folding that log in again finishes the copy). Anything
    // else wrote the file.
    const bool copying = now.copiedBack || (left.copySetOut > 0 && left.copySetOut == left.frames);
    return left.device == now.device && left.inode == now.inode && !left.copiedBack
           && left.frames > 0 && sameLastCommit(left, now) && copying;
}

OpenedFile::OpenedFile(fs::path file, std::function<bool()> soundAsItLies)
    : m_file(std::move(file))
    , m_judge(std::move(soundAsItLies))
{
    struct stat facts
    {};

    if (::stat(m_file.c_str(), &facts) == 0) {
        m_device = static_cast<std::uint64_t>(facts.st_dev);
        m_inode = static_cast<std::uint64_t>(facts.st_ino);
        m_known = true;
    }
}

void OpenedFile::confirm(sqlite::Connection& connection)
{
    int moved = 0;
    const int asked =
        sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    if ((asked == SQLITE_OK && moved != 0) || replaced()) {
        throw StoreError(StoreError::DatabaseReplacedWhileOpen{});
    }

    // The connection keeps its log and shared memory open while it lives: no other program's
    // close removes them, so any other file at their names was put there by another hand.
    struct stat facts
    {};

    if (::stat(logOf(m_file).c_str(), &facts) == 0) {
        m_logDevice = static_cast<std::uint64_t>(facts.st_dev);
        m_logInode = static_cast<std::uint64_t>(facts.st_ino);
    }
    if (::stat((m_file.string() + "-shm").c_str(), &facts) == 0) {
        m_sharedDevice = static_cast<std::uint64_t>(facts.st_dev);
        m_sharedInode = static_cast<std::uint64_t>(facts.st_ino);
    }
    lookAfterOwnWrite();
}

std::optional<OpenedFile::CopyMarks> OpenedFile::copyMarksOf(const fs::path& file)
{
    // The shared memory's layout is SQLite's file format: two copies of its header (48 bytes
    // each; its commits at 8, the log's committed frames at 16, the log's salts at 32 and 36),
    // then the frames copied back at 96 and those a copy set out to copy back at 128, in the
    // machine's byte order but for the first salt. Its locks are SQLite's alone (see
    // FileLocks.h): reading it takes none.
    constexpr std::size_t header = 48;
    constexpr std::size_t commits = 8;
    constexpr std::size_t frames = 16;
    constexpr std::size_t salts = 32;
    constexpr std::size_t copied = 96;
    constexpr std::size_t attempted = 128;
    constexpr std::size_t length = 136;

    const int fd = ::open((file.string() + "-shm").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    std::array<unsigned char, length> bytes{};
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
    ::close(fd);
    // Two copies that differ were read while a writer changed them: nothing to judge by.
    if (got != static_cast<ssize_t>(length)
        || std::memcmp(bytes.data(), bytes.data() + header, header) != 0) {
        return std::nullopt;
    }
    const auto at = [&bytes](std::size_t offset) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    };
    const std::uint32_t firstSalt =
        (std::uint32_t{bytes[salts]} << 24) | (std::uint32_t{bytes[salts + 1]} << 16)
        | (std::uint32_t{bytes[salts + 2]} << 8) | std::uint32_t{bytes[salts + 3]};
    return CopyMarks{
        at(commits), at(frames), {firstSalt, at(salts + 4)}, at(copied), at(attempted)};
}

bool OpenedFile::mayHaveCopiedBack(const CopyMarks& before, const CopyMarks& now)
{
    // A copy under way, or one cut short that the next copy finishes.
    if (now.copied != now.attempted) {
        return true;
    }
    if (now.salts == before.salts) {
        return now.copied != before.copied || now.attempted != before.attempted;
    }
    // The log began anew, which SQLite does only once every frame was copied back. That wrote
    // nothing into the file when it began once, from a log already copied back whole, with no
    // copy since and no frame committed to the old log after `before`: no commit at all, or just
    // the one whose frames begin the new log.
    const bool beganOnceFromWhole = now.salts[0] == before.salts[0] + 1
                                    && before.copied == before.frames
                                    && before.attempted == before.copied;
    const std::uint32_t commits = now.commits - before.commits;
    const bool noneCommittedToTheOld = commits == 0 || (commits == 1 && now.frames > 0);
    return !(beganOnceFromWhole && now.copied == 0 && now.attempted == 0 && noneCommittedToTheOld);
}

namespace {

std::int64_t modifiedNs(const struct stat& facts)
{
    return static_cast<std::int64_t>(facts.st_mtim.tv_sec) * 1'000'000'000
           + static_cast<std::int64_t>(facts.st_mtim.tv_nsec);
}

// A library built to write through its memory map changes the file without a write the file's
// time shows at once: its files are not watched.
bool writesThroughMap()
{
    static const bool throughMap = sqlite3_compileoption_used("SQLITE_MMAP_READWRITE") != 0;
    return throughMap;
}

} // namespace

void OpenedFile::lookAfterOwnWrite() const noexcept
{
    if (!m_known || writesThroughMap()) {
        return;
    }
    // The marks before the file's time and size: every copy back after the look then shows.
    const auto marks = copyMarksOf(m_file);

    struct stat facts
    {};

    if (::stat(m_file.c_str(), &facts) == 0) {
        (void)writtenOverInPlace(facts, marks);
    }
}

bool OpenedFile::writtenOverInPlace(const struct stat& facts,
                                    const std::optional<CopyMarks>& marksBefore) const
{
    const std::lock_guard lock(m_writesMutex);
    if (m_writtenOver) {
        return true;
    }
    const WritesSeen now{modifiedNs(facts), static_cast<std::int64_t>(facts.st_size), {}};
    const auto take = [&] {
        if (marksBefore) {
            m_writesSeen = WritesSeen{now.modifiedNs, now.size, *marksBefore};
        } else {
            m_writesSeen.reset();
        }
    };
    if (!m_writesSeen
        || (now.modifiedNs == m_writesSeen->modifiedNs && now.size == m_writesSeen->size)) {
        take();
        return false;
    }
    // The file was written since the last look. SQLite does that only in a copy back from the
    // log, which moves the marks before its first write and leaves them apart (set out, not yet
    // copied) until its last: marks read after this look's time and size that show no copy since
    // those read before the last look's mean another program wrote the file.
    const auto marksAfter = copyMarksOf(m_file);
    if (!marksAfter) {
        take();
        return false;
    }
    if (!mayHaveCopiedBack(m_writesSeen->marks, *marksAfter) && !soundAsItLies()) {
        m_writtenOver = true;
        return true;
    }
    // Copied back by SQLite, or only its time moved (a touch): SQLite still finds the file sound
    // with this handle's log.
    take();
    return false;
}

bool OpenedFile::soundAsItLies() const
{
    if (m_judge) {
        return m_judge();
    }
    try {
        sqlite::Configuration configuration;
        configuration.readOnly = true;
        configuration.noCheckpointOnClose = true;
        configuration.busyTimeout = std::chrono::seconds(10);
        auto connection = sqlite::Connection::open(m_file, configuration);
        const bool sound = connection.fetchAll<std::string>("PRAGMA integrity_check")
                           == std::vector<std::string>{"ok"};
        connection.close();
        return sound;
    } catch (const DatabaseError& error) {
        // Unreadable now says nothing; damage says the bytes are not what the handle wrote.
        return error.code() != SQLITE_CORRUPT && error.code() != SQLITE_NOTADB;
    } catch (...) {
        return true;
    }
}

bool OpenedFile::companionsReplaced() const
{
    const auto differs = [](const fs::path& path, std::uint64_t device, std::uint64_t inode) {
        if (inode == 0) {
            return false;
        }
        struct stat facts
        {};

        if (::stat(path.c_str(), &facts) != 0) {
            return errno == ENOENT;
        }
        return static_cast<std::uint64_t>(facts.st_dev) != device
               || static_cast<std::uint64_t>(facts.st_ino) != inode;
    };
    return differs(logOf(m_file), m_logDevice, m_logInode)
           || differs(m_file.string() + "-shm", m_sharedDevice, m_sharedInode);
}

bool OpenedFile::logIsTheOneOpened() const
{
    struct stat facts
    {};

    return m_logInode != 0 && ::stat(logOf(m_file).c_str(), &facts) == 0
           && static_cast<std::uint64_t>(facts.st_dev) == m_logDevice
           && static_cast<std::uint64_t>(facts.st_ino) == m_logInode;
}

bool OpenedFile::viewIsStale() const
{
    if (!m_known) {
        return false;
    }
    if (m_stale || replaced() || companionsReplaced()) {
        return true;
    }
    lookAfterOwnWrite();
    const std::lock_guard lock(m_writesMutex);
    return m_writtenOver;
}

void OpenedFile::markStale() const noexcept
{
    m_stale = true;
}

bool OpenedFile::setLogAsideOnClose() const
{
    if (replaced() || !logIsTheOneOpened()) {
        return false;
    }
    const std::lock_guard lock(m_writesMutex);
    return m_writtenOver;
}

bool OpenedFile::keepLogOnClose() const
{
    if (m_known && companionsReplaced()) {
        return true;
    }
    if (!replaced()) {
        // One more look, as a program may end before it looked again: the log's pages belong to
        // the file as it was, never to what another program wrote over it.
        lookAfterOwnWrite();
        const std::lock_guard lock(m_writesMutex);
        return m_writtenOver;
    }

    struct stat facts
    {};

    return m_logInode == 0 || ::stat(logOf(m_file).c_str(), &facts) != 0
           || static_cast<std::uint64_t>(facts.st_dev) != m_logDevice
           || static_cast<std::uint64_t>(facts.st_ino) != m_logInode;
}

bool OpenedFile::replaced() const
{
    if (!m_known) {
        return false;
    }

    struct stat facts
    {};

    if (::stat(m_file.c_str(), &facts) != 0) {
        return errno == ENOENT || errno == ENOTDIR;
    }
    return static_cast<std::uint64_t>(facts.st_dev) != m_device
           || static_cast<std::uint64_t>(facts.st_ino) != m_inode;
}

void OpenedFile::refuseUnlessInPlace() const
{
    if (!m_known) {
        return;
    }
    // The marks before the file's time and size: every copy back after the look then shows.
    const auto marks = writesThroughMap() ? std::nullopt : copyMarksOf(m_file);

    struct stat facts
    {};

    if (::stat(m_file.c_str(), &facts) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            throw StoreError(StoreError::DatabaseReplacedWhileOpen{});
        }
        return;
    }
    if (static_cast<std::uint64_t>(facts.st_dev) != m_device
        || static_cast<std::uint64_t>(facts.st_ino) != m_inode) {
        throw StoreError(StoreError::DatabaseReplacedWhileOpen{});
    }
    if (facts.st_nlink > 1) {
        throw StoreError(StoreError::DatabaseHasSeveralNames{});
    }
    if (m_stale || companionsReplaced()) {
        throw StoreError(StoreError::DatabaseReplacedWhileOpen{});
    }
    if (!writesThroughMap() && writtenOverInPlace(facts, marks)) {
        throw StoreError(StoreError::DatabaseReplacedWhileOpen{});
    }
}

} // namespace varnolt::companyfile

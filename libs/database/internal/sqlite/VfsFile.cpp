/*
 * Opens, reads and locks a database file through SQLite's file layer (its VFS) without a
 * connection. VfsFile::open builds a Handle that owns the open file, and the other methods call
 * that file's own method table. Locking climbs SQLite's lock levels, and isInUse uses it as a
 * probe that keeps nothing. The two free functions at the end read a whole file into memory or
 * copy it to a new one; they take no lock.
 */
#include "database/internal/sqlite/VfsFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <sqlite3.h>

#include "database/DatabaseError.h"
#include "database/internal/sqlite/FileLocks.h"
#include "platform/FileDescriptor.h"
#include <fcntl.h>
#include <unistd.h>

namespace varnolt::sqlite {

namespace fs = std::filesystem;

// Owns the memory and the open file together. The destructor's body runs before the members go, so
// the name is still there when xClose is called.
struct VfsFile::Handle
{
    sqlite3_vfs* vfs = nullptr;
    // The VFS keeps the name it was opened with until the file is closed. Followed by the empty
    // parameter list SQLite's own names carry, so that a VFS that looks for parameters finds none.
    std::string name;
    sqlite3_file* file = nullptr;

    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    ~Handle()
    {
        // A null pMethods means that the file was never opened: there is nothing to close, only
        // memory to free.
        if (file != nullptr && file->pMethods != nullptr) {
            file->pMethods->xClose(file);
        }
        sqlite3_free(file);
    }
};

VfsFile::VfsFile(std::unique_ptr<Handle> handle)
    : m_handle(std::move(handle))
{}

// Defaulted here because destroying the pointer needs the complete Handle. A moved-from VfsFile
// has no handle, and its other methods must not be called.
VfsFile::VfsFile(VfsFile&& other) noexcept = default;
VfsFile& VfsFile::operator=(VfsFile&& other) noexcept = default;
VfsFile::~VfsFile() = default;

VfsFile VfsFile::open(const fs::path& file, bool forLocking)
{
    auto handle = std::make_unique<Handle>();
    handle->vfs = useDescriptionLocks();
    if (handle->vfs == nullptr) {
        throw DatabaseError(SQLITE_ERROR, "no SQLite file layer");
    }
    handle->name = fs::absolute(file).string();
    handle->name.append(4, '\0');
    // The VFS states how much room its own file structure needs. The lower bound leaves room for
    // the base structure, whose pMethods is written below.
    handle->file = static_cast<sqlite3_file*>(sqlite3_malloc64(
        static_cast<sqlite3_uint64>(std::max(handle->vfs->szOsFile, int{sizeof(sqlite3_file)}))));
    if (handle->file == nullptr) {
        throw DatabaseError(SQLITE_NOMEM, "out of memory");
    }
    // The memory comes uninitialised, and the Handle's destructor reads this pointer.
    handle->file->pMethods = nullptr;
    // An exclusive lock on a file needs a descriptor open for writing, hence read-write for
    // locking. Without a create flag, a missing file is an error.
    const int flags =
        SQLITE_OPEN_MAIN_DB | (forLocking ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    int opened = 0;
    const int result =
        handle->vfs->xOpen(handle->vfs, handle->name.c_str(), handle->file, flags, &opened);
    if (result != SQLITE_OK) {
        handle->file->pMethods = nullptr;
        throw DatabaseError(result, "the file cannot be opened: " + file.string());
    }
    return VfsFile(std::move(handle));
}

std::int64_t VfsFile::size() const
{
    sqlite3_int64 size = 0;
    const int result = m_handle->file->pMethods->xFileSize(m_handle->file, &size);
    if (result != SQLITE_OK) {
        throw DatabaseError(result, "the size of the file cannot be read");
    }
    return size;
}

std::size_t VfsFile::read(void* into, std::size_t count, std::int64_t offset) const
{
    // The request is cut to what the file holds, since SQLite treats a short read as an error.
    // With 100 bytes, a read of 50 at offset 90 returns 10, and one at offset 120 returns 0.
    const std::int64_t available = std::max<std::int64_t>(size() - offset, 0);
    const auto length = static_cast<std::size_t>(
        std::min<std::int64_t>(available, static_cast<std::int64_t>(count)));
    if (length == 0) {
        return 0;
    }
    const int result =
        m_handle->file->pMethods->xRead(m_handle->file, into, static_cast<int>(length), offset);
    if (result != SQLITE_OK) {
        throw DatabaseError(result, "the file cannot be read");
    }
    return length;
}

// On true the lock is held until unlock is called; on false or an exception nothing is held.
bool VfsFile::lockExclusively()
{
    const sqlite3_io_methods& methods = *m_handle->file->pMethods;
    // A connection keeps its shared lock for as long as it is open; another look at the file
    // holds one for an instant. Tried again a few times, a little longer apart each time.
    std::chrono::microseconds pause(500);
    for (int attempt = 0; attempt < 6; ++attempt) {
        bool busy = false;
        // The levels are climbed in SQLite's order: a shared lock must be held before a reserved
        // one can be asked for.
        for (const int level : {SQLITE_LOCK_SHARED, SQLITE_LOCK_RESERVED, SQLITE_LOCK_EXCLUSIVE}) {
            const int result = methods.xLock(m_handle->file, level);
            if (result == SQLITE_BUSY) {
                busy = true;
                break;
            }
            if (result != SQLITE_OK) {
                methods.xUnlock(m_handle->file, SQLITE_LOCK_NONE);
                throw DatabaseError(result, "the database's lock cannot be tried");
            }
        }
        if (!busy) {
            return true;
        }
        // A failed climb may already hold a lower level. Dropping it before the pause keeps two
        // processes that both try from blocking each other.
        methods.xUnlock(m_handle->file, SQLITE_LOCK_NONE);
        std::this_thread::sleep_for(pause);
        // The pauses run from 500 microseconds to 16 milliseconds, the last one after the final
        // attempt, so a file that stays busy costs about 31.5 milliseconds.
        pause *= 2;
    }
    return false;
}

void VfsFile::unlock() noexcept
{
    (void)m_handle->file->pMethods->xUnlock(m_handle->file, SQLITE_LOCK_NONE);
}

bool VfsFile::isInUse()
{
    // Looks of this process at one another's files take turns: none is taken for a connection.
    static std::mutex looks;
    const std::lock_guard turn(looks);
    // The unlock below serves both outcomes: after a failed try it merely asks for no lock once
    // more.
    const bool free = lockExclusively();
    unlock();
    return !free;
}

std::string readThroughVfs(const fs::path& file)
{
    const VfsFile source = VfsFile::open(file);
    std::string bytes(static_cast<std::size_t>(source.size()), '\0');
    // Cuts the string if the file became shorter after it was measured; bytes added since then are
    // left out.
    bytes.resize(source.read(bytes.data(), bytes.size(), 0));
    return bytes;
}

void copyThroughVfs(const fs::path& from, const fs::path& to)
{
    const VfsFile source = VfsFile::open(from);
    // The copy is a private file of ours, never one SQLite has open: a plain descriptor is safe.
    UniqueFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // O_EXCL makes an existing target an error, so a copy never overwrites a file. Mode 0600
    // leaves it to its owner alone.
    if (!target) {
        throw std::system_error(errno, std::generic_category(), "open " + to.string());
    }
    // Copies in pieces of 1 MiB: a file of 2.5 MiB takes three reads with data, and a fourth that
    // returns 0 ends the loop.
    std::string buffer(std::size_t{1} << 20, '\0');
    for (std::int64_t offset = 0;;) {
        const std::size_t count = source.read(buffer.data(), buffer.size(), offset);
        if (count == 0) {
            break;
        }
        // One write may take only part of the piece, so the rest is offered again. After an
        // interrupting signal the same bytes are retried.
        for (std::size_t written = 0; written < count;) {
            const ssize_t done = ::write(target.get(), buffer.data() + written, count - written);
            if (done < 0 && errno == EINTR) {
                continue;
            }
            if (done < 0) {
                throw std::system_error(errno, std::generic_category(), "write " + to.string());
            }
            written += static_cast<std::size_t>(done);
        }
        offset += static_cast<std::int64_t>(count);
    }
}

} // namespace varnolt::sqlite

#include "database/internal/sqlite/FileLocks.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "database/DatabaseError.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt::sqlite {

namespace {

using OpenCall = int (*)(const char*, int, int);
using CloseCall = int (*)(int);
using FcntlCall = int (*)(int, int, ...);

struct LockedIdentity
{
    dev_t device = 0;
    ino_t inode = 0;

    friend auto operator<=>(const LockedIdentity&, const LockedIdentity&) = default;
};

// One per file that SQLite has open in this process: how many of its descriptors are open, and
// the descriptor whose description holds the process's locks on the file (-1 until the first lock).
struct LockedFile
{
    int openDescriptors = 0;
    int lockHolder = -1;
};

struct LockRegistry
{
    std::mutex mutex;
    std::map<int, LockedIdentity> descriptors; // SQLite's open descriptors of regular files
    std::map<LockedIdentity, LockedFile> files;
    // SQLite's own calls, which ours pass on to; never one of ours.
    std::atomic<OpenCall> open = nullptr;
    std::atomic<CloseCall> close = nullptr;
    std::atomic<FcntlCall> fcntl = nullptr;
    // Held while the calls are looked at or changed.
    std::mutex installing;
    // The file layer adjusted; null until an install succeeded.
    std::atomic<sqlite3_vfs*> adjusted = nullptr;
};

LockRegistry& lockRegistry()
{
    static LockRegistry* const instance =
        new LockRegistry; // never destroyed: SQLite may close files late
    return *instance;
}

int openedBySqlite(const char* path, int flags, int mode)
{
    LockRegistry& files = lockRegistry();
    const OpenCall open = files.open;
    if (open == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int fd = open(path, flags, mode);

    struct stat status
    {};

    if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const LockedIdentity identity{status.st_dev, status.st_ino};
        const std::lock_guard lock(files.mutex);
        files.descriptors[fd] = identity;
        ++files.files[identity].openDescriptors;
    }
    return fd;
}

int closedBySqlite(int fd)
{
    LockRegistry& files = lockRegistry();
    const CloseCall close = files.close;
    if (close == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    int lockHolder = -1;
    {
        const std::lock_guard lock(files.mutex);
        const auto found = files.descriptors.find(fd);
        if (found != files.descriptors.end()) {
            const auto file = files.files.find(found->second);
            if (file != files.files.end() && --file->second.openDescriptors <= 0) {
                // SQLite closes its last descriptor of a file only once it holds no lock on it.
                lockHolder = file->second.lockHolder;
                files.files.erase(file);
            }
            files.descriptors.erase(found);
        }
    }
    if (lockHolder >= 0) {
        ::close(lockHolder);
    }
    return close(fd);
}

constexpr int firstFreeDescriptor = 3;

// The descriptor that holds this process's locks on the file `fd` names, made on first use:
// opened anew for reading and writing where the file allows it, since a write lock needs a
// description open for writing, else a duplicate of `fd`. -1 with errno set when there is none: a
// file SQLite did not open through this layer, or no descriptor can be made now (tried again at
// the next lock).
int lockHolderFor(LockRegistry& files, int fd)
{
    const std::lock_guard lock(files.mutex);
    const auto found = files.descriptors.find(fd);
    if (found == files.descriptors.end()) {
        errno = EBADF;
        return -1;
    }
    LockedFile& file = files.files[found->second];
    if (file.lockHolder < 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const OpenCall open = files.open;
        int holder = open != nullptr ? open(self.c_str(), O_RDWR | O_CLOEXEC, 0) : -1;

        struct stat status
        {};

        if (holder >= 0
            && (::fstat(holder, &status) != 0 || status.st_dev != found->second.device
                || status.st_ino != found->second.inode)) {
            ::close(holder);
            holder = -1;
        }
        // Never 0, 1 or 2 (SQLite's own opens refuse them too): where the standard streams are
        // closed, a write to one of them would land in the books.
        if (holder >= 0 && holder < firstFreeDescriptor) {
            const int raised = ::fcntl(holder, F_DUPFD_CLOEXEC, firstFreeDescriptor);
            ::close(holder);
            holder = raised;
        }
        if (holder < 0) {
            holder = ::fcntl(fd, F_DUPFD_CLOEXEC, firstFreeDescriptor);
        }
        if (holder < 0) {
            return -1;
        }
        file.lockHolder = holder;
    }
    return file.lockHolder;
}

int descriptionLockCommand(int command)
{
    switch (command) {
    case F_SETLK:
        return F_OFD_SETLK;
    case F_SETLKW:
        return F_OFD_SETLKW;
    case F_GETLK:
        return F_OFD_GETLK;
    default:
        return 0;
    }
}

// SQLite takes these for "another program holds the lock" and waits; a lock that cannot be taken
// at all must read as the failure it is.
bool readsAsBusy(int error)
{
    return error == EACCES || error == EAGAIN || error == ETIMEDOUT || error == EBUSY
           || error == EINTR || error == ENOLCK;
}

int fcntlBySqlite(int fd, int command, ...)
{
    std::va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);

    LockRegistry& files = lockRegistry();
    const FcntlCall fcntl = files.fcntl;
    if (fcntl == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int lockCommand = descriptionLockCommand(command);
    if (lockCommand == 0) {
        return fcntl(fd, command, argument);
    }
    // A description lock names no process: its pid must be 0 going in.
    auto* request = static_cast<struct flock*>(argument);
    struct flock copy = *request;
    copy.l_pid = 0;
    const int holder = lockHolderFor(files, fd);
    if (holder < 0) {
        const int reason = errno;
        if (command == F_GETLK) {
            // Only a question: asked on SQLite's own description, which holds no lock of ours.
            const int result = fcntl(fd, F_OFD_GETLK, &copy);
            if (result == 0) {
                *request = copy;
            }
            return result;
        }
        if (request->l_type == F_UNLCK) {
            // Without a holder no lock of ours was ever taken on the file.
            return 0;
        }
        // Never the old way on SQLite's descriptor, which any close in the process would undo.
        errno = reason != 0 && !readsAsBusy(reason) ? reason : EIO;
        return -1;
    }
    const int result = fcntl(holder, lockCommand, &copy);
    if (result == 0 && command == F_GETLK) {
        *request = copy;
    }
    return result;
}

[[noreturn]] void cannotAdjust(const char* why)
{
    throw DatabaseError(SQLITE_ERROR,
                        std::string("SQLite's file layer cannot be adjusted: ") + why);
}

// Puts this layer's calls into SQLite's unix file layer, and only those that are not there yet.
// What SQLite had before is kept as its own call, unless it is one of ours already (then SQLite's
// default is fetched); on a failure SQLite's own calls are put back, all three.
sqlite3_vfs* installDescriptionLocks(LockRegistry& files)
{
    sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    if (vfs == nullptr || vfs->iVersion < 3 || vfs->xSetSystemCall == nullptr
        || vfs->xGetSystemCall == nullptr) {
        cannotAdjust("no unix layer with replaceable calls");
    }
    const auto current = [vfs](const char* name) {
        return vfs->xGetSystemCall(vfs, name);
    };
    const auto asCall = [](auto call) {
        return reinterpret_cast<sqlite3_syscall_ptr>(call);
    };

    struct Entry
    {
        const char* name = nullptr;
        sqlite3_syscall_ptr ours = nullptr;
        sqlite3_syscall_ptr own = nullptr;
    };

    // The open and close calls go first: a lock is only ever taken on a descriptor they counted.
    Entry entries[] = {
        {"open", asCall(&openedBySqlite), asCall(files.open.load())},
        {"close", asCall(&closedBySqlite), asCall(files.close.load())},
        {"fcntl", asCall(&fcntlBySqlite), asCall(files.fcntl.load())},
    };
    // SQLite's own calls back in place, whatever an install that failed part-way had changed.
    const auto putBack = [&] {
        for (const Entry& entry : entries) {
            vfs->xSetSystemCall(vfs, entry.name, entry.own == entry.ours ? nullptr : entry.own);
        }
    };
    bool complete = true;
    try {
        for (Entry& entry : entries) {
            const sqlite3_syscall_ptr now = current(entry.name);
            if (now != entry.ours) {
                entry.own = now;
                complete = false;
            } else if (entry.own == nullptr || entry.own == entry.ours) {
                // Ours without SQLite's own known: SQLite's default is its own.
                complete = false;
                if (vfs->xSetSystemCall(vfs, entry.name, nullptr) != SQLITE_OK) {
                    cannotAdjust(entry.name);
                }
                entry.own = current(entry.name);
            }
            if (entry.own == nullptr || entry.own == entry.ours) {
                cannotAdjust(entry.name);
            }
        }
        if (complete) {
            return vfs;
        }
        files.open = reinterpret_cast<OpenCall>(entries[0].own);
        files.close = reinterpret_cast<CloseCall>(entries[1].own);
        files.fcntl = reinterpret_cast<FcntlCall>(entries[2].own);
        for (const Entry& entry : entries) {
            if (current(entry.name) != entry.ours
                && vfs->xSetSystemCall(vfs, entry.name, entry.ours) != SQLITE_OK) {
                cannotAdjust(entry.name);
            }
        }
    } catch (...) {
        putBack();
        throw;
    }
    return vfs;
}

// Before main: before any code of the process, a test's raw SQLite handle included, opens a file.
// Should it fail here, the first connection tries again and reports why.
bool installAtStart() noexcept
{
    try {
        useDescriptionLocks();
        return true;
    } catch (...) {
        return false;
    }
}

[[maybe_unused]] const bool installedAtStart = installAtStart();

} // namespace

sqlite3_vfs* useDescriptionLocks()
{
    LockRegistry& files = lockRegistry();
    const std::lock_guard lock(files.installing);
    sqlite3_vfs* adjusted = installDescriptionLocks(files);
    // A connection opened without naming a layer gets the default one.
    if (sqlite3_vfs_find(nullptr) != adjusted) {
        cannotAdjust("the default file layer is another one");
    }
    files.adjusted = adjusted;
    return adjusted;
}

void requireDescriptionLocks(sqlite3* db)
{
    sqlite3_vfs* used = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &used) != SQLITE_OK
        || used == nullptr || used != lockRegistry().adjusted.load()) {
        cannotAdjust("the connection uses another file layer");
    }
}

} // namespace varnolt::sqlite

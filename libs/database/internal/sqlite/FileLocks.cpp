#include "database/internal/sqlite/FileLocks.h"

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
    OpenCall open = nullptr;
    CloseCall close = nullptr;
    FcntlCall fcntl = nullptr;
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
    if (files.open == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int fd = files.open(path, flags, mode);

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
    if (files.close == nullptr) {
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
    return files.close(fd);
}

// The descriptor that holds this process's locks on the file `fd` names, made on first use:
// opened anew for reading and writing where the file allows it, since a write lock needs a
// description open for writing, else a duplicate of `fd`. -1 for a file SQLite did not open.
int lockHolderFor(LockRegistry& files, int fd)
{
    const std::lock_guard lock(files.mutex);
    const auto found = files.descriptors.find(fd);
    if (found == files.descriptors.end()) {
        return -1;
    }
    LockedFile& file = files.files[found->second];
    if (file.lockHolder < 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        int holder = files.open != nullptr ? files.open(self.c_str(), O_RDWR | O_CLOEXEC, 0) : -1;

        struct stat status
        {};

        if (holder >= 0
            && (::fstat(holder, &status) != 0 || status.st_dev != found->second.device
                || status.st_ino != found->second.inode)) {
            ::close(holder);
            holder = -1;
        }
        if (holder < 0) {
            holder = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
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

int fcntlBySqlite(int fd, int command, ...)
{
    std::va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);

    LockRegistry& files = lockRegistry();
    const int lockCommand = descriptionLockCommand(command);
    if (files.fcntl == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int holder = lockCommand != 0 ? lockHolderFor(files, fd) : -1;
    if (holder < 0) {
        return files.fcntl(fd, command, argument);
    }
    // A description lock names no process: its pid must be 0 going in.
    auto* request = static_cast<struct flock*>(argument);
    struct flock copy = *request;
    copy.l_pid = 0;
    const int result = files.fcntl(holder, lockCommand, &copy);
    if (result == 0 && command == F_GETLK) {
        *request = copy;
    }
    return result;
}

void installDescriptionLocks()
{
    sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    if (vfs == nullptr || vfs->iVersion < 3 || vfs->xSetSystemCall == nullptr) {
        throw DatabaseError(SQLITE_ERROR, "SQLite's unix file layer cannot be adjusted");
    }
    LockRegistry& files = lockRegistry();
    files.open = reinterpret_cast<OpenCall>(vfs->xGetSystemCall(vfs, "open"));
    files.close = reinterpret_cast<CloseCall>(vfs->xGetSystemCall(vfs, "close"));
    files.fcntl = reinterpret_cast<FcntlCall>(vfs->xGetSystemCall(vfs, "fcntl"));
    if (files.open == nullptr || files.close == nullptr || files.fcntl == nullptr) {
        throw DatabaseError(SQLITE_ERROR, "SQLite's unix file layer cannot be adjusted");
    }
    const auto set = [vfs](const char* name, sqlite3_syscall_ptr call) {
        if (vfs->xSetSystemCall(vfs, name, call) != SQLITE_OK) {
            throw DatabaseError(SQLITE_ERROR, "SQLite's unix file layer cannot be adjusted");
        }
    };
    // The open and close calls go first: a lock is only ever taken on a descriptor they counted.
    set("open", reinterpret_cast<sqlite3_syscall_ptr>(&openedBySqlite));
    set("close", reinterpret_cast<sqlite3_syscall_ptr>(&closedBySqlite));
    set("fcntl", reinterpret_cast<sqlite3_syscall_ptr>(&fcntlBySqlite));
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

void useDescriptionLocks()
{
    static std::once_flag once;
    std::call_once(once, installDescriptionLocks);
}

} // namespace varnolt::sqlite

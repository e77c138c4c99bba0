#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

struct sqlite3_file;
struct sqlite3_vfs;

namespace varnolt::sqlite {

// A file read through SQLite's own file layer (the default VFS) instead of a descriptor of ours.
// The locks SQLite takes live on a description of their own (FileLocks.h), so no close can drop
// them; reading a database this way keeps every descriptor of it in SQLite's own records as well,
// a second line should a library ever take the process's POSIX locks. Movable, not copyable;
// closed when it goes. Errors throw DatabaseError.
class VfsFile
{
public:
    // Opens an existing file for reading; `forLocking` opens it for reading and writing, which
    // lock probes need (nothing is ever written through it).
    static VfsFile open(const std::filesystem::path& file, bool forLocking = false);

    VfsFile(VfsFile&& other) noexcept;
    VfsFile& operator=(VfsFile&& other) noexcept;
    VfsFile(const VfsFile&) = delete;
    VfsFile& operator=(const VfsFile&) = delete;
    ~VfsFile();

    [[nodiscard]] std::int64_t size() const;
    // Reads up to `count` bytes from `offset`; returns how many there were (fewer at the end).
    std::size_t read(void* into, std::size_t count, std::int64_t offset) const;

    // Whether any connection, of another process or of this one, has the database open (SQLite
    // keeps a shared lock on it meanwhile): tried by taking SQLite's exclusive lock for an
    // instant, which is refused while anyone holds a lock. A lock another look holds for an
    // instant is waited out (a few tries, milliseconds apart), so it is never taken for a
    // connection. Only for a file opened forLocking.
    [[nodiscard]] bool isInUse();

    // Takes SQLite's exclusive lock on the database and keeps it, as a connection's last close
    // does before it folds the log in: no connection of any program can open the file until
    // unlock() (theirs wait, as for any lock). False, holding nothing, while a connection has it
    // open; a momentary lock is waited out as isInUse() does. Only for a file opened forLocking.
    [[nodiscard]] bool lockExclusively();
    void unlock() noexcept;

private:
    struct Handle;
    explicit VfsFile(std::unique_ptr<Handle> handle);

    std::unique_ptr<Handle> m_handle;
};

// The whole file, read through the VFS.
std::string readThroughVfs(const std::filesystem::path& file);

// Copies `from` into a new file `to` (which must not exist), reading through the VFS.
void copyThroughVfs(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace varnolt::sqlite

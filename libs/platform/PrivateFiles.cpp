/*
 * Creates folders and files for one user and sets their modes through an open descriptor, so the
 * change lands on the object opened even if the path is swapped meanwhile.
 * createPrivateDirectories() climbs to the nearest existing folder and then creates downwards; its
 * throwing form only wraps the other. openPrivateFolder() is stricter: it also checks the owner of
 * an existing folder and hands the checked descriptor to the caller. Errors come from errno, so
 * they must be taken before another call can overwrite it.
 */
#include "platform/PrivateFiles.h"

#include <cerrno>
#include <new>
#include <vector>

#include "platform/PlatformError.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt {

namespace fs = std::filesystem;

namespace {

std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

fs::filesystem_error folderError(const char* what, const fs::path& folder)
{
    return fs::filesystem_error(what, folder, lastError());
}

} // namespace

bool createPrivateDirectories(const fs::path& folder, std::error_code& error) noexcept
{
    error.clear();
    try {
        // "a/b/" names the folder "a/b".
        const fs::path target =
            folder.has_filename() || !folder.has_parent_path() ? folder : folder.parent_path();
        std::vector<fs::path> missing;
        // Collects the missing folders deepest first: for "/a/b/c" with only "/a" present, the
        // list is "/a/b/c", "/a/b". A relative path ends when its parent becomes empty.
        for (fs::path current = target; !current.empty();) {
            std::error_code statusError;
            const auto status = fs::status(current, statusError);
            // status() follows links, so a link to a folder counts as an existing folder here.
            if (fs::is_directory(status)) {
                break;
            }
            if (status.type() != fs::file_type::not_found) {
                error =
                    statusError ? statusError : std::make_error_code(std::errc::not_a_directory);
                return false;
            }
            missing.push_back(current);
            fs::path parent = current.parent_path();
            // The root is its own parent; without this the loop would never end.
            if (parent == current) {
                break;
            }
            current = std::move(parent);
        }
        // Backwards through the list, so each parent exists before its child is made.
        for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
            if (::mkdir(made->c_str(), 0700) != 0) {
                // Kept now because is_directory() below may change errno.
                const std::error_code mkdirError = lastError();
                std::error_code ignored;
                // Another process may have made it meanwhile; then it is theirs to have set up.
                if (mkdirError == std::errc::file_exists && fs::is_directory(*made, ignored)) {
                    continue;
                }
                error = mkdirError;
                return false;
            }
            // mkdir's mode passes through the umask; set the mode itself.
            UniqueFd fd(::open(made->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd || ::fchmod(fd.get(), 0700) != 0) {
                error = lastError();
                return false;
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        error = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
}

void createPrivateDirectories(const fs::path& folder)
{
    std::error_code error;
    if (!createPrivateDirectories(folder, error)) {
        throw fs::filesystem_error("cannot create the folder", folder, error);
    }
}

bool createPrivateFile(const fs::path& file, std::error_code& error) noexcept
{
    error.clear();
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        // False with a clear error tells the caller that something was already at the path; other
        // failures fill it in.
        if (errno != EEXIST) {
            error = lastError();
        }
        return false;
    }
    if (::fchmod(fd.get(), 0600) != 0) {
        // Taken before unlink(), which may set errno itself.
        error = lastError();
        ::unlink(file.c_str());
        return false;
    }
    return true;
}

// Anyone who can write in such a folder can plant links where we write, so it must be a real
// folder of ours, closed to others.
UniqueFd openPrivateFolder(const fs::path& folder)
{
    // Only the last folder is made; a missing parent is an error. EEXIST says merely that
    // something is there, and the open below decides whether it is a folder.
    bool created = ::mkdir(folder.c_str(), 0700) == 0;
    if (!created && errno != EEXIST) {
        throw folderError("cannot create the private folder", folder);
    }
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP || errno == ENOTDIR) {
            throw PlatformError(PlatformError::UnsafeFolder{folder.string()});
        }
        throw folderError("cannot open the private folder", folder);
    }

    struct stat status
    {};

    if (::fstat(fd.get(), &status) != 0) {
        throw folderError("cannot read the private folder", folder);
    }
    // The owner is checked before any mode is changed. Afterwards an existing 0755 is set to 0700
    // because 055 remains under the mask, while an existing 0500 stays as it is.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        throw PlatformError(PlatformError::UnsafeFolder{folder.string()});
    }
    // A new folder gets exactly 0700 whatever the umask; an old one loses what others had.
    if ((created ? (status.st_mode & 0777) != 0700 : (status.st_mode & 077) != 0)
        && ::fchmod(fd.get(), 0700) != 0) {
        throw folderError("cannot make the private folder private", folder);
    }
    return fd;
}

} // namespace varnolt

/*
 * Resolves the links in a path and asks the ownfiles checks whether it is one of the books' own
 * files or folders.
 */
#include "database/SaveTarget.h"

#include <system_error>

#include "database/internal/OwnFiles.h"
#include <sys/stat.h>

namespace varnolt {

namespace fs = std::filesystem;

bool isCompanyFile(const fs::path& path)
{
    std::error_code ignored;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(path, ignored), ignored);

    struct stat status
    {};

    // With no file to stat, only the resolved name is left to judge by.
    if (::stat(path.c_str(), &status) != 0) {
        return ownfiles::isCompanionOfACompany(resolved);
    }
    return ownfiles::isOwnFile(status, resolved);
}

bool isCompanyFolder(const fs::path& folder)
{
    std::error_code ignored;
    return ownfiles::isOwnFolder(fs::weakly_canonical(fs::absolute(folder, ignored), ignored));
}

} // namespace varnolt

/*
 * Opens the given path as a stream and its folder as a directory, then a database, and reads the
 * path's bytes through readCallerFile.
 */
#include "database/CallerFile.h"

void import(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    std::ifstream in(path);
    // Once it read with ::open(path.c_str(), O_RDONLY).
    UniqueFd synced(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    AppDatabase database = library.open(id);
    std::string bytes = readCallerFile(path);
}

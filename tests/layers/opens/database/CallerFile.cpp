/*
 * Opens the path with O_PATH, which locates a file without reading it.
 */
#include "database/CallerFile.h"

std::string readCallerFile(const std::filesystem::path& path)
{
    UniqueFd located(::open(path.c_str(), O_PATH | O_CLOEXEC));
}

/*
 * Resolves the running executable through the kernel's link, then drops the file name.
 */
#include "platform/SystemPaths.h"

namespace varnolt::SystemPaths {

std::filesystem::path executablePath()
{
    return std::filesystem::read_symlink("/proc/self/exe");
}

std::filesystem::path executableFolder()
{
    return executablePath().parent_path();
}

} // namespace varnolt::SystemPaths

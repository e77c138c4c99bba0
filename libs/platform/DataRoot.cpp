/*
 * Works out folder paths from the environment without touching the disk. Each lookup tries its own
 * variable first and falls back to a conventional location. The data and configuration folders
 * fall back to the home folder, the runtime folder to the temporary one.
 */
#include "platform/DataRoot.h"

#include <string>

#include "platform/AppInfo.h"
#include "platform/PlatformError.h"
#include <unistd.h>

namespace varnolt::DataRoot {
namespace {

// Reached only after the more specific variable gave nothing, so a missing HOME does no harm while
// the XDG folders are set.
std::filesystem::path homeDirectory(const Environment& environment)
{
    if (auto home = environment.absolutePath("HOME"))
        return *home;
    throw PlatformError(PlatformError::NoHomeFolder{});
}

} // namespace

std::string_view dataFolderName()
{
    return AppInfo::dataFolderName();
}

std::filesystem::path directory(const Environment& environment)
{
    // An empty value counts as unset. A relative one is made absolute: "books" with the working
    // directory /srv gives /srv/books.
    if (auto overridden = environment.value(dataDirectoryVariable);
        overridden && !overridden->empty())
        return std::filesystem::absolute(std::filesystem::path(*overridden));
    return userDataDirectory(environment) / dataFolderName();
}

std::filesystem::path userDataDirectory(const Environment& environment)
{
    if (auto xdg = environment.absolutePath("XDG_DATA_HOME"))
        return *xdg;
    return homeDirectory(environment) / ".local" / "share";
}

std::filesystem::path configDirectory(const Environment& environment)
{
    if (auto xdg = environment.absolutePath("XDG_CONFIG_HOME"))
        return *xdg;
    return homeDirectory(environment) / ".config";
}

std::filesystem::path temporaryDirectory(const Environment& environment)
{
    if (auto tmp = environment.absolutePath("TMPDIR"))
        return *tmp;
    // Needs no home folder, so neither this nor runtimeDirectory() can fail for the lack of one.
    return "/tmp";
}

std::filesystem::path runtimeDirectory(const Environment& environment)
{
    if (auto runtime = environment.absolutePath("XDG_RUNTIME_DIR"))
        return std::filesystem::path(*runtime) / "varnolt";
    // The temporary folder is shared by every user: name the folder per user so that each gets
    // their own, private one.
    return temporaryDirectory(environment) / ("varnolt-" + std::to_string(::geteuid()));
}

} // namespace varnolt::DataRoot

/*
 * Finds a well-known folder from the user's configuration, with a fallback under the home folder.
 * The three named functions only supply a key and a fallback to folder(), which gets the raw text
 * from fileValue() and decides what it means. Home and configured path both pass through
 * withoutTrailingSlash(), since the comparison that detects a switched-off folder needs them in
 * one form.
 */
#include "platform/UserDirs.h"

#include <fstream>
#include <string>

#include "platform/DataRoot.h"
#include "platform/PlatformError.h"

namespace varnolt::UserDirs {

namespace {

// The quoted value of `XDG_<key>_DIR=` in the file, with \" \\ \$ \` unescaped as the shell would;
// absent when the file or the line is not there. The last such line wins.
std::optional<std::string> fileValue(const std::filesystem::path& file, std::string_view key)
{
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    std::string prefix = "XDG_" + std::string(key) + "_DIR=\"";
    std::optional<std::string> found;
    std::string line;
    while (std::getline(in, line)) {
        // Leading blanks are allowed, but a line starting with "#" fails the prefix test and is
        // skipped.
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0)
            continue;
        std::string value;
        bool closed = false;
        for (std::size_t i = start + prefix.size(); i < line.size(); ++i) {
            char c = line[i];
            if (c == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (c == '"') {
                // A value without its closing quote is dropped, and an earlier complete one stays
                // in force.
                closed = true;
                break;
            } else {
                value += c;
            }
        }
        if (closed)
            found = std::move(value);
    }
    return found;
}

// "/home/a/" normalises to a path with an empty file name, so its parent "/home/a" is taken; "/"
// has no relative part and stays.
std::filesystem::path withoutTrailingSlash(const std::filesystem::path& path)
{
    std::filesystem::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

} // namespace

std::optional<std::filesystem::path>
folder(std::string_view key, std::string_view fallback, const Environment& environment)
{
    std::optional<std::string> home = environment.absolutePath("HOME");
    if (!home)
        return std::nullopt;
    std::filesystem::path homePath = withoutTrailingSlash(std::filesystem::path(*home));
    std::filesystem::path configured;
    // A PlatformError while finding the configuration folder leaves the path empty, which leads to
    // the fallback.
    try {
        if (std::optional<std::string> value =
                fileValue(DataRoot::configDirectory(environment) / "user-dirs.dirs", key)) {
            // "$HOME/Docs" leaves "/Docs" after five characters; relative_path() drops the slash,
            // since joining an absolute path would discard the home folder.
            if (value->starts_with("$HOME"))
                configured = homePath / std::filesystem::path(value->substr(5)).relative_path();
            else if (value->starts_with("/"))
                configured = *value;
        }
    } catch (const PlatformError&) {
    }
    // Also reached for a value that is neither absolute nor under $HOME.
    if (configured.empty())
        return homePath / fallback;
    configured = withoutTrailingSlash(configured);
    // A folder set to the home folder itself is switched off.
    if (configured == homePath || configured == configured.root_path())
        return std::nullopt;
    return configured;
}

std::optional<std::filesystem::path> downloads(const Environment& environment)
{
    return folder("DOWNLOAD", "Downloads", environment);
}

std::optional<std::filesystem::path> desktop(const Environment& environment)
{
    return folder("DESKTOP", "Desktop", environment);
}

std::optional<std::filesystem::path> documents(const Environment& environment)
{
    return folder("DOCUMENTS", "Documents", environment);
}

} // namespace varnolt::UserDirs

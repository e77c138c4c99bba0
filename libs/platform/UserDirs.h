#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/Environment.h"

// The user's well-known folders as the XDG user-dirs file names them ("user-dirs.dirs" in the
// configuration folder, lines such as XDG_DOWNLOAD_DIR="$HOME/Hämtningar"). Reads the file on
// every call; creates nothing.
namespace varnolt::UserDirs {

// The folder of `key` ("DOWNLOAD", "DESKTOP", "DOCUMENTS", ...): the file's value when it is
// "$HOME/..." or an absolute path, else ~/`fallback`. Absent when the file sets the folder to the
// home folder itself, which switches it off, or when there is no home folder.
[[nodiscard]] std::optional<std::filesystem::path>
folder(std::string_view key,
       std::string_view fallback,
       const Environment& environment = Environment::process());

[[nodiscard]] std::optional<std::filesystem::path>
downloads(const Environment& environment = Environment::process());
[[nodiscard]] std::optional<std::filesystem::path>
desktop(const Environment& environment = Environment::process());
[[nodiscard]] std::optional<std::filesystem::path>
documents(const Environment& environment = Environment::process());

} // namespace varnolt::UserDirs

#pragma once

#include <filesystem>
#include <string_view>

#include "platform/Environment.h"

// Where the programs keep their files. Both programs resolve these the same way, so the desktop
// app and varnolt-mcp started with the same environment agree on every folder. Nothing here
// creates a folder.
namespace varnolt::DataRoot {

// Overrides the data root when set to a non-empty value.
inline constexpr std::string_view dataDirectoryVariable = "VARNOLT_DATA_DIRECTORY";

// The name of the data folder under the user's data folder ("Varnolt" unless configured otherwise
// at build time).
[[nodiscard]] std::string_view dataFolderName();

// The data root, the folder that holds the company library: VARNOLT_DATA_DIRECTORY when set and
// not empty (taken as it is: not trimmed, "~" not expanded, a relative path resolved against the
// working directory), else userDataDirectory() / dataFolderName().
// Throws PlatformError::NoHomeFolder when it needs the home folder and has none.
[[nodiscard]] std::filesystem::path
directory(const Environment& environment = Environment::process());

// The user's data folder: $XDG_DATA_HOME when absolute, else ~/.local/share.
[[nodiscard]] std::filesystem::path
userDataDirectory(const Environment& environment = Environment::process());

// The user's configuration folder: $XDG_CONFIG_HOME when absolute, else ~/.config. Other
// programs' configuration files lie under it at their usual relative paths.
[[nodiscard]] std::filesystem::path
configDirectory(const Environment& environment = Environment::process());

// The folder for temporary files: $TMPDIR when absolute, else /tmp.
[[nodiscard]] std::filesystem::path
temporaryDirectory(const Environment& environment = Environment::process());

// The per-user folder for the cross-process signals of ChangeNotifier: "varnolt" in
// $XDG_RUNTIME_DIR when that is absolute, else "varnolt-<user id>" in temporaryDirectory(). The
// notifier creates it private (0700) and refuses it when it belongs to someone else.
[[nodiscard]] std::filesystem::path
runtimeDirectory(const Environment& environment = Environment::process());

} // namespace varnolt::DataRoot

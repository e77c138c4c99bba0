#pragma once

#include <filesystem>

// Where the running program lies; varnolt-mcp is found beside the desktop app's executable.
namespace varnolt::SystemPaths {

// The running executable (/proc/self/exe). Throws std::filesystem::filesystem_error when it
// cannot be read.
[[nodiscard]] std::filesystem::path executablePath();

// The folder that holds the running executable.
[[nodiscard]] std::filesystem::path executableFolder();

} // namespace varnolt::SystemPaths

#pragma once

#include <filesystem>
#include <functional>

namespace varnolt {

// Shows a folder selected in the desktop's file manager; tests replace it.
using FolderRevealer = std::function<void(const std::filesystem::path& folder)>;

// Asks the file manager over D-Bus (org.freedesktop.FileManager1 ShowItems) to select the
// folder; where no file manager answers, opens the folder itself. Reports nothing.
FolderRevealer systemFolderRevealer();

} // namespace varnolt

#pragma once

#include <filesystem>
#include <functional>

#include "ui/Handoff.h"

namespace varnolt {

// Shows a folder selected in the desktop's file manager; a failure goes to `failed`. Tests
// replace it.
using FolderRevealer =
    std::function<void(const std::filesystem::path& folder, const HandoffFailed& failed)>;

// Asks the file manager over D-Bus (org.freedesktop.FileManager1 ShowItems) to select the
// folder; where no file manager answers, opens the folder itself, and says so when that fails too.
FolderRevealer systemFolderRevealer();

} // namespace varnolt

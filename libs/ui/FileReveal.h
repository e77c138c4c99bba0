#pragma once

#include <filesystem>

#include "ui/Handoff.h"

namespace varnolt {

// Shows the file or folder selected in the folder that holds it: asks the desktop's file manager
// over D-Bus (org.freedesktop.FileManager1 ShowItems) without waiting for it, and where none
// answers opens the folder (a folder itself, a file's the one that holds it) with the desktop's
// program (xdg-open). When that fails too, `failed` gets a HandoffError naming the folder.
void revealInFileManager(const std::filesystem::path& item, HandoffFailed failed);

} // namespace varnolt

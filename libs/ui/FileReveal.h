#pragma once

#include <filesystem>

namespace varnolt {

// Asks the desktop's file manager over D-Bus (org.freedesktop.FileManager1 ShowItems) to show the
// file or folder selected in the folder that holds it. False where no file manager answered; the
// wait is short, so a missing one never holds the window.
bool showInFileManager(const std::filesystem::path& item);

} // namespace varnolt

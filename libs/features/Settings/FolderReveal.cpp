/*
 * Wraps the shared file-manager call in a std::function, so callers can swap it.
 */
#include "features/Settings/FolderReveal.h"

#include "ui/FileReveal.h"

namespace varnolt {

FolderRevealer systemFolderRevealer()
{
    return [](const std::filesystem::path& folder, const HandoffFailed& failed) {
        revealInFileManager(folder, failed);
    };
}

} // namespace varnolt

#include "features/Settings/FolderReveal.h"

#include <QDesktopServices>
#include <QUrl>

#include "ui/FileReveal.h"

namespace varnolt {

FolderRevealer systemFolderRevealer()
{
    return [](const std::filesystem::path& folder) {
        if (!showInFileManager(folder))
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    };
}

} // namespace varnolt

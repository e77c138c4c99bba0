#include "ui/SystemViewer.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ui/Background.h"
#include "ui/FileExport.h"

namespace varnolt {

bool opensInSystemViewer(const Attachment& attachment)
{
    static constexpr std::array<std::string_view, 17> documentExtensions{"pdf",
                                                                         "png",
                                                                         "jpg",
                                                                         "jpeg",
                                                                         "gif",
                                                                         "tif",
                                                                         "tiff",
                                                                         "bmp",
                                                                         "webp",
                                                                         "heic",
                                                                         "heif",
                                                                         "txt",
                                                                         "csv",
                                                                         "xls",
                                                                         "xlsx",
                                                                         "ods",
                                                                         "numbers"};
    const std::string extension = attachment.fileExtension();
    return std::find(documentExtensions.begin(), documentExtensions.end(), extension)
           != documentExtensions.end();
}

UrlOpener systemUrlOpener()
{
    return [](const QUrl& url, const HandoffFailed& failed) {
        openWithDesktop(url, failed);
    };
}

QString documentCopy(const QString& stored, const QString& filename)
{
    const QString name = QString::fromStdString(cleanedFilename(filename.toStdString()));
    const auto refused = [&] {
        return FileExportError("Kunde inte öppna " + name.toStdString()
                               + ": dokumentet gick inte att kopiera till en tillfällig mapp.");
    };
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/Varnolt-open-XXXXXX"));
    if (!folder.isValid())
        throw refused();
    // Left for the program, which reads the copy after this one has moved on.
    folder.setAutoRemove(false);
    QString copy = folder.filePath(name);
    if (!QFile::copy(stored, copy)) {
        folder.remove();
        throw refused();
    }
    QFile::setPermissions(copy, QFileDevice::ReadOwner);
    return copy;
}

void openStoredCopy(BackgroundWork& background,
                    const QString& stored,
                    const QString& filename,
                    const UrlOpener& opener,
                    const HandoffFailed& failed)
{
    background.run([stored, filename] { return documentCopy(stored, filename); },
                   [opener, failed](const QString& copy) {
                       if (opener)
                           opener(QUrl::fromLocalFile(copy), failed);
                   },
                   failed);
}

} // namespace varnolt

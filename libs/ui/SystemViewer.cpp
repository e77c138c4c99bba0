/*
 * Decides which documents the desktop's programs may open and hands them a copy. openStoredCopy()
 * has the background work run documentCopy(), then passes the copy's path to the opener as a file
 * URL. Each copy's folder is noted in one shared, locked set, because the copying and the clean-up
 * happen on different threads. When the application is about to quit, removeDocumentCopies()
 * empties that set and deletes the folders.
 */
#include "ui/SystemViewer.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <string_view>

#include <QCoreApplication>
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
    // The match is exact: the extension has to come in lower case and without its dot, so "pdf" is
    // found but "PDF" or ".pdf" is not.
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

namespace {

// The folders of the copies handed to the desktop's programs; touched by the workers that copy
// and by the main thread at the end.
struct Copies
{
    std::mutex lock;
    std::set<QString> folders;
    bool removedAtQuit = false;
};

Copies& copies()
{
    // Made at the first call; C++ makes that safe even when two workers come here at once.
    static Copies made;
    return made;
}

// A program reads its copy after the hand-off, but not after the app has quit: the copies go
// then, with their folders, as the letters' copies for mail do.
void removeDocumentCopies()
{
    std::set<QString> folders;
    {
        const std::scoped_lock hold(copies().lock);
        // Taken out under the lock but deleted after it, so a slow disk does not hold up a worker
        // that wants to note a folder.
        folders.swap(copies().folders);
    }
    for (const QString& folder : folders)
        QDir(folder).removeRecursively();
}

void keepUntilQuit(const QString& folder)
{
    const std::scoped_lock hold(copies().lock);
    // Connected once, however many copies are made. Without an application object the flag stays
    // false, and a later call tries again.
    if (!copies().removedAtQuit && QCoreApplication::instance()) {
        // The application as context object makes the clean-up run in its thread, although this
        // connection may be made from a worker.
        QObject::connect(QCoreApplication::instance(),
                         &QCoreApplication::aboutToQuit,
                         QCoreApplication::instance(),
                         &removeDocumentCopies);
        copies().removedAtQuit = true;
    }
    copies().folders.insert(folder);
}

} // namespace

QString documentCopy(const QString& stored, const QString& filename)
{
    // The cleaned name serves both as the copy's file name and in the error text.
    const QString name = QString::fromStdString(cleanedFilename(filename.toStdString()));
    const auto refused = [&] {
        return FileExportError("Kunde inte öppna " + name.toStdString()
                               + ": dokumentet gick inte att kopiera till en tillfällig mapp.");
    };
    // The X's are replaced by random characters, so two documents with the same name get separate
    // folders and neither copy meets the other.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/Varnolt-open-XXXXXX"));
    if (!folder.isValid())
        throw refused();
    // Left for the program, which reads the copy after this one has moved on.
    folder.setAutoRemove(false);
    QString copy = folder.filePath(name);
    if (!QFile::copy(stored, copy)) {
        // Automatic removal is off by now, so a failed copy has to remove its folder by hand.
        folder.remove();
        throw refused();
    }
    // Done after the copy, which brings the stored file's own permissions along. Deleting the file
    // later needs write access to the folder, not to the file.
    QFile::setPermissions(copy, QFileDevice::ReadOwner);
    // Noted only once the copy stands; the failures above leave no folder to remember.
    keepUntilQuit(folder.path());
    return copy;
}

void openStoredCopy(BackgroundWork& background,
                    const QString& stored,
                    const QString& filename,
                    const UrlOpener& opener,
                    const HandoffFailed& failed)
{
    // The strings and callbacks are captured by value, since the work may run after the caller's
    // references are gone. An exception from documentCopy() is meant for `failed`, which the
    // opener also gets for a failed hand-off.
    background.run([stored, filename] { return documentCopy(stored, filename); },
                   [opener, failed](const QString& copy) {
                       // Calling an empty std::function would throw; without an opener the copy is
                       // made and nothing opens it.
                       if (opener)
                           opener(QUrl::fromLocalFile(copy), failed);
                   },
                   failed);
}

} // namespace varnolt

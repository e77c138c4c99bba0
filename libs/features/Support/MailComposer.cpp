/*
 * Drafts go to the desktop's mail program through xdg-email, and attachments live as temporary
 * files until they are no longer needed. A caller writes the bytes with writeMailAttachment, puts
 * the returned path in a draft and composes it. A draft no program took has its file removed at
 * once, and the others go when the application is about to quit. The set of written paths is
 * shared between threads behind one lock.
 */
#include "features/Support/MailComposer.h"

#include <mutex>
#include <set>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "ui/FileExport.h"
#include "ui/Handoff.h"
#include "ui/UserMessage.h"

namespace varnolt {

namespace {

// The attachments this process wrote and has not removed; written on workers too.
struct WrittenAttachments
{
    // Guards both fields below, so read or change them only while holding it.
    std::mutex lock;
    std::set<QString> paths;
    bool removedAtQuit = false;
};

WrittenAttachments& written()
{
    static WrittenAttachments attachments;
    return attachments;
}

class XdgEmailComposer : public MailComposer
{
public:
    void compose(const MailDraft& draft, std::function<void(bool composed)> finished) override
    {
        QStringList arguments{QStringLiteral("--utf8"),
                              QStringLiteral("--subject"),
                              QString::fromStdString(draft.subject),
                              QStringLiteral("--body"),
                              QString::fromStdString(draft.body),
                              QStringLiteral("--attach"),
                              draft.attachment};
        if (!draft.to.empty())
            arguments << QStringLiteral("--to") << QString::fromStdString(draft.to);
        // The callback keeps its own copy of the path, since `draft` is a reference that may be
        // gone when the answer comes. The file is removed before `finished` hears of the failure.
        runHandoff(QStringLiteral("xdg-email"),
                   arguments,
                   [attachment = draft.attachment, finished = std::move(finished)](bool composed) {
                       // No mail program will read it: nothing of the draft stays behind.
                       if (!composed)
                           removeMailAttachment(attachment);
                       if (finished)
                           finished(composed);
                   });
    }
};

} // namespace

std::shared_ptr<MailComposer> systemMailComposer()
{
    return std::make_shared<XdgEmailComposer>();
}

QString safeFilename(QString name)
{
    // One character for one, so the length stays: "a/b\c" becomes "a-b-c".
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('-');
    }
    return name;
}

std::string mailFailureAdvice(const std::string& instead)
{
    return "Inget e-postprogram kunde öppnas. " + instead;
}

void removeMailAttachment(const QString& path)
{
    if (path.isEmpty())
        return;
    {
        // Held for the erase alone, not for the work on disk. A path that is not in the set is
        // still removed from disk.
        const std::scoped_lock hold(written().lock);
        written().paths.erase(path);
    }
    const QFileInfo file(path);
    QFile::remove(file.absoluteFilePath());
    // Only the folder writeMailAttachment made, and only once empty.
    if (file.absoluteDir().dirName().startsWith(QStringLiteral("Varnolt-mail-")))
        QDir().rmdir(file.absolutePath());
}

QString writeMailAttachment(const QString& filename, const QByteArray& bytes)
{
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/Varnolt-mail-XXXXXX"));
    if (!folder.isValid())
        throw FileExportError("Det gick inte att skapa en tillfällig mapp för e-postbilagan.");
    // Otherwise the folder would vanish with this object on return, before the mail program had
    // read the file.
    folder.setAutoRemove(false);
    QString path = folder.filePath(safeFilename(filename));
    QFile file(path);
    // A short write counts as a failure, and the flush brings out disk errors here, before the
    // path is handed on.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size()
        || !file.flush()) {
        throw FileExportError(
            "Kunde inte spara filen: "
            + writeFailureReason(path, file.error(), file.errorString()).toStdString() + ".");
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::scoped_lock hold(written().lock);
    if (!written().removedAtQuit && QCoreApplication::instance()) {
        // A copy of a sent letter is not left behind in the temporary folder once the app ends.
        QObject::connect(QCoreApplication::instance(),
                         &QCoreApplication::aboutToQuit,
                         QCoreApplication::instance(),
                         &removeMailAttachments);
        written().removedAtQuit = true;
    }
    written().paths.insert(path);
    return path;
}

void removeMailAttachments()
{
    std::set<QString> paths;
    {
        const std::scoped_lock hold(written().lock);
        // Taken out under the lock and removed after it: removeMailAttachment takes the same lock,
        // which a thread cannot take twice.
        paths.swap(written().paths);
    }
    for (const QString& path : paths)
        removeMailAttachment(path);
}

} // namespace varnolt

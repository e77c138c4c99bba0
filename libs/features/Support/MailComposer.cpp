#include "features/Support/MailComposer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ui/FileExport.h"
#include "ui/UserMessage.h"

namespace varnolt {

namespace {

class XdgEmailComposer : public MailComposer
{
public:
    bool compose(const MailDraft& draft) override
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
        if (program.isEmpty())
            return false;
        QStringList arguments{QStringLiteral("--utf8"),
                              QStringLiteral("--subject"),
                              QString::fromStdString(draft.subject),
                              QStringLiteral("--body"),
                              QString::fromStdString(draft.body),
                              QStringLiteral("--attach"),
                              draft.attachment};
        if (!draft.to.empty())
            arguments << QStringLiteral("--to") << QString::fromStdString(draft.to);
        return QProcess::startDetached(program, arguments);
    }
};

} // namespace

std::shared_ptr<MailComposer> systemMailComposer()
{
    return std::make_shared<XdgEmailComposer>();
}

QString safeFilename(QString name)
{
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('-');
    }
    return name;
}

QString writeMailAttachment(const QString& filename, const QByteArray& bytes)
{
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/Varnolt-mail-XXXXXX"));
    if (!folder.isValid())
        throw FileExportError("Det gick inte att skapa en tillfällig mapp för e-postbilagan.");
    folder.setAutoRemove(false);
    QString path = folder.filePath(safeFilename(filename));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size()
        || !file.flush()) {
        throw FileExportError(
            "Kunde inte spara filen: "
            + writeFailureReason(path, file.error(), file.errorString()).toStdString() + ".");
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

} // namespace varnolt

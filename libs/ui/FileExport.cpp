#include "ui/FileExport.h"

#include <cstring>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include "database/SaveTarget.h"
#include "ui/UserMessage.h"

namespace varnolt {

namespace {

// "xml" of "XML (*.xml)"; empty for a filter that takes any file or several extensions.
QString filterExtension(const QString& nameFilter)
{
    static const QRegularExpression single(QStringLiteral("\\(\\*\\.([^\\s*?\\[\\]()]+)\\)$"));
    const QRegularExpressionMatch match = single.match(nameFilter);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The extension a name typed without one gets.
QString defaultExtension(const QString& nameFilter, const QString& proposedFilename)
{
    QString extension = filterExtension(nameFilter);
    if (extension.isEmpty() && nameFilter == QStringLiteral("Alla filer (*)"))
        return QFileInfo(proposedFilename).suffix();
    return extension;
}

} // namespace

std::optional<QString>
savePath(const QString& chosen, const QString& nameFilter, const QString& proposedFilename)
{
    const QString name = QFileInfo(chosen).fileName();
    if (name.isEmpty() || name.contains(QRegularExpression(QStringLiteral("[*?\\[\\]]"))))
        return std::nullopt;
    // The filter's type needs its extension to open in its program: "Moms 2025.Q4" gets ".xml".
    const QString typed = filterExtension(nameFilter);
    if (!typed.isEmpty()) {
        if (name.endsWith(QLatin1Char('.') + typed, Qt::CaseInsensitive))
            return chosen;
    } else if (!QFileInfo(chosen).suffix().isEmpty()) {
        return chosen;
    }
    const QString extension = defaultExtension(nameFilter, proposedFilename);
    if (extension.isEmpty())
        return chosen;
    // "Moms Q4." keeps its point rather than gaining a second.
    return chosen.endsWith(QLatin1Char('.')) ? chosen + extension
                                             : chosen + QLatin1Char('.') + extension;
}

SaveLocationPicker systemSaveLocationPicker()
{
    return [](QWidget* parent,
              const QString& proposedFilename,
              const QString& filter) -> std::optional<QString> {
        QString start = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                            .filePath(proposedFilename);
        for (;;) {
            QFileDialog dialog(parent, QStringLiteral("Spara"), start, filter);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setDefaultSuffix(defaultExtension(filter, proposedFilename));
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return std::nullopt;
            const QString chosen = dialog.selectedFiles().constFirst();
            if (auto path = savePath(chosen, filter, proposedFilename))
                return path;
            // A pattern names no file: ask again in the folder the user was in.
            start = QDir(QFileInfo(chosen).absolutePath()).filePath(proposedFilename);
        }
    };
}

std::string cleanedFilename(std::string_view name)
{
    std::string result(name);
    for (char& c : result) {
        if (c != '\0' && std::strchr("/\\:?*\"<>|", c))
            c = '-';
    }
    return result;
}

QString nameFilter(const UniformType& type)
{
    if (!type.preferredFilenameExtension || type.preferredFilenameExtension->empty())
        return QStringLiteral("Alla filer (*)");
    const QString extension = QString::fromStdString(*type.preferredFilenameExtension);
    return QStringLiteral("%1 (*.%2)").arg(extension.toUpper(), extension);
}

void refuseCompanyFile(const QString& path)
{
    if (isCompanyFile(std::filesystem::path(path.toStdString())))
        throw FileExportError("Filen hör till Varnolts egna företagsfiler och kan inte skrivas "
                              "över. Välj ett annat namn eller en annan mapp.");
}

void writeDocument(const QString& path, std::string_view data)
{
    refuseCompanyFile(path);
    QSaveFile file(path);
    const auto failed = [&] {
        return FileExportError(
            "Kunde inte spara filen: "
            + writeFailureReason(path, file.error(), file.errorString()).toStdString() + ".");
    };
    if (!file.open(QIODevice::WriteOnly))
        throw failed();
    const auto size = static_cast<qint64>(data.size());
    if (file.write(data.data(), size) != size || !file.commit())
        throw failed();
}

void exportFile(QWidget* parent,
                const ExportedFile& file,
                const SaveLocationPicker& picker,
                const std::function<void(std::exception_ptr)>& failed)
{
    const auto path = picker(
        parent, QString::fromStdString(file.document.filename), nameFilter(file.contentType));
    if (!path)
        return;
    try {
        writeDocument(*path, file.document.data);
    } catch (...) {
        failed(std::current_exception());
    }
}

} // namespace varnolt

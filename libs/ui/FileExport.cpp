#include "ui/FileExport.h"

#include <cstring>

#include <QDir>
#include <QFileDialog>
#include <QSaveFile>
#include <QStandardPaths>

#include "ui/UserMessage.h"

namespace varnolt {

SaveLocationPicker systemSaveLocationPicker()
{
    return [](QWidget* parent,
              const QString& proposedFilename,
              const QString& filter) -> std::optional<QString> {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString path = QFileDialog::getSaveFileName(
            parent, QStringLiteral("Spara"), QDir(folder).filePath(proposedFilename), filter);
        if (path.isEmpty())
            return std::nullopt;
        return path;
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

void writeDocument(const QString& path, std::string_view data)
{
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

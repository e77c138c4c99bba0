#include "features/Attachments/InboxDesktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>

#include "ui/AttachmentImporter.h"
#include "ui/FileReveal.h"

namespace varnolt {

InboxDesktop InboxDesktop::system()
{
    InboxDesktop desktop;
    desktop.openUrl = [](const QUrl& url) {
        QDesktopServices::openUrl(url);
    };
    desktop.reveal = [](const std::filesystem::path& file) {
        if (showInFileManager(file))
            return;
        // No file manager answers: open the folder that holds the file.
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
    };
    desktop.pickFiles = [](QWidget* parent) {
        return QFileDialog::getOpenFileNames(parent,
                                             QStringLiteral("Importera underlag"),
                                             QString(),
                                             attachmentNameFilters().join(QStringLiteral(";;")));
    };
    desktop.clipboard = []() -> const QMimeData* {
        return QGuiApplication::clipboard()->mimeData();
    };
    return desktop;
}

} // namespace varnolt

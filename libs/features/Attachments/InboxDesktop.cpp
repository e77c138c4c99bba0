#include "features/Attachments/InboxDesktop.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>

#include "ui/AttachmentImporter.h"
#include "ui/FileReveal.h"

namespace varnolt {

InboxDesktop InboxDesktop::system()
{
    InboxDesktop desktop;
    desktop.openUrl = systemUrlOpener();
    desktop.reveal = revealInFileManager;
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

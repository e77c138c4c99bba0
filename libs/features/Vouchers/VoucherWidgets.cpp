/*
 * Opens stored documents and supplies the file dialog for attachments. A document goes either to
 * the desktop's program or to a preview window, as the caller's `documentType` decides.
 */
#include "features/Vouchers/VoucherWidgets.h"

#include <QDialog>
#include <QFileDialog>
#include <QIcon>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/AttachmentImporter.h"
#include "ui/QuickLookPreview.h"

namespace varnolt {

void openStoredDocument(QWidget* parent,
                        BackgroundWork& background,
                        const QString& path,
                        const QString& title,
                        bool documentType,
                        const UrlOpener& opener,
                        const HandoffFailed& failed)
{
    if (documentType) {
        openStoredCopy(background, path, title, opener, failed);
        return;
    }
    // No one keeps this pointer: the dialog deletes itself on close and takes its layout and
    // preview along.
    auto* window = new QDialog(parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window);
    auto* preview = new QuickLookPreview(window);
    layout->addWidget(preview);
    preview->setPath(path);
    window->resize(600, 700);
    // show() returns at once, so the caller carries on while the preview is open.
    window->show();
}

FilePicker systemFilePicker()
{
    return [](QWidget* parent) {
        // Qt expects ";;" between the name filters.
        return QFileDialog::getOpenFileNames(parent,
                                             QStringLiteral("Välj fil…"),
                                             {},
                                             attachmentNameFilters().join(QStringLiteral(";;")));
    };
}

} // namespace varnolt

/*
 * Supplies the real desktop for the inbox and turns what a file dialog returns into a list of
 * paths. system() fills the four hooks; its pickFiles runs a modal dialog and passes the result to
 * chosenFiles, which adds names from typedFileNames to the dialog's own selection.
 */
#include "features/Attachments/InboxDesktop.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>

#include "ui/AttachmentImporter.h"
#include "ui/FileReveal.h"
#include "ui/ModalDialog.h"

namespace varnolt {

InboxDesktop InboxDesktop::system()
{
    InboxDesktop desktop;
    desktop.openUrl = systemUrlOpener();
    desktop.reveal = revealInFileManager;
    desktop.pickFiles = [](QWidget* parent) {
        auto* dialog = new QFileDialog(parent, QStringLiteral("Importera underlag"));
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setNameFilters(attachmentNameFilters());
        return runModal(dialog, [](const QFileDialog& chosen) { return chosenFiles(chosen); })
            .value_or(QStringList());
    };
    desktop.clipboard = []() -> const QMimeData* {
        return QGuiApplication::clipboard()->mimeData();
    };
    return desktop;
}

QStringList typedFileNames(const QString& typed, const QString& directory)
{
    QStringList names;
    if (!typed.contains(u'"')) {
        names << typed;
    } else {
        // "a.pdf" "b.zip": every other piece between quotes is a name.
        const QStringList pieces = typed.split(u'"');
        // Splitting `"a.pdf" "b.zip"` at the quotes gives an empty piece, a.pdf, a space, b.zip
        // and an empty piece, so indexes 1 and 3 are the names.
        for (qsizetype i = 1; i < pieces.size(); i += 2)
            names << pieces[i];
    }
    QStringList paths;
    // A blank name would resolve to the directory itself, so it is dropped; an absolute name keeps
    // its own path.
    for (const QString& name : names)
        if (!name.trimmed().isEmpty())
            paths << QDir::cleanPath(QDir(directory).absoluteFilePath(name));
    return paths;
}

QStringList chosenFiles(const QFileDialog& dialog)
{
    QStringList files;
    for (const QString& file : dialog.selectedFiles())
        files << QDir::cleanPath(file);
    const auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (field == nullptr || field->text().isEmpty())
        return files;
    // Both sides went through cleanPath, so the same file compares equal and is not added twice.
    // Names of folders or missing files are left out.
    for (const QString& typed : typedFileNames(field->text(), dialog.directory().absolutePath()))
        if (!files.contains(typed) && QFileInfo(typed).isFile())
            files << typed;
    return files;
}

} // namespace varnolt

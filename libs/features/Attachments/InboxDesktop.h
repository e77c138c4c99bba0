#pragma once

#include <filesystem>
#include <functional>

#include <QStringList>
#include <QUrl>

#include "ui/Handoff.h"
#include "ui/SystemViewer.h"

class QFileDialog;
class QMimeData;
class QWidget;

namespace varnolt {

// What the inbox asks of the desktop; tests replace each part so that nothing opens or blocks.
struct InboxDesktop
{
    // Opens a file with the desktop's program for it; a failure goes to the screen's alert.
    UrlOpener openUrl;
    // Shows a file selected in the file manager; likewise.
    std::function<void(const std::filesystem::path&, const HandoffFailed&)> reveal;
    // Asks for documents to import, several at once; empty when cancelled.
    std::function<QStringList(QWidget* parent)> pickFiles;
    // The clipboard's content at the moment of a paste; may be null.
    std::function<const QMimeData*()> clipboard;

    static InboxDesktop system();
};

// The files a closed file dialog was given: those it selected, then every name typed in its name
// field that it left out. The dialog's list selects only files its filter shows, and then gives
// those alone, so a typed "arkiv.zip" beside "kvitto.pdf" would vanish without a word.
QStringList chosenFiles(const QFileDialog& dialog);
// The names typed in a file dialog's name field, as the dialog reads them (one name, or several
// each in quotes), as paths in `directory`.
QStringList typedFileNames(const QString& typed, const QString& directory);

} // namespace varnolt

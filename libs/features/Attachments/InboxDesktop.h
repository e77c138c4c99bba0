#pragma once

#include <filesystem>
#include <functional>

#include <QStringList>
#include <QUrl>

#include "ui/Handoff.h"
#include "ui/SystemViewer.h"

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

} // namespace varnolt

#pragma once

#include <filesystem>
#include <functional>

#include <QStringList>
#include <QUrl>

class QMimeData;
class QWidget;

namespace varnolt {

// What the inbox asks of the desktop; tests replace each part so that nothing opens or blocks.
struct InboxDesktop
{
    // Opens a file with the desktop's program for it.
    std::function<void(const QUrl&)> openUrl;
    // Shows a file selected in the file manager.
    std::function<void(const std::filesystem::path&)> reveal;
    // Asks for documents to import, several at once; empty when cancelled.
    std::function<QStringList(QWidget* parent)> pickFiles;
    // The clipboard's content at the moment of a paste; may be null.
    std::function<const QMimeData*()> clipboard;

    static InboxDesktop system();
};

} // namespace varnolt

#include "features/Attachments/InboxDesktop.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>

#include "ui/AttachmentImporter.h"

namespace varnolt {

InboxDesktop InboxDesktop::system()
{
    InboxDesktop desktop;
    desktop.openUrl = [](const QUrl& url) {
        QDesktopServices::openUrl(url);
    };
    desktop.reveal = [](const std::filesystem::path& file) {
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                               QStringLiteral("/org/freedesktop/FileManager1"),
                                               QStringLiteral("org.freedesktop.FileManager1"),
                                               QStringLiteral("ShowItems"));
            call << QStringList{url.toString()} << QString{};
            // Short wait: a missing file manager must not hold the window.
            const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
            if (reply.type() == QDBusMessage::ReplyMessage)
                return;
        }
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

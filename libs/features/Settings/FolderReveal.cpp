#include "features/Settings/FolderReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace varnolt {

FolderRevealer systemFolderRevealer()
{
    return [](const std::filesystem::path& folder) {
        const QString path = QString::fromStdString(folder.string());
        const QUrl url = QUrl::fromLocalFile(path);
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
        QDesktopServices::openUrl(url);
    };
}

} // namespace varnolt

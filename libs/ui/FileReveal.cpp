/*
 * Works out the folder's address first, since both failing paths need it: at once when there is no
 * session bus, or later when the file manager's reply is an error. Otherwise the function returns
 * right after sending the call, and a watcher owned by the application waits for the outcome, so
 * it outlives the screen that asked.
 */
#include "ui/FileReveal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace varnolt {

void revealInFileManager(const std::filesystem::path& item, HandoffFailed failed)
{
    const QString path = QString::fromStdString(item.string());
    // A folder opens itself, a file the folder that holds it.
    const QFileInfo shown(path);
    const QUrl folder =
        QUrl::fromLocalFile(shown.isDir() ? shown.absoluteFilePath() : shown.absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openWithDesktop(folder, std::move(failed));
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                       QStringLiteral("org.freedesktop.FileManager1"),
                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString{};
    // No reply within 2000 ms ends the call with an error too, so a silent file manager also leads
    // to the folder being opened.
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), QCoreApplication::instance());
    QObject::connect(watcher,
                     &QDBusPendingCallWatcher::finished,
                     watcher,
                     [folder, failed = std::move(failed)](QDBusPendingCallWatcher* answered) {
                         answered->deleteLater();
                         if (answered->isError())
                             openWithDesktop(folder, failed);
                     });
}

} // namespace varnolt

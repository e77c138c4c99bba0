#pragma once

#include <filesystem>
#include <functional>

#include <QObject>
#include <QString>

class QLocalServer;

namespace varnolt {

// One running desktop app per data root and user: a later start asks the running one to raise its
// window and ends, so two windows never show the same books. The app listens on a local socket only
// its user may reach, named after the data root; a caller can do no more than ask for the raise.
class RunningApp : public QObject
{
    Q_OBJECT

public:
    explicit RunningApp(const std::filesystem::path& dataRoot, QObject* parent = nullptr);
    ~RunningApp() override;

    // The socket's name for `dataRoot`: in the user's runtime folder, or a short name in the
    // temporary folder when that path would be too long for a socket.
    static QString serverName(const std::filesystem::path& dataRoot);

    enum class Start {
        // No app ran on the data root: this one goes on, and listens for later starts when it can.
        first,
        // An app runs on the data root and was asked to raise its window: this start ends.
        raised,
    };

    // Raises an app already running on the data root, or else listens for later starts and runs
    // `raise` on each of their requests.
    Start start(std::function<void()> raise);

private:
    // Asks the app listening on the name to raise its window; true when one took the request.
    bool askToRaise() const;
    bool listen();

    QString m_name;
    QLocalServer* m_server = nullptr;
    std::function<void()> m_raise;
};

} // namespace varnolt

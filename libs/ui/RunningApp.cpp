#include "ui/RunningApp.h"

#include <string>
#include <system_error>
#include <utility>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace varnolt {

namespace {

namespace fs = std::filesystem;

// All a later start says; anything else is ignored.
QByteArray raiseRequest()
{
    return QByteArrayLiteral("raise\n");
}

// How long a later start waits for the running app to take its request.
constexpr int answerMs = 3000;

// A socket's path must fit sockaddr_un (108 bytes with its end).
constexpr qsizetype longestSocketPath = 100;

} // namespace

RunningApp::RunningApp(const fs::path& dataRoot, QObject* parent)
    : QObject(parent)
    , m_name(serverName(dataRoot))
{}

RunningApp::~RunningApp() = default;

QString RunningApp::serverName(const fs::path& dataRoot)
{
    std::error_code error;
    fs::path root = fs::weakly_canonical(dataRoot, error);
    if (error)
        root = dataRoot.lexically_normal();
    // The user is part of the key: a shared data root still gets one app per user.
    const std::string key = root.string() + '\n' + std::to_string(::getuid());
    QString name = QStringLiteral("varnolt-")
                   + QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromStdString(key),
                                                                  QCryptographicHash::Sha256)
                                             .toHex()
                                             .left(32));
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        QString path = runtime + QStringLiteral("/") + name;
        if (path.toLocal8Bit().size() <= longestSocketPath)
            return path;
    }
    return name;
}

RunningApp::Start RunningApp::start(std::function<void()> raise)
{
    m_raise = std::move(raise);
    if (askToRaise())
        return Start::raised;
    if (listen())
        return Start::first;
    // Another start took the name a moment ago, or a crashed app left its socket behind.
    if (m_server->serverError() == QAbstractSocket::AddressInUseError) {
        if (askToRaise())
            return Start::raised;
        QLocalServer::removeServer(m_name);
        (void)listen();
    }
    // Without a socket the app still runs; only a later start's raise is lost.
    return Start::first;
}

bool RunningApp::askToRaise() const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(answerMs))
        return false;
    socket.write(raiseRequest());
    return socket.waitForBytesWritten(answerMs);
}

bool RunningApp::listen()
{
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() < raiseRequest().size())
                    return;
                // Read no more than the request: a peer can ask for the raise and nothing else.
                const QByteArray said = socket->read(raiseRequest().size());
                socket->disconnectFromServer();
                if (said == raiseRequest() && m_raise)
                    m_raise();
            });
        }
    });
    return true;
}

} // namespace varnolt

#include "support/qt/LoopbackServer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace varnolt::testing {

void ensureQtApplication()
{
    // A program that made its own application keeps it, since Qt allows just one at a time.
    if (QCoreApplication::instance() != nullptr)
        return;
    // Static because QCoreApplication refers to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "varnolt-tests";
    static char* argv[] = {name, nullptr};
    // Kept for the whole process: Qt objects on other threads may outlive any one test.
    static auto* application = new QCoreApplication(argc, argv);
    (void)application;
}

namespace {

// Changes A to Z only, so the result does not hang on the locale and bytes past ASCII stay as they
// are.
std::string lowercased(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return std::string(text);
}

// The request line and headers of `head` (without the blank line that ends them).
std::optional<HttpRequest> parseHead(std::string_view head)
{
    HttpRequest request;
    // The caller cuts the head before its blank line, so a request without headers has no line
    // break here: the request line is then the whole head and the header loop does not run.
    std::size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    std::size_t firstSpace = requestLine.find(' ');
    // Without a first space, npos + 1 wraps to 0 and this search finds nothing either, so the test
    // below covers both.
    std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
    if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos)
        return std::nullopt;
    request.method = std::string(requestLine.substr(0, firstSpace));
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 10 - 3 - 1 = 6
    // characters from 4 on.
    request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    while (lineEnd != std::string_view::npos) {
        std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string_view line = head.substr(
            start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        request.headers[lowercased(std::string(line.substr(0, colon)))] =
            trimmed(line.substr(colon + 1));
    }
    return request;
}

const char* reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray responseBytes(const HttpResponse& response)
{
    std::string text = "HTTP/1.1 " + std::to_string(response.status) + " "
                       + reasonPhrase(response.status) + "\r\n";
    // Without a length, and with "Connection: close", the client can find the end of the body only
    // by the connection closing, which is what the open-ended flows need.
    if (response.flow == HttpResponse::Flow::whole)
        text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    text += "Connection: close\r\n";
    // The handler's headers follow as given and replace none of those above.
    for (const auto& [name, value] : response.headers)
        text += name + ": " + value + "\r\n";
    text += "\r\n";
    text += response.body;
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::string HttpRequest::header(std::string_view name) const
{
    // The keys were stored in lower case by parseHead(), so the name asked for must be lowered as
    // well. An absent header and an empty one look the same here; hasHeader() tells them apart.
    auto found = headers.find(lowercased(std::string(name)));
    return found == headers.end() ? std::string() : found->second;
}

bool HttpRequest::hasHeader(std::string_view name) const
{
    return headers.contains(lowercased(std::string(name)));
}

// What the test's thread and the server's thread share. The mutex guards all of it but `streamed`,
// and code that adds an entry or closes a session notifies `changed` afterwards.
struct LoopbackServer::State
{
    struct Session
    {
        std::vector<std::string> received;
        bool closed = false;
        // Set by closeSession() before the socket closes, so that the close code is not taken for
        // the client's.
        bool closedByServer = false;
        std::optional<std::uint16_t> clientCode;
    };

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    HttpHandler http;
    UpgradeGate gate;
    std::vector<HttpRequest> requests;
    std::vector<Handshake> handshakes;
    std::vector<Session> sessions;
    // Atomic, because the streaming callbacks count each piece without taking the mutex.
    std::atomic<std::uint64_t> streamed{0};

    // The predicate runs with the mutex held: it reads the fields directly and must not call a
    // member that locks, or the thread would block itself. It is checked before the first wait, so
    // a state already reached returns at once.
    template <typename Predicate>
    bool waitFor(Timeout timeout, Predicate predicate) const
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, predicate);
    }
};

// The Qt side: the servers and sockets, all on one thread of their own.
class LoopbackServer::Worker
{
public:
    explicit Worker(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        // Blocks until listen() has finished, so m_port is settled before it is read and needs no
        // lock afterwards.
        onThread([this] { listen(); });
        if (m_port == 0)
            throw std::runtime_error("the loopback server could not listen on 127.0.0.1");
    }

    ~Worker()
    {
        // Sockets and servers must be deleted on the thread they live on, so this runs there,
        // before the event loop is told to stop.
        onThread([this] {
            // The sessions belong to the test server, not to the WebSocket server.
            for (QWebSocket* socket : m_sockets) {
                socket->abort();
                delete socket;
            }
            delete m_webSockets;
            delete m_tcp;
        });
        m_thread.quit();
        // The thread must have ended before m_context and m_thread are destroyed.
        m_thread.wait();
    }

    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    std::uint16_t port() const { return m_port; }

    // Runs `work` on the server's thread and returns when it is done, so `work` may refer to the
    // caller's locals. Calling it from the server's own thread, from an HTTP handler for instance,
    // would deadlock.
    template <typename F>
    void onThread(F&& work)
    {
        QMetaObject::invokeMethod(&m_context, std::forward<F>(work), Qt::BlockingQueuedConnection);
    }

    // Call on the server's thread only: m_sockets has no lock and is kept to that thread. The
    // index is the same as in State::sessions.
    QWebSocket* socket(std::size_t session) const { return m_sockets[session]; }

    void closeSession(std::size_t session, std::uint16_t code)
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->sessions.at(session).closedByServer = true;
        }
        // The lock is given back before this, because the disconnected handler takes the same
        // mutex.
        socket(session)->close(static_cast<QWebSocketProtocol::CloseCode>(code));
    }

private:
    void listen()
    {
        // Created here rather than in the constructor so that both servers belong to the server's
        // thread. Only m_tcp listens; m_webSockets gets its connections from upgrade() and hands
        // them back through newConnection.
        m_tcp = new QTcpServer();
        m_webSockets =
            new QWebSocketServer(QStringLiteral("loopback"), QWebSocketServer::NonSecureMode);
        QObject::connect(m_tcp, &QTcpServer::newConnection, m_tcp, [this] { accept(); });
        QObject::connect(m_webSockets, &QWebSocketServer::newConnection, m_webSockets, [this] {
            while (QWebSocket* socket = m_webSockets->nextPendingConnection())
                opened(socket);
        });
        // Port 0 lets the system choose a free one. When listening fails m_port stays 0, which the
        // constructor checks.
        if (m_tcp->listen(QHostAddress::LocalHost, 0))
            m_port = m_tcp->serverPort();
    }

    void accept()
    {
        while (QTcpSocket* socket = m_tcp->nextPendingConnection()) {
            // m_tcp is the context object here so that upgrade() and stream() can cut this one
            // connection by naming it.
            QObject::connect(
                socket, &QTcpSocket::readyRead, m_tcp, [this, socket] { readHttp(socket); });
            QObject::connect(
                socket, &QTcpSocket::disconnected, socket, [socket] { socket->deleteLater(); });
        }
    }

    // Reads without taking the bytes until a request is complete, so that a WebSocket handshake
    // can be handed on to the WebSocket server untouched.
    void readHttp(QTcpSocket* socket)
    {
        // Runs again with each arrival and starts over from the first byte, since an incomplete
        // request has been left in the buffer.
        QByteArray available = socket->peek(socket->bytesAvailable());
        qsizetype headEnd = available.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        auto request =
            parseHead(std::string_view(available.constData(), static_cast<std::size_t>(headEnd)));
        if (!request) {
            // A request line without two spaces gets no answer and no entry in the requests.
            socket->abort();
            return;
        }
        if (lowercased(request->header("upgrade")) == "websocket") {
            upgrade(socket, std::move(*request));
            return;
        }
        std::size_t length = 0;
        if (request->hasHeader("content-length"))
            length = std::stoul(request->header("content-length"));
        // With a head of 60 bytes and a body of 5 this is 60 + 4 + 5 = 69, the 4 being the blank
        // line's "\r\n\r\n". A request without a Content-Length counts as having no body.
        qsizetype total = headEnd + 4 + static_cast<qsizetype>(length);
        if (available.size() < total)
            return;
        QByteArray bytes = socket->read(total);
        request->body = std::string(bytes.constData() + headEnd + 4, length);

        HttpHandler handler;
        {
            // The handler is copied under the lock and called without it, so it may take its time
            // or call httpRequests(), which locks the same mutex.
            std::lock_guard lock(m_state->mutex);
            handler = m_state->http;
        }
        HttpResponse response = handler ? handler(*request) : HttpResponse{404, {}, {}};
        {
            // Recorded once the handler has returned, so a test woken by waitForHttpRequests()
            // knows the handler is done, though the answer may not be written yet.
            std::lock_guard lock(m_state->mutex);
            m_state->requests.push_back(std::move(*request));
        }
        m_state->changed.notify_all();
        socket->write(responseBytes(response));
        if (response.flow == HttpResponse::Flow::whole)
            socket->disconnectFromHost();
        else
            stream(socket, response.flow);
    }

    // The rest of a body that does not go out whole, until the client lets go.
    void stream(QTcpSocket* socket, HttpResponse::Flow flow)
    {
        constexpr std::uint64_t cap = std::uint64_t{256} * 1024 * 1024;
        constexpr qint64 piece = 65536;
        // The request has been read. Left connected, readHttp() would take whatever the client
        // sends next for another request; now it is read and dropped.
        QObject::disconnect(socket, &QTcpSocket::readyRead, m_tcp, nullptr);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        auto state = m_state;
        // The stalled flow takes neither branch: the connection stays open and silent.
        if (flow == HttpResponse::Flow::endless) {
            // Adds pieces while fewer than 4 * 65536 = 262144 bytes wait to go out, and
            // bytesWritten calls it again as the client reads. Without that bound the loop would
            // queue everything up to the cap in memory. The cap of 256 MiB, 4096 pieces, is shared
            // by all requests; past it nothing more is written but the connection stays open.
            auto topUp = [socket, state] {
                while (socket->state() == QAbstractSocket::ConnectedState
                       && socket->bytesToWrite() < 4 * piece && state->streamed < cap) {
                    socket->write(QByteArray(piece, ' '));
                    state->streamed += piece;
                }
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
            topUp();
        } else if (flow == HttpResponse::Flow::trickle) {
            // A child of the socket, so it ends when the socket is deleted after the client
            // disconnects.
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, state] {
                if (socket->state() == QAbstractSocket::ConnectedState) {
                    socket->write(" ");
                    ++state->streamed;
                }
            });
            timer->start(5);
        }
    }

    void upgrade(QTcpSocket* socket, HttpRequest request)
    {
        UpgradeGate gate;
        {
            std::lock_guard lock(m_state->mutex);
            gate = m_state->gate;
        }
        // No gate means no refusal, which accepts the handshake.
        std::optional<HttpResponse> refusal = gate ? gate(request) : std::nullopt;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->handshakes.push_back(
                {request, std::chrono::steady_clock::now(), !refusal.has_value()});
        }
        m_state->changed.notify_all();
        if (refusal) {
            // The handshake was only peeked at, so it is taken out of the buffer here. The
            // connection closes after the refusal whatever its flow says.
            socket->readAll();
            socket->write(responseBytes(*refusal));
            socket->disconnectFromHost();
            return;
        }
        // From here on the WebSocket owns the connection.
        QObject::disconnect(socket, &QTcpSocket::readyRead, m_tcp, nullptr);
        // The socket would otherwise still delete itself on disconnecting, under the WebSocket
        // that now owns it. The handshake is still unread, so the WebSocket server can read it
        // from the start.
        QObject::disconnect(socket, &QTcpSocket::disconnected, socket, nullptr);
        m_webSockets->handleConnection(socket);
    }

    void opened(QWebSocket* socket)
    {
        // m_sockets and State::sessions grow together here, so one index serves both. The
        // callbacks keep the index, not a reference, because the vector may move its elements as
        // it grows.
        std::size_t index = m_sockets.size();
        m_sockets.push_back(socket);
        {
            std::lock_guard lock(m_state->mutex);
            m_state->sessions.emplace_back();
        }
        m_state->changed.notify_all();
        QObject::connect(
            socket, &QWebSocket::textMessageReceived, socket, [this, index](const QString& text) {
                {
                    std::lock_guard lock(m_state->mutex);
                    m_state->sessions[index].received.push_back(text.toStdString());
                }
                m_state->changed.notify_all();
            });
        QObject::connect(socket, &QWebSocket::disconnected, socket, [this, index, socket] {
            {
                std::lock_guard lock(m_state->mutex);
                auto& session = m_state->sessions[index];
                session.closed = true;
                // When the server closed first, no client code is kept.
                if (!session.closedByServer)
                    session.clientCode = static_cast<std::uint16_t>(socket->closeCode());
            }
            m_state->changed.notify_all();
        });
    }

    std::shared_ptr<State> m_state;
    QThread m_thread;
    // Lives on m_thread and serves as the target of the calls that onThread() posts there.
    QObject m_context;
    QTcpServer* m_tcp = nullptr;
    QWebSocketServer* m_webSockets = nullptr;
    // Entries stay after a session has closed, so the numbers of the later ones do not shift;
    // ~Worker deletes them.
    std::vector<QWebSocket*> m_sockets;
    std::uint16_t m_port = 0;
};

LoopbackServer::LoopbackServer()
    : m_state(std::make_shared<State>())
{
    ensureQtApplication();
    m_worker = std::make_unique<Worker>(m_state);
}

// Defaulted here, where Worker is a complete type, as its unique_ptr needs for deleting it.
// m_worker is declared last and so goes first, which stops the thread.
LoopbackServer::~LoopbackServer() = default;

std::uint16_t LoopbackServer::port() const
{
    return m_worker->port();
}

std::string LoopbackServer::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

// Counts from the next request on; one being answered keeps the copy it has taken.
void LoopbackServer::onHttp(HttpHandler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->http = std::move(handler);
}

void LoopbackServer::onUpgrade(UpgradeGate gate)
{
    std::lock_guard lock(m_state->mutex);
    m_state->gate = std::move(gate);
}

std::uint64_t LoopbackServer::streamedBytes() const
{
    return m_state->streamed;
}

// Returns a copy, so the caller can look through it while the server adds more.
std::vector<HttpRequest> LoopbackServer::httpRequests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

bool LoopbackServer::waitForHttpRequests(std::size_t count, Timeout timeout) const
{
    return m_state->waitFor(timeout, [&] { return m_state->requests.size() >= count; });
}

std::vector<LoopbackServer::Handshake> LoopbackServer::handshakes() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->handshakes;
}

bool LoopbackServer::waitForHandshakes(std::size_t count, Timeout timeout) const
{
    return m_state->waitFor(timeout, [&] { return m_state->handshakes.size() >= count; });
}

std::size_t LoopbackServer::sessionCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->sessions.size();
}

bool LoopbackServer::waitForSessions(std::size_t count, Timeout timeout) const
{
    return m_state->waitFor(timeout, [&] { return m_state->sessions.size() >= count; });
}

std::vector<std::string> LoopbackServer::received(std::size_t session) const
{
    std::lock_guard lock(m_state->mutex);
    // Throws std::out_of_range for a session that has not opened, whereas waitForReceived() waits
    // for it to open.
    return m_state->sessions.at(session).received;
}

bool LoopbackServer::waitForReceived(std::size_t session, std::size_t count, Timeout timeout) const
{
    return m_state->waitFor(timeout, [&] {
        return session < m_state->sessions.size()
               && m_state->sessions[session].received.size() >= count;
    });
}

void LoopbackServer::sendText(std::size_t session, const std::string& text)
{
    // Checked on the caller's thread, so that the exception reaches the test and is not thrown
    // inside the server's event loop.
    requireSession(session);
    m_worker->onThread([&] {
        m_worker->socket(session)->sendTextMessage(
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    });
}

void LoopbackServer::sendBinary(std::size_t session, const std::string& bytes)
{
    requireSession(session);
    m_worker->onThread([&] {
        m_worker->socket(session)->sendBinaryMessage(
            QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    });
}

void LoopbackServer::close(std::size_t session, std::uint16_t code)
{
    requireSession(session);
    m_worker->onThread([&] { m_worker->closeSession(session, code); });
}

// Sessions are added and not removed, so a number that passes here stays valid; a closed session
// passes too.
void LoopbackServer::requireSession(std::size_t session) const
{
    if (session >= sessionCount())
        throw std::out_of_range("no such WebSocket session");
}

bool LoopbackServer::waitForClosed(std::size_t session, Timeout timeout) const
{
    return m_state->waitFor(timeout, [&] {
        return session < m_state->sessions.size() && m_state->sessions[session].closed;
    });
}

std::optional<std::uint16_t> LoopbackServer::closeCodeFromClient(std::size_t session) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->sessions.at(session).clientCode;
}

} // namespace varnolt::testing

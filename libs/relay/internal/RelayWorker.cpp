#include "relay/internal/RelayWorker.h"

#include <algorithm>
#include <memory>
#include <regex>
#include <utility>

#include <QNetworkRequest>
#include <QThreadPool>
#include <QWebSocket>

#include "database/HandedOverWrite.h"
#include "database/UserMessage.h"
#include "mcp/protocol/AccessContext.h"
#include "mcp/protocol/MessageBounds.h"
#include "relay/RelayAddress.h"
#include "relay/RelayError.h"
#include "relay/RelayFrames.h"
#include <sys/resource.h>
#include <unistd.h>

namespace varnolt::detail {

namespace {

// The largest message the session accepts; a larger one fails the socket.
constexpr auto largestIncomingMessage = static_cast<quint64>(RelayClient::largestAnswer);

QByteArray bytes(std::string_view text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Why a session's socket ended. A handshake the relay refused with an HTTP status counts as
// that status, like any other unusable answer.
std::exception_ptr socketFailure(const QWebSocket& socket)
{
    std::string detail = socket.errorString().toStdString();
    static const std::regex refusedHandshake(R"(status code: (\d{3}))");
    std::smatch match;
    if (std::regex_search(detail, match, refusedHandshake))
        return std::make_exception_ptr(RelayError::server(std::stoi(match[1].str())));

    NetworkFailure failure = NetworkFailure::connectionLost;
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::NetworkError:
        failure = NetworkFailure::unreachable;
        break;
    case QAbstractSocket::SocketTimeoutError:
        failure = NetworkFailure::timedOut;
        break;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        failure = NetworkFailure::insecure;
        break;
    default:
        break;
    }
    if (detail.empty() || detail == "Unknown error")
        detail = "closed with code " + std::to_string(static_cast<int>(socket.closeCode()));
    return std::make_exception_ptr(RelayError(RelayError::Network{failure, std::move(detail)}));
}

// Relayed calls are background work: on a busy computer the thread that runs one gives way to
// the window's thread, which would otherwise wait its turn behind them and hold every key press.
// Threads a call starts (a books check on a company's first call) inherit it.
void yieldToTheWindow()
{
    constexpr int niceness = 10;
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    // Linux gives each thread its own niceness; failing leaves the call at the usual one.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceness);
}

} // namespace

RelayWorker::RelayWorker(Config config, QThreadPool& calls)
    : m_config(std::move(config))
    , m_calls(&calls)
    , m_companies(m_config.library)
    , m_device(new DeviceRequests(m_config.baseURL, m_config.library, m_config.timing, this))
    , m_backOff(new QTimer(this))
{
    m_backOff->setSingleShot(true);
    m_backOff->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_backOff, &QTimer::timeout, this, [this] {
        m_delay = std::min(2 * m_wait, m_config.timing.longestDelay);
        attempt();
    });
}

RelayWorker::~RelayWorker() = default;

// The session.

void RelayWorker::start()
{
    if (m_running || m_shutDown)
        return;
    m_running = true;
    ++m_generation;
    m_delay = m_config.timing.firstDelay;
    attempt();
}

void RelayWorker::update(bool allowsAI, bool allowsPhone)
{
    m_config.allowsAI = allowsAI;
    m_config.allowsPhone = allowsPhone;
    if (m_socket != nullptr && m_socket->state() == QAbstractSocket::ConnectedState) {
        try {
            send(RelayFrames::settings(allowsAI, allowsPhone), m_socket);
        } catch (...) {
            // A dead socket shows up as a failed receive.
        }
    }
}

void RelayWorker::stop()
{
    m_running = false;
    ++m_generation;
    m_backOff->stop();
    closeGate();
    if (m_socket == nullptr)
        return;
    QWebSocket* socket = std::exchange(m_socket, nullptr);
    QObject::disconnect(socket, nullptr, this, nullptr);
    delete std::exchange(m_keepAlive, nullptr);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A call that already runs has written or is writing; its caller hears of it before the
    // socket closes, instead of trying again and finding the write done twice.
    closeStopped();
    m_closing = socket;
    QTimer::singleShot(m_config.timing.requestTimeout, socket, [this, socket] {
        if (m_closing == socket)
            closeStopped();
    });
    if (m_backlog == 0)
        closeStopped();
}

void RelayWorker::shutdown()
{
    stop();
    // Answers held back until their upload is deleted go out now: the deletion is abandoned
    // below, the answer must not be.
    for (auto& [number, answer] : std::exchange(m_awaitingDeletion, {}))
        answer();
    closeStopped();
    m_shutDown = true;
    m_device->abandonAll();
}

void RelayWorker::closeStopped()
{
    QWebSocket* socket = m_closing.data();
    m_closing = nullptr;
    if (socket == nullptr)
        return;
    // The socket stays until the relay has answered the close, or a moment later at most.
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(m_config.timing.requestTimeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    socket->flush();
}

void RelayWorker::closeGate()
{
    if (m_gate)
        m_gate->store(false);
    m_gate = nullptr;
}

void RelayWorker::attempt()
{
    if (!m_running)
        return;
    m_wait = m_delay;
    std::uint64_t generation = m_generation;
    m_device->credentials(
        [this, generation](const std::string& token) {
            if (generation == m_generation)
                connectSocket(token);
        },
        [this, generation](std::exception_ptr error) {
            if (generation == m_generation)
                attemptFailed(std::move(error));
        });
}

void RelayWorker::connectSocket(const std::string& token)
{
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Both on the socket, so an oversized frame is refused by its header, before its payload is
    // read, and a message of many frames as soon as their sum passes the limit.
    socket->setMaxAllowedIncomingMessageSize(largestIncomingMessage);
    socket->setMaxAllowedIncomingFrameSize(largestIncomingMessage);
    m_socket = socket;
    m_helloSent = false;
    m_gate = std::make_shared<std::atomic<bool>>(true);

    QObject::connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket == m_socket)
            sayHello();
    });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket == m_socket)
            attemptFailed(socketFailure(*socket));
    });
    QObject::connect(socket,
                     qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                     this,
                     [this, socket](QAbstractSocket::SocketError) {
                         if (socket == m_socket)
                             attemptFailed(socketFailure(*socket));
                     });
    QObject::connect(
        socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
            if (socket == m_socket)
                handleFrame(text, socket);
        });
    // Binary messages are not part of the protocol and are dropped unread.
    QTimer::singleShot(m_config.timing.requestTimeout, socket, [this, socket] {
        if (socket == m_socket && !m_helloSent)
            attemptFailed(std::make_exception_ptr(RelayError(
                RelayError::Network{NetworkFailure::timedOut, "WebSocket handshake timed out"})));
    });

    QNetworkRequest request(RelayAddress::webSocketURL(m_device->base(), "/device/connect"));
    request.setRawHeader("Authorization", "Bearer " + bytes(token));
    report(RelayClient::Connecting{});
    socket->open(request);
}

JSONValue RelayWorker::hello() const
{
    std::vector<CompanyLibrary::Entry> entries = m_config.library.entries();
    return RelayFrames::hello(m_config.server->toolList(false),
                              m_config.server->serverInstructions(),
                              entries,
                              m_config.allowsAI,
                              m_config.allowsPhone);
}

void RelayWorker::sayHello()
{
    try {
        send(hello(), m_socket);
    } catch (...) {
        attemptFailed(std::current_exception());
        return;
    }
    m_helloSent = true;
    report(RelayClient::Connected{});
    sendUndelivered();
    m_delay = m_config.timing.firstDelay;
    m_wait = m_config.timing.firstDelay;

    m_keepAlive = new QTimer(m_socket);
    QPointer<QWebSocket> socket = m_socket;
    QObject::connect(m_keepAlive, &QTimer::timeout, m_keepAlive, [socket] {
        if (socket != nullptr && socket->state() == QAbstractSocket::ConnectedState)
            socket->sendTextMessage(qText(RelayFrames::ping));
    });
    m_keepAlive->start(m_config.timing.keepAlive);
}

void RelayWorker::attemptFailed(std::exception_ptr error)
{
    dropSocket();
    if (!m_running)
        return;
    report(RelayClient::Offline{userMessage(error)});
    m_backOff->start(m_wait);
}

void RelayWorker::dropSocket()
{
    closeGate();
    delete std::exchange(m_keepAlive, nullptr);
    QWebSocket* socket = std::exchange(m_socket, nullptr);
    if (socket == nullptr)
        return;
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

void RelayWorker::report(const RelayClient::Status& status) const
{
    if (!m_config.onStatus || m_shutDown)
        return;
    try {
        m_config.onStatus(status);
    } catch (...) {
        // The owner's display is its own affair; the session goes on.
    }
}

void RelayWorker::report(const RelayClient::Event& event) const
{
    if (!m_config.onEvent || m_shutDown)
        return;
    try {
        m_config.onEvent(event);
    } catch (...) {
        // The owner's handling is its own affair; the session goes on.
    }
}

// Frames and relayed calls.

void RelayWorker::send(const JSONValue& frame, QWebSocket* socket)
{
    for (const std::string& message : RelayFrames::messages(frame)) {
        if (socket == nullptr || socket->state() != QAbstractSocket::ConnectedState)
            throw RelayError(RelayError::Network{NetworkFailure::connectionLost, "not connected"});
        socket->sendTextMessage(qText(message));
    }
}

void RelayWorker::deliver(JSONValue frame, const QPointer<QWebSocket>& socket)
{
    // The call's own session, else the session that followed it once it has said hello.
    QWebSocket* open = socket;
    if (open == nullptr || open->state() != QAbstractSocket::ConnectedState)
        open = m_helloSent ? m_socket : nullptr;
    if (open != nullptr && open->state() == QAbstractSocket::ConnectedState) {
        try {
            send(frame, open);
            return;
        } catch (...) {
            // Kept below.
        }
    }
    // Bounded in number and size; the oldest go first. Only a call that ran has a frame here,
    // and the answers of writes are small.
    const std::size_t size = frame.jsonString().size();
    if (size > largestIncomingMessage)
        return;
    m_undelivered.emplace_back(std::move(frame), size);
    m_undeliveredBytes += size;
    while (m_undelivered.size() > static_cast<std::size_t>(RelayClient::largestBacklog)
           || m_undeliveredBytes > largestIncomingMessage) {
        m_undeliveredBytes -= m_undelivered.front().second;
        m_undelivered.pop_front();
    }
}

void RelayWorker::sendUndelivered()
{
    while (!m_undelivered.empty()) {
        try {
            send(m_undelivered.front().first, m_socket);
        } catch (...) {
            return; // the rest wait for the next session
        }
        m_undeliveredBytes -= m_undelivered.front().second;
        m_undelivered.pop_front();
    }
}

void RelayWorker::handleFrame(const QString& text, const QPointer<QWebSocket>& socket)
{
    const std::string utf8 = text.toStdString();
    // A frame refused before it is read whole, as the server's standard input refuses such a
    // line, is still answered when its id can be read, so that its caller hears of it.
    auto refuse = [&](std::int64_t code, std::string_view reason) {
        std::optional<RelayFrames::RefusedFrame> refused =
            RelayFrames::refusedFrame(utf8, code, reason, [this] { return listedCompanies(); });
        if (!refused)
            return;
        if (refused->event)
            report(*refused->event);
        try {
            send(refused->frame, socket);
        } catch (...) {
            // A dead socket shows up as a failed receive.
        }
    };
    MessageBounds bounds(largestIncomingMessage);
    if (!bounds.takes(utf8)) {
        refuse(MCPServer::invalidRequest, bounds.refusal());
        return;
    }
    JSONValue frame;
    try {
        frame = JSONValue::parse(utf8);
    } catch (const JSONParseError&) {
        refuse(MCPServer::parseError, "Meddelandet är inte giltig JSON.");
        return;
    }
    // A frame whose type cannot be read but whose id can is taken for a call, as when it is
    // refused unread: a call left unanswered costs more than an answer nobody waits for.
    const JSONValue* type = frame["type"];
    const std::string* named = type != nullptr ? type->string() : nullptr;
    const std::string kind = named != nullptr ? *named : "rpc";

    if (kind == "paired") {
        report(RelayFrames::paired(frame, listedCompanies()));
        return;
    }
    if (kind != "rpc" && kind != "queued")
        return;
    const JSONValue* id = frame["id"];
    if (id == nullptr)
        return;
    // A call without its message is still answered, as the server answers a message that is no
    // request, so that its caller hears why.
    const JSONValue* message = frame["message"];
    const JSONValue* given = frame["grant"];
    handleCall(kind,
               *id,
               message != nullptr ? *message : JSONValue(),
               given != nullptr ? *given : JSONValue(JSONValue::Object{}),
               socket);
}

void RelayWorker::handleCall(const std::string& kind,
                             const JSONValue& id,
                             const JSONValue& message,
                             JSONValue grant,
                             const QPointer<QWebSocket>& socket)
{
    const bool live = kind == "rpc";
    if (m_backlog >= RelayClient::largestBacklog) {
        // Not run, so not a failure of the call: no event, and the relay may deliver it again.
        try {
            if (live)
                send(JSONValue::Object{{"type", "result"},
                                       {"id", id},
                                       {"message", RelayFrames::busy(message)}},
                     socket);
            else
                send(JSONValue::Object{{"type", "queuedResult"}, {"id", id}, {"ok", false}},
                     socket);
        } catch (...) {
            // A dead socket shows up as a failed receive.
        }
        return;
    }
    ++m_backlog;

    // A call dropped unstarted because its session went: a live one is not answered (its caller
    // saw the connection fail and asks again); a queued one is told to the relay as not done, on
    // the next session, with no event since it did not run.
    if (live) {
        runCall(message, std::move(grant), m_gate, [this, id, socket](Outcome outcome) {
            --m_backlog;
            if (!outcome.dropped)
                deliver(
                    JSONValue::Object{
                        {"type", "result"},
                        {"id", id},
                        {"message", outcome.answer ? std::move(*outcome.answer) : JSONValue()}},
                    socket);
            callSettled();
        });
        return;
    }
    runCall(message, grant, m_gate, [this, id, message, grant, socket](const Outcome& outcome) {
        --m_backlog;
        const bool ok = !outcome.dropped && RelayFrames::queuedOk(outcome.answer);
        if (!ok && !outcome.dropped)
            report(RelayFrames::queuedFailed(message, grant, outcome.answer, listedCompanies()));
        deliver(JSONValue::Object{{"type", "queuedResult"}, {"id", id}, {"ok", ok}}, socket);
        callSettled();
    });
}

void RelayWorker::callSettled()
{
    if (m_backlog == 0)
        closeStopped();
}

LibraryIds::Ids RelayWorker::listedCompanies()
{
    try {
        return m_companies.listed();
    } catch (...) {
        return {};
    }
}

void RelayWorker::runCall(JSONValue message, JSONValue grant, Gate gate, Done<Outcome> done)
{
    std::optional<std::string> refused;
    try {
        const LibraryIds::Ids* known = &m_companies.ids();
        // A company the kept list lacks may have been set up a moment ago.
        if (RelayFrames::unknownCompany(message, *known))
            known = &m_companies.listed();
        refused = RelayFrames::refusalReason(
            message, grant, m_config.allowsAI, m_config.allowsPhone, *known);
    } catch (...) {
        // The library could not be listed: the call is refused with the reason.
        refused = userMessage(std::current_exception());
    }
    if (refused) {
        done(Outcome{RelayFrames::refusal(message, std::move(*refused))});
        return;
    }

    // Document names are shown in lists: none keeps a character that makes it read as another.
    message = RelayFrames::withCleanedFilename(message);
    std::optional<std::string> blob = RelayFrames::blobId(message);
    if (!blob) {
        callServer(
            std::move(message), std::move(grant), std::nullopt, std::move(gate), std::move(done));
        return;
    }
    auto failed = [message, done](std::exception_ptr error) {
        done(Outcome{RelayFrames::refusal(message, RelayFrames::downloadFailedText(error))});
    };
    m_device->download(
        *blob,
        [this, message, grant, blob, gate, done](DeviceRequests::Blob file) {
            // Said as it is: the tool would name an argument the phone never sent.
            if (file.bytes.isEmpty()) {
                done(Outcome{
                    RelayFrames::refusal(message, std::string(RelayFrames::emptyUploadText))});
                return;
            }
            JSONValue withFile = RelayFrames::replacing(message, [&](JSONValue::Object& arguments) {
                arguments.erase("blob_id");
                arguments.insert_or_assign("content_base64", file.bytes.toBase64().toStdString());
                auto given = arguments.find("filename");
                if (given == arguments.end() || given->second.string() == nullptr)
                    arguments.insert_or_assign("filename", file.filename);
            });
            callServer(std::move(withFile), grant, blob, gate, done);
        },
        failed);
}

void RelayWorker::callServer(JSONValue message,
                             JSONValue grant,
                             const std::optional<std::string>& blob,
                             Gate gate,
                             Done<Outcome> done)
{
    std::shared_ptr<const MCPServer> server = m_config.server;
    m_calls->start([this,
                    server,
                    message = std::move(message),
                    grant = std::move(grant),
                    blob,
                    gate = std::move(gate),
                    done = std::move(done)] {
        // A call whose answer can no longer be delivered is not started: its caller would try
        // again and find the write done twice.
        const bool started = gate != nullptr && gate->load();
        std::optional<JSONValue> answer;
        if (started) {
            yieldToTheWindow();
            // The service's writes, not the user's: closing the window never asks about them
            // (at a hundred calls a second the question would come and go by itself, and the
            // window stay), and the end cuts one off as it cuts off upkeep. Its caller, left
            // without an answer, asks again.
            const UpkeepWrites notTheUsers;
            try {
                answer =
                    RelayFrames::inSwedish(server->handle(message, AccessContext::remote(grant)));
            } catch (...) {
                answer = RelayFrames::refusal(message, userMessage(std::current_exception()));
            }
        }
        // Back on the client's thread; the client waits for its calls before it goes away.
        QMetaObject::invokeMethod(
            this,
            [this, blob, done, started, answer = std::move(answer)] {
                if (m_shutDown)
                    return;
                if (!started) {
                    done(Outcome{std::nullopt, true});
                    return;
                }
                // The upload is let go on the relay only once the tool has stored it; a file the
                // tool refused stays there with the refusal.
                if (!blob || !answer || !RelayFrames::queuedOk(answer)) {
                    done(Outcome{answer});
                    return;
                }
                const std::uint64_t number = ++m_deletions;
                m_awaitingDeletion.emplace(number, [done, answer] { done(Outcome{answer}); });
                auto answered = [this, number] {
                    auto waiting = m_awaitingDeletion.extract(number);
                    if (!waiting.empty())
                        waiting.mapped()();
                };
                m_device->request(
                    "/device/blobs/" + RelayAddress::idSegment(*blob),
                    "DELETE",
                    std::nullopt,
                    [answered](const QByteArray&) { answered(); },
                    [answered](const std::exception_ptr&) { answered(); });
            },
            Qt::QueuedConnection);
    });
}

} // namespace varnolt::detail

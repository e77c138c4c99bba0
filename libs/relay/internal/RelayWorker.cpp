#include "relay/internal/RelayWorker.h"

#include <algorithm>
#include <memory>
#include <regex>
#include <utility>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>
#include <QWebSocket>

#include "core/foundation/Text.h"
#include "database/UserMessage.h"
#include "mcp/protocol/AccessContext.h"
#include "mcp/protocol/MessageBounds.h"
#include "relay/DeviceToken.h"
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

std::exception_ptr replyFailure(QNetworkReply::NetworkError code, const QString& detail)
{
    NetworkFailure failure = NetworkFailure::other;
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        failure = NetworkFailure::unreachable;
        break;
    // A transfer time-out aborts the request, which Qt reports as cancelled.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::ProxyTimeoutError:
        failure = NetworkFailure::timedOut;
        break;
    case QNetworkReply::SslHandshakeFailedError:
        failure = NetworkFailure::insecure;
        break;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        failure = NetworkFailure::connectionLost;
        break;
    default:
        break;
    }
    return std::make_exception_ptr(RelayError(RelayError::Network{failure, detail.toStdString()}));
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

std::optional<int> httpStatus(const QNetworkReply& reply)
{
    QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

std::string filenameHeader(const QNetworkReply& reply)
{
    if (!reply.hasRawHeader("X-Filename"))
        return "underlag";
    std::string name = QByteArray::fromPercentEncoding(reply.rawHeader("X-Filename")).toStdString();
    if (name.empty() || !text::isValidUtf8(name))
        return "underlag";
    return name;
}

} // namespace

RelayWorker::RelayWorker(Config config, QThreadPool& calls)
    : m_config(std::move(config))
    , m_calls(&calls)
    , m_companies(m_config.library)
    , m_network(new QNetworkAccessManager(this))
    , m_backOff(new QTimer(this))
{
    try {
        m_base = RelayAddress::checkedBase(m_config.baseURL);
    } catch (...) {
        m_baseError = std::current_exception();
    }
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
    // The socket stays until the relay has answered the close, or a moment later at most.
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(m_config.timing.requestTimeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    socket->flush();
}

void RelayWorker::shutdown()
{
    stop();
    m_shutDown = true;
    for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>())
        QObject::disconnect(reply, nullptr, this, nullptr);
}

void RelayWorker::attempt()
{
    if (!m_running)
        return;
    m_wait = m_delay;
    std::uint64_t generation = m_generation;
    credentials(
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

    QNetworkRequest request(RelayAddress::webSocketURL(*m_base, "/device/connect"));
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
    const JSONValue* type = frame["type"];
    if (type == nullptr || type->string() == nullptr)
        return;
    const std::string& kind = *type->string();

    if (kind == "paired") {
        report(RelayFrames::paired(frame, listedCompanies()));
        return;
    }
    if (kind != "rpc" && kind != "queued")
        return;
    const JSONValue* id = frame["id"];
    const JSONValue* message = frame["message"];
    if (id == nullptr || message == nullptr)
        return;
    const JSONValue* given = frame["grant"];
    handleCall(
        kind, *id, *message, given != nullptr ? *given : JSONValue(JSONValue::Object{}), socket);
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

    if (live) {
        runCall(message, std::move(grant), [this, id, socket](std::optional<JSONValue> answer) {
            --m_backlog;
            try {
                send(JSONValue::Object{{"type", "result"},
                                       {"id", id},
                                       {"message", answer ? std::move(*answer) : JSONValue()}},
                     socket);
            } catch (...) {
                // The relay asks again if it needs to.
            }
        });
        return;
    }
    runCall(
        message, grant, [this, id, message, grant, socket](const std::optional<JSONValue>& answer) {
            --m_backlog;
            bool ok = RelayFrames::queuedOk(answer);
            if (!ok)
                report(RelayFrames::queuedFailed(message, grant, answer, listedCompanies()));
            try {
                send(JSONValue::Object{{"type", "queuedResult"}, {"id", id}, {"ok", ok}}, socket);
            } catch (...) {
                // A dead socket shows up as a failed receive; the call itself has run.
            }
        });
}

LibraryIds::Ids RelayWorker::listedCompanies()
{
    try {
        return m_companies.listed();
    } catch (...) {
        return {};
    }
}

void RelayWorker::runCall(JSONValue message, JSONValue grant, Done<std::optional<JSONValue>> done)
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
        done(RelayFrames::refusal(message, std::move(*refused)));
        return;
    }

    std::optional<std::string> blob = RelayFrames::blobId(message);
    if (!blob) {
        callServer(std::move(message), std::move(grant), std::nullopt, std::move(done));
        return;
    }
    auto failed = [message, done](std::exception_ptr error) {
        done(RelayFrames::refusal(message,
                                  "Kunde inte hämta filen från reläet: " + userMessage(error)));
    };
    download(
        *blob,
        [this, message, grant, blob, done](Blob file) {
            JSONValue withFile = RelayFrames::replacing(message, [&](JSONValue::Object& arguments) {
                arguments.erase("blob_id");
                arguments.insert_or_assign("content_base64", file.bytes.toBase64().toStdString());
                auto given = arguments.find("filename");
                if (given == arguments.end() || given->second.string() == nullptr)
                    arguments.insert_or_assign("filename", file.filename);
            });
            callServer(std::move(withFile), grant, blob, done);
        },
        failed);
}

void RelayWorker::callServer(JSONValue message,
                             JSONValue grant,
                             const std::optional<std::string>& blob,
                             Done<std::optional<JSONValue>> done)
{
    std::shared_ptr<const MCPServer> server = m_config.server;
    m_calls->start([this,
                    server,
                    message = std::move(message),
                    grant = std::move(grant),
                    blob,
                    done = std::move(done)] {
        yieldToTheWindow();
        std::optional<JSONValue> answer;
        try {
            answer = server->handle(message, AccessContext::remote(grant));
        } catch (...) {
            answer = RelayFrames::refusal(message, userMessage(std::current_exception()));
        }
        // Back on the client's thread; the client waits for its calls before it goes away.
        QMetaObject::invokeMethod(
            this,
            [this, blob, done, answer = std::move(answer)] {
                if (m_shutDown)
                    return;
                // The upload is let go on the relay only once the tool has stored it; a file the
                // tool refused stays there with the refusal.
                if (!blob || !answer || !RelayFrames::queuedOk(answer)) {
                    done(answer);
                    return;
                }
                request(
                    "/device/blobs/" + RelayAddress::idSegment(*blob),
                    "DELETE",
                    std::nullopt,
                    [done, answer](const QByteArray&) { done(answer); },
                    [done, answer](const std::exception_ptr&) { done(answer); });
            },
            Qt::QueuedConnection);
    });
}

// HTTP.

QNetworkRequest RelayWorker::deviceRequest(const QUrl& url) const
{
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(m_config.timing.requestTimeout.count()));
    // A redirect would carry the token to an address nobody checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    return request;
}

RelayWorker::Bounds RelayWorker::deviceBounds() const
{
    return Bounds{RelayClient::largestAnswer, m_config.timing.requestDeadline};
}

std::string RelayWorker::account() const
{
    return RelayAddress::account(*m_base);
}

// The one reader of relay answers. The body is taken off the reply as it arrives, a piece at a
// time, and the bytes actually received are counted, so both bounds hold while the answer
// arrives, whatever the size of its pieces: a body of more than `limit` bytes is refused by its
// announced length or as soon as the bytes received pass it, and a reply still running at
// `deadline` is cut off however steadily it trickles. Either ends the request at once, its bytes
// let go; so does a transfer that breaks off or falls silent, which never counts as a body.
template <typename T>
void RelayWorker::receive(QNetworkReply* reply,
                          Bounds bounds,
                          std::function<T(QNetworkReply&, QByteArray)> read,
                          Done<T> done,
                          Failed failed)
{
    enum class Cut { no, tooLarge, late };

    struct State
    {
        Cut cut = Cut::no;
        QByteArray body;
    };

    auto state = std::make_shared<State>();
    const std::int64_t limit = bounds.limit;
    auto stop = [reply, state](Cut why) {
        if (state->cut != Cut::no || reply->isFinished())
            return;
        state->cut = why;
        state->body = QByteArray();
        reply->abort();
    };
    // Qt's network thread hands on no more than this until it has been read; without it, it reads
    // on as fast as the relay sends and queues it all for this thread, which sees none of it
    // while the pieces keep coming. It learns the size only from a request that has started, and
    // a request with a body starts on the next turn of the event loop: told again then, and once
    // more when the answer's head has come.
    const auto piece = std::min<std::int64_t>(limit + 1, readPiece);
    auto limitBuffer = [reply, piece] {
        reply->setReadBufferSize(piece);
    };
    limitBuffer();
    QTimer::singleShot(0, reply, limitBuffer);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, limitBuffer);
    auto take = [reply, state, limit, stop] {
        if (state->cut != Cut::no)
            return;
        QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > limit) {
            stop(Cut::tooLarge);
            return;
        }
        if (announced.isValid() && state->body.isEmpty())
            state->body.reserve(static_cast<qsizetype>(announced.toLongLong()));
        QByteArray& body = state->body;
        while (reply->bytesAvailable() > 0) {
            // One byte past the limit, so a body past it shows as such.
            const qint64 count = std::min(limit + 1 - body.size(), reply->bytesAvailable());
            const qsizetype at = body.size();
            body.resize(at + count);
            body.resize(at + std::max<qint64>(0, reply->read(body.data() + at, count)));
            if (body.size() > limit) {
                stop(Cut::tooLarge);
                return;
            }
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, this, take);
    QObject::connect(reply, &QNetworkReply::readyRead, this, take);
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, this, [stop] { stop(Cut::late); });
    deadline->start(bounds.deadline);
    QObject::connect(
        reply,
        &QNetworkReply::finished,
        this,
        [reply,
         limit,
         state,
         take,
         deadline,
         read = std::move(read),
         done = std::move(done),
         failed = std::move(failed)] {
            deadline->stop();
            reply->deleteLater();
            take();
            const Cut cut = state->cut;
            QByteArray body = std::exchange(state->body, QByteArray());
            if (cut == Cut::late) {
                failed(std::make_exception_ptr(RelayError(
                    RelayError::Network{NetworkFailure::timedOut, "request deadline passed"})));
                return;
            }
            if (cut == Cut::tooLarge) {
                failed(std::make_exception_ptr(RelayError(RelayError::AnswerTooLarge{limit})));
                return;
            }
            // A status that is not a success comes with an error of its own; the status says
            // more. Any other error means the answer never came whole.
            if (reply->error() != QNetworkReply::NoError
                && (reply->error() < QNetworkReply::ProxyConnectionRefusedError
                    || !httpStatus(*reply))) {
                failed(replyFailure(reply->error(), reply->errorString()));
                return;
            }
            std::optional<T> value;
            try {
                value = read(*reply, std::move(body));
            } catch (...) {
                failed(std::current_exception());
                return;
            }
            done(std::move(*value));
        });
}

JSONValue RelayWorker::decoded(const QByteArray& body)
{
    try {
        return JSONValue::parse(
            std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    } catch (const std::exception& failure) {
        throw RelayError(RelayError::UnreadableAnswer{failure.what()});
    }
}

void RelayWorker::credentials(Done<std::string> done, Failed failed)
{
    if (m_baseError) {
        failed(m_baseError);
        return;
    }
    if (std::optional<std::string> token = DeviceToken::read(m_config.library.root(), account())) {
        done(*token);
        return;
    }
    QNetworkReply* reply = m_network->sendCustomRequest(
        deviceRequest(RelayAddress::routeURL(*m_base, "device/register")), "POST");
    receive<std::string>(
        reply,
        deviceBounds(),
        [this](QNetworkReply& answer, const QByteArray& body) {
            std::optional<int> status = httpStatus(answer);
            if (!status)
                throw RelayError::server(0);
            if (*status != 200)
                throw RelayError::server(*status);
            JSONValue value = decoded(body);
            const JSONValue* deviceId = value["deviceId"];
            const JSONValue* secret = value["secret"];
            if (deviceId == nullptr || deviceId->string() == nullptr || secret == nullptr
                || secret->string() == nullptr)
                throw RelayError::server(0);
            std::string token = *deviceId->string() + "." + *secret->string();
            DeviceToken::save(token, m_config.library.root(), account());
            return token;
        },
        std::move(done),
        std::move(failed));
}

void RelayWorker::request(const std::string& route,
                          const QByteArray& method,
                          std::optional<QByteArray> body,
                          const Done<QByteArray>& done,
                          const Failed& failed)
{
    credentials(
        [this, route, method, body = std::move(body), done, failed](const std::string& token) {
            QNetworkRequest request = deviceRequest(RelayAddress::routeURL(*m_base, route));
            request.setRawHeader("Authorization", "Bearer " + bytes(token));
            if (body)
                request.setRawHeader("Content-Type", "application/json");
            QNetworkReply* reply = body ? m_network->sendCustomRequest(request, method, *body)
                                        : m_network->sendCustomRequest(request, method);
            receive<QByteArray>(
                reply,
                deviceBounds(),
                [this](QNetworkReply& answer, QByteArray body) {
                    std::optional<int> status = httpStatus(answer);
                    if (!status)
                        throw RelayError::server(0);
                    if (*status == 401) {
                        DeviceToken::remove(m_config.library.root(), account());
                        throw RelayError::server(401);
                    }
                    if (*status < 200 || *status > 299)
                        throw RelayError::server(*status);
                    return body;
                },
                done,
                failed);
        },
        failed);
}

void RelayWorker::download(const std::string& blobId, const Done<Blob>& done, const Failed& failed)
{
    std::string route;
    try {
        route = "device/blobs/" + RelayAddress::idSegment(blobId);
    } catch (...) {
        failed(std::current_exception());
        return;
    }
    credentials(
        [this, route, done, failed](const std::string& token) {
            QNetworkRequest request = deviceRequest(RelayAddress::routeURL(*m_base, route));
            request.setRawHeader("Authorization", "Bearer " + bytes(token));
            receive<Blob>(
                m_network->get(request),
                Bounds{RelayClient::largestUpload, m_config.timing.uploadDeadline},
                [](QNetworkReply& answer, QByteArray body) {
                    std::optional<int> status = httpStatus(answer);
                    if (!status)
                        throw RelayError::server(0);
                    if (*status != 200)
                        throw RelayError::server(*status);
                    return Blob{std::move(body), filenameHeader(answer)};
                },
                done,
                failed);
        },
        failed);
}

} // namespace varnolt::detail

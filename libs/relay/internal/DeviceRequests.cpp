#include "relay/internal/DeviceRequests.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "core/foundation/Text.h"
#include "relay/DeviceToken.h"
#include "relay/RelayAddress.h"
#include "relay/RelayError.h"
#include "relay/RelayFrames.h"

namespace varnolt::detail {

namespace {

QByteArray tokenBytes(std::string_view text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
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
    if (!text::isValidUtf8(name))
        return "underlag";
    // The phone's name is shown in lists: a direction override would make it read as another.
    return RelayFrames::headerFilename(name);
}

} // namespace

DeviceRequests::DeviceRequests(const std::string& baseURL,
                               CompanyLibrary library,
                               RelayClient::Timing timing,
                               QObject* parent)
    : QObject(parent)
    , m_library(std::move(library))
    , m_timing(timing)
    , m_network(new QNetworkAccessManager(this))
{
    try {
        m_base = RelayAddress::checkedBase(baseURL);
    } catch (...) {
        m_baseError = std::current_exception();
    }
}

void DeviceRequests::abandonAll()
{
    for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>())
        QObject::disconnect(reply, nullptr, this, nullptr);
}

QNetworkRequest DeviceRequests::deviceRequest(const QUrl& url) const
{
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(m_timing.requestTimeout.count()));
    // A redirect would carry the token to an address nobody checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    return request;
}

DeviceRequests::Bounds DeviceRequests::deviceBounds() const
{
    return Bounds{RelayClient::largestAnswer, m_timing.requestDeadline};
}

std::string DeviceRequests::account() const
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
void DeviceRequests::receive(QNetworkReply* reply,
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

JSONValue DeviceRequests::decoded(const QByteArray& body)
{
    try {
        return JSONValue::parse(
            std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    } catch (const std::exception& failure) {
        throw RelayError(RelayError::UnreadableAnswer{failure.what()});
    }
}

void DeviceRequests::credentials(Done<std::string> done, Failed failed)
{
    if (m_baseError) {
        failed(m_baseError);
        return;
    }
    if (std::optional<std::string> token = DeviceToken::read(m_library.root(), account())) {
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
            DeviceToken::save(token, m_library.root(), account());
            return token;
        },
        std::move(done),
        std::move(failed));
}

void DeviceRequests::request(const std::string& route,
                             const QByteArray& method,
                             std::optional<QByteArray> body,
                             const Done<QByteArray>& done,
                             const Failed& failed)
{
    credentials(
        [this, route, method, body = std::move(body), done, failed](const std::string& token) {
            QNetworkRequest request = deviceRequest(RelayAddress::routeURL(*m_base, route));
            request.setRawHeader("Authorization", "Bearer " + tokenBytes(token));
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
                        DeviceToken::remove(m_library.root(), account());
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

void DeviceRequests::download(const std::string& blobId,
                              const Done<Blob>& done,
                              const Failed& failed)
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
            request.setRawHeader("Authorization", "Bearer " + tokenBytes(token));
            receive<Blob>(
                m_network->get(request),
                Bounds{RelayClient::largestUpload, m_timing.uploadDeadline},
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

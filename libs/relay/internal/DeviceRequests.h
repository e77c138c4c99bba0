#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include "database/CompanyLibrary.h"
#include "mcp/JSONValue.h"
#include "relay/RelayClient.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace varnolt::detail {

// The relay's HTTP device routes: the device token (read from its file or got by registering),
// requests with it, and uploaded files. Every answer is bounded in size and time while it arrives.
// Lives on the relay client's thread beside the session, which asks it for the token, and every
// member function runs there.
class DeviceRequests : public QObject
{
public:
    template <typename T>
    using Done = std::function<void(T)>;
    using Failed = std::function<void(std::exception_ptr)>;

    // An uploaded file fetched from the relay.
    struct Blob
    {
        QByteArray bytes;
        std::string filename;
    };

    DeviceRequests(const std::string& baseURL,
                   CompanyLibrary library,
                   RelayClient::Timing timing,
                   QObject* parent);

    // The checked base address; only once credentials() has succeeded.
    const QUrl& base() const { return *m_base; }

    // The device token from its file, or a new one from registering the device.
    void credentials(Done<std::string> done, Failed failed);
    // One request to a device route with the token: the body of a 2xx answer. A 401 deletes the
    // token file. `route` is in encoded form.
    void request(const std::string& route,
                 const QByteArray& method,
                 std::optional<QByteArray> body,
                 const Done<QByteArray>& done,
                 const Failed& failed);
    // An uploaded file; the token file is left alone whatever the answer.
    void download(const std::string& blobId, const Done<Blob>& done, const Failed& failed);

    // Every request still under way is abandoned; nothing is reported afterwards.
    void abandonAll();

    // The body of an answer as JSON; RelayError::UnreadableAnswer when it is not.
    static JSONValue decoded(const QByteArray& body);

private:
    QNetworkRequest deviceRequest(const QUrl& url) const;
    std::string account() const;

    // The most of an answer Qt holds before it is read.
    static constexpr std::int64_t readPiece = std::int64_t{256} * 1024;

    // What an answer may cost: its body in bytes and its whole time.
    struct Bounds
    {
        std::int64_t limit = 0;
        std::chrono::milliseconds deadline{0};
    };

    Bounds deviceBounds() const;
    template <typename T>
    void receive(QNetworkReply* reply,
                 Bounds bounds,
                 std::function<T(QNetworkReply&, QByteArray body)> read,
                 Done<T> done,
                 Failed failed);

    CompanyLibrary m_library;
    RelayClient::Timing m_timing;
    std::optional<QUrl> m_base;
    std::exception_ptr m_baseError;
    QNetworkAccessManager* m_network;
};

} // namespace varnolt::detail

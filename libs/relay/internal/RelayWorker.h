#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "database/CompanyLibrary.h"
#include "mcp/JSONValue.h"
#include "mcp/MCPServer.h"
#include "relay/RelayClient.h"
#include "relay/internal/LibraryIds.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QThreadPool;
class QWebSocket;

namespace varnolt::detail {

// The relay client's state and its network objects. It lives on the client's thread and every
// member function runs there; relayed calls run on the client's pool of call threads and come
// back here with their answers. Work that waits on the network continues in callbacks, so the
// session, the device operations and the calls interleave without blocking one another.
class RelayWorker : public QObject
{
public:
    template <typename T>
    using Done = std::function<void(T)>;
    using Failed = std::function<void(std::exception_ptr)>;

    struct Config
    {
        std::string baseURL;
        std::shared_ptr<const MCPServer> server;
        CompanyLibrary library;
        bool allowsAI = false;
        bool allowsPhone = false;
        RelayClient::StatusCallback onStatus;
        RelayClient::EventCallback onEvent;
        RelayClient::Timing timing;
    };

    // An uploaded file fetched from the relay.
    struct Blob
    {
        QByteArray bytes;
        std::string filename;
    };

    RelayWorker(Config config, QThreadPool& calls);
    ~RelayWorker() override;

    void start();
    void update(bool allowsAI, bool allowsPhone);
    void stop();
    // stop(), and every request still under way is abandoned; nothing is reported afterwards.
    void shutdown();

    // One request to a device route with the token: the body of a 2xx answer. A 401 deletes the
    // token file. `route` is in encoded form.
    void request(const std::string& route,
                 const QByteArray& method,
                 std::optional<QByteArray> body,
                 const Done<QByteArray>& done,
                 const Failed& failed);
    // The device token from its file, or a new one from registering the device.
    void credentials(Done<std::string> done, Failed failed);
    // An uploaded file; the token file is left alone whatever the answer.
    void download(const std::string& blobId, const Done<Blob>& done, const Failed& failed);

    // The body of an answer as JSON; RelayError::UnreadableAnswer when it is not.
    static JSONValue decoded(const QByteArray& body);

private:
    // The session.
    void attempt();
    void connectSocket(const std::string& token);
    void sayHello();
    JSONValue hello() const;
    void attemptFailed(std::exception_ptr error);
    void dropSocket();
    void report(const RelayClient::Status& status) const;
    void report(const RelayClient::Event& event) const;

    // Frames and relayed calls.
    void handleFrame(const QString& text, const QPointer<QWebSocket>& socket);
    void handleCall(const std::string& kind,
                    const JSONValue& id,
                    const JSONValue& message,
                    JSONValue grant,
                    const QPointer<QWebSocket>& socket);
    // The ids of the library's set-up companies, listed now; none when the library cannot be
    // listed (then no company can be vouched for).
    LibraryIds::Ids listedCompanies();
    void runCall(JSONValue message, JSONValue grant, Done<std::optional<JSONValue>> done);
    void callServer(JSONValue message,
                    JSONValue grant,
                    const std::optional<std::string>& blob,
                    Done<std::optional<JSONValue>> done);
    static void send(const JSONValue& frame, QWebSocket* socket);

    // HTTP.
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

    Config m_config;
    QThreadPool* m_calls;
    LibraryIds m_companies;
    // Relayed calls taken and not yet answered.
    int m_backlog = 0;
    std::optional<QUrl> m_base;
    std::exception_ptr m_baseError;
    QNetworkAccessManager* m_network;

    bool m_running = false;
    bool m_shutDown = false;
    // Changes with every start() and stop(), so that a callback of an earlier loop does nothing.
    std::uint64_t m_generation = 0;
    QWebSocket* m_socket = nullptr;
    bool m_helloSent = false;
    QTimer* m_keepAlive = nullptr;
    QTimer* m_backOff;
    std::chrono::milliseconds m_delay{0};
    std::chrono::milliseconds m_wait{0};
};

} // namespace varnolt::detail

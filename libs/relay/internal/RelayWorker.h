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
#include "relay/internal/DeviceRequests.h"
#include "relay/internal/LibraryIds.h"

class QThreadPool;
class QWebSocket;

namespace varnolt::detail {

// The relay client's session and relayed calls. It lives on the client's thread and every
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

    RelayWorker(Config config, QThreadPool& calls);
    ~RelayWorker() override;

    void start();
    void update(bool allowsAI, bool allowsPhone);
    void stop();
    // stop(), and every request still under way is abandoned; nothing is reported afterwards.
    void shutdown();

    // The relay's HTTP device routes, with the token.
    DeviceRequests& device() { return *m_device; }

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

    Config m_config;
    QThreadPool* m_calls;
    LibraryIds m_companies;
    // Relayed calls taken and not yet answered.
    int m_backlog = 0;
    DeviceRequests* m_device;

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

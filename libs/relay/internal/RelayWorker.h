#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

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
    // Ends the loop. Calls still waiting are not started; the socket stays open (not read any
    // more) until the calls already running have answered on it, or the request time-out.
    void stop();
    // stop(), the socket closed whatever still runs, and every request still under way is
    // abandoned; nothing is reported afterwards.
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
    // Whether the session a call came in on still takes its answer; shared with the call
    // threads, which start no call once it is false.
    using Gate = std::shared_ptr<std::atomic<bool>>;

    // What became of a call: its answer, or nothing when it was dropped unstarted because its
    // session went.
    struct Outcome
    {
        std::optional<JSONValue> answer;
        bool dropped = false;
    };

    void runCall(JSONValue message, JSONValue grant, Gate gate, Done<Outcome> done);
    void callServer(JSONValue message,
                    JSONValue grant,
                    const std::optional<std::string>& blob,
                    Gate gate,
                    Done<Outcome> done);
    static void send(const JSONValue& frame, QWebSocket* socket);
    // Sends an answer on the socket its call came in on; when that is gone, keeps it for the
    // next session, so that a call that ran is never left unanswered.
    void deliver(JSONValue frame, const QPointer<QWebSocket>& socket);
    void sendUndelivered();
    void closeGate();
    // Closes the stopped session's socket (1001), if any.
    void closeStopped();
    // After each call's answer: a stopped session closes once its last call has answered.
    void callSettled();

    Config m_config;
    QThreadPool* m_calls;
    LibraryIds m_companies;
    // Relayed calls taken and not yet answered.
    int m_backlog = 0;
    Gate m_gate;
    // Answers whose session went before they could be sent, oldest first, with their size;
    // bounded.
    std::deque<std::pair<JSONValue, std::size_t>> m_undelivered;
    std::size_t m_undeliveredBytes = 0;
    // Answers of stored uploads, sent once the upload is deleted on the relay, by number.
    std::map<std::uint64_t, std::function<void()>> m_awaitingDeletion;
    std::uint64_t m_deletions = 0;
    // A stopped session's socket, kept open while its running calls answer.
    QPointer<QWebSocket> m_closing;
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

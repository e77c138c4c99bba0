#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QFuture>

#include "core/foundation/Instant.h"
#include "database/CompanyLibrary.h"
#include "mcp/MCPServer.h"
#include "relay/RelayError.h"

namespace varnolt {

namespace detail {
class RelayWorker;
} // namespace detail

// Keeps this computer reachable for paired web AI services and linked phones through the relay
// server: registers the device (its token in a file in the data root), holds one WebSocket
// session that announces the tools, instructions and companies, sends a keep-alive and reconnects
// with a growing delay, and runs every relayed call through the MCP server with the rights of the
// pairing that sent it. It also creates pairing codes and camera links and lists and revokes them.
//
// Everything runs on the client's own thread, which needs a QCoreApplication to exist. The two
// callbacks are called on that thread; an owner that shows the state on screen moves it to its
// own thread. Every public operation may be called from any thread.
class RelayClient
{
public:
    using RelayError = varnolt::RelayError;

    // The state of the session.
    struct Offline
    {
        // The message of the failure that ended the last attempt.
        std::string reason;
        bool operator==(const Offline&) const = default;
    };

    // A WebSocket has been opened and the hello is on its way.
    struct Connecting
    {
        bool operator==(const Connecting&) const = default;
    };

    // The hello has been sent.
    struct Connected
    {
        bool operator==(const Connected&) const = default;
    };

    using Status = std::variant<Offline, Connecting, Connected>;

    // An AI service has just been paired.
    struct Paired
    {
        std::string client;
        // Only ids of companies in the library.
        std::vector<std::string> companies;
        std::string permission;
        bool operator==(const Paired&) const = default;
    };

    // A call the relay kept while this computer was away, whose answer is a failure.
    struct QueuedFailed
    {
        std::string client;
        // The call's company, when it names a company of the library.
        std::optional<std::string> companyId;
        // "Ett underlag" or "Ett utkast".
        std::string what;
        std::string reason;
        bool operator==(const QueuedFailed&) const = default;
    };

    using Event = std::variant<Paired, QueuedFailed>;

    struct Pairing
    {
        // The code to show to the user.
        std::string code;
        // The address the user gives the AI service.
        std::string connectorURL;
        // The code's lifetime in seconds.
        std::int64_t expiresIn = 600;
        bool operator==(const Pairing&) const = default;
    };

    // A paired AI service.
    struct Connection
    {
        std::string id;
        std::string client;
        std::vector<std::string> companies;
        // "read" or "drafts" (any other text passes through).
        std::string permission;
        std::optional<Instant> createdAt;
        bool operator==(const Connection&) const = default;
    };

    // A phone's link to one company's inbox.
    struct CameraLink
    {
        std::string id;
        std::string label;
        std::string companyId;
        std::optional<Instant> createdAt;
        bool operator==(const CameraLink&) const = default;
    };

    // A camera link just created: its id and the address the phone opens.
    struct NewCameraLink
    {
        std::string id;
        std::string url;
        bool operator==(const NewCameraLink&) const = default;
    };

    // The waits of the client; tests shorten them.
    struct Timing
    {
        // The first reconnection delay and the one after a session that sent its hello.
        std::chrono::milliseconds firstDelay{1000};
        // The delay doubles up to this.
        std::chrono::milliseconds longestDelay{30000};
        // Between two keep-alive pings.
        std::chrono::milliseconds keepAlive{30000};
        // For each HTTP request and for the WebSocket handshake: the longest silence of an HTTP
        // answer, the whole handshake.
        std::chrono::milliseconds requestTimeout{60000};
        // The longest a device request (registration included) may take in all, however steadily
        // the relay trickles its answer.
        std::chrono::milliseconds requestDeadline{60000};
        // The same for fetching an uploaded file.
        std::chrono::milliseconds uploadDeadline{60000};
    };

    // The largest answer taken to a device request, as for a message or frame of the session: a
    // larger one is dropped as it arrives, never held whole, and fails with
    // RelayError::AnswerTooLarge (a message or frame ends the session with 1009).
    static constexpr std::int64_t largestAnswer = std::int64_t{4} * 1024 * 1024;
    // The same for an uploaded file fetched for a relayed call.
    static constexpr std::int64_t largestUpload = std::int64_t{64} * 1024 * 1024;

    // The most relayed calls taken at once, running or waiting; a call past them is answered at
    // once with RelayFrames::busy (a queued one with "ok" false), so a flood of calls costs a
    // bounded amount of memory and every caller hears of its call.
    static constexpr int largestBacklog = 256;
    // How many relayed calls run side by side; the MCP server and its tool set allow that.
    static constexpr int callThreads = 4;

    using StatusCallback = std::function<void(const Status&)>;
    using EventCallback = std::function<void(const Event&)>;

    // Creates the client's thread; connects nothing until start(). `baseURL` is the relay's base
    // address; one the token must not go to (see RelayAddress::checkedBase) makes every request
    // and every attempt fail with RelayError::InsecureAddress.
    RelayClient(std::string baseURL,
                std::shared_ptr<const MCPServer> server,
                CompanyLibrary library,
                bool allowsAI,
                bool allowsPhone,
                StatusCallback onStatus,
                EventCallback onEvent,
                Timing timing);
    RelayClient(std::string baseURL,
                std::shared_ptr<const MCPServer> server,
                CompanyLibrary library,
                bool allowsAI,
                bool allowsPhone,
                StatusCallback onStatus,
                EventCallback onEvent);
    // Stops the session (closing the socket with 1001), waits for relayed calls still running and
    // ends the thread. No callback runs once it has returned. Never destroy the client from inside
    // one of its callbacks.
    ~RelayClient();
    RelayClient(const RelayClient&) = delete;
    RelayClient& operator=(const RelayClient&) = delete;

    // Starts the connection loop; nothing when it runs already.
    void start();
    // Stores the two switches; sends them as a settings frame while a socket exists.
    void update(bool allowsAI, bool allowsPhone);
    // Ends the loop: the socket is closed with 1001 (going away), a back-off wait ends at once.
    // Reports no status.
    void stop();

    // The device operations. Each future holds the result or the failure (RelayError, or
    // RelayError::Network for a request that got no answer).
    QFuture<Pairing> pairingCode(std::vector<std::string> companies, std::string permission);
    QFuture<std::vector<Connection>> connections();
    QFuture<void> revoke(const std::string& id);
    QFuture<NewCameraLink>
    createCameraLink(std::string companyId, std::string companyName, std::string label);
    QFuture<std::vector<CameraLink>> cameraLinks();
    QFuture<void> revokeCameraLink(const std::string& id);

private:
    struct Threads;

    template <typename Work>
    void onThread(Work&& work);
    QFuture<void> remove(const std::string& route, const std::string& id);

    std::unique_ptr<Threads> m_threads;
    // Lives on the client's thread and is deleted there.
    detail::RelayWorker* m_worker = nullptr;
};

} // namespace varnolt

#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Small HTTP and WebSocket servers on 127.0.0.1 for the tests of network clients. Kept apart from
// the core test support so that only Qt tests link Qt.
namespace varnolt::testing {

// Qt's network classes need an application object; tests that use them call this first. The
// application lives until the process ends; nothing runs its event loop (every Qt object of the
// tests lives on a thread of its own).
void ensureQtApplication();

struct HttpRequest
{
    std::string method;
    // The path and query as sent, still percent-encoded: "/relay/device/pairing".
    std::string target;
    // Header names in lower case.
    std::map<std::string, std::string> headers;
    std::string body;

    // The value of a header, empty when the request has none.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

struct HttpResponse
{
    // How the body goes out after the head.
    enum class Flow {
        // `body` whole, with its length.
        whole,
        // Without a length: `body` first, then spaces in pieces of 64 KiB as fast as the client
        // takes them, until it lets go (or a cap far past any bound of a client).
        endless,
        // Without a length: `body` first, then one space every few milliseconds, never silent for
        // long, until the client lets go.
        trickle,
        // Without a length: `body`, then silence until the client lets go.
        stalled,
    };

    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    Flow flow = Flow::whole;
};

// One server on a free port that answers HTTP requests through a handler and accepts WebSocket
// upgrades on any path. It runs on its own thread, so a test may block while a client on another
// thread talks to it. Handlers are called on the server's thread; everything else may be called
// from the test's thread. Every wait gives up after its time-out and reports false.
class LoopbackServer
{
public:
    using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;
    // Decides a WebSocket handshake: absent accepts it, a response refuses it with that answer.
    using UpgradeGate = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
    using Timeout = std::chrono::milliseconds;
    static constexpr Timeout defaultTimeout{10000};

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "/") const;

    // Without a handler every request is answered 404.
    void onHttp(HttpHandler handler);
    // Without a gate every handshake is accepted.
    void onUpgrade(UpgradeGate gate);

    // The bytes of the bodies that did not go out whole, sent so far over all requests.
    std::uint64_t streamedBytes() const;

    // Plain HTTP requests (handshakes not included), in arrival order.
    std::vector<HttpRequest> httpRequests() const;
    bool waitForHttpRequests(std::size_t count, Timeout timeout = defaultTimeout) const;

    // Every WebSocket handshake, accepted or refused, with the moment it arrived.
    struct Handshake
    {
        HttpRequest request;
        std::chrono::steady_clock::time_point arrival;
        bool accepted = false;
    };

    std::vector<Handshake> handshakes() const;
    bool waitForHandshakes(std::size_t count, Timeout timeout = defaultTimeout) const;

    // Accepted WebSocket sessions, numbered from 0 in the order they opened.
    std::size_t sessionCount() const;
    bool waitForSessions(std::size_t count, Timeout timeout = defaultTimeout) const;
    // The text messages a session has received so far.
    std::vector<std::string> received(std::size_t session) const;
    bool
    waitForReceived(std::size_t session, std::size_t count, Timeout timeout = defaultTimeout) const;
    void sendText(std::size_t session, const std::string& text);
    void sendBinary(std::size_t session, const std::string& bytes);
    // Closes a session from the server's side with a close code.
    void close(std::size_t session, std::uint16_t code = 1000);
    // Waits until the session is closed (by either side); then the code the client sent when it
    // closed, absent when it did not send one.
    bool waitForClosed(std::size_t session, Timeout timeout = defaultTimeout) const;
    std::optional<std::uint16_t> closeCodeFromClient(std::size_t session) const;

    struct State;
    class Worker;

private:
    void requireSession(std::size_t session) const;

    std::shared_ptr<State> m_state;
    std::unique_ptr<Worker> m_worker;
};

} // namespace varnolt::testing

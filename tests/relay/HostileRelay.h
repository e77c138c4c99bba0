#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace varnolt::testing {

// A relay that misbehaves on purpose, on 127.0.0.1: it reads each request's head and answers
// every connection the same hostile way until the client lets go (or a cap far past any bound
// is reached). One connection at a time, on a thread of its own.
class HostileRelay
{
public:
    enum class Answer {
        // 200 without a length, then a body as fast as the connection takes it.
        endlessBody,
        // 200 announcing a gibibyte, then the body as fast as it goes.
        announcedHugeBody,
        // 200, then one byte of the body at a time, a few milliseconds apart: never silent long.
        trickle,
        // A WebSocket upgrade, then one text frame announcing a gibibyte, its payload as fast as
        // it goes.
        oversizedFrame,
    };

    explicit HostileRelay(Answer answer);
    ~HostileRelay();
    HostileRelay(const HostileRelay&) = delete;
    HostileRelay& operator=(const HostileRelay&) = delete;

    // "http://127.0.0.1:<port>/".
    std::string url() const;

    // The body or frame bytes sent so far, over all connections: what the client was offered
    // before it let go.
    std::uint64_t bytesSent() const { return m_sent; }

    // The close code of the first close frame a client sent, once one has come; absent when
    // none came within the time-out.
    std::optional<std::uint16_t> waitForCloseCode(std::chrono::milliseconds timeout) const;

private:
    void serve();
    void answer(int fd);
    // Sends `head`, then the body or payload until the client goes; reads what the client sends
    // meanwhile (a close frame for a WebSocket).
    void flood(int fd, const std::string& head, bool webSocket);
    void trickle(int fd);

    Answer m_answer;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::uint64_t> m_sent{0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_closed;
    std::optional<std::uint16_t> m_closeCode;
    std::thread m_thread;
};

} // namespace varnolt::testing

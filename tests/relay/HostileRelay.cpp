/*
 * Plays an HTTP or WebSocket server whose answer does not end by itself, so that a test can see
 * where a client cuts it off. The constructor opens a loopback listener and starts one thread,
 * which accepts a connection, reads the request's head and hands the socket to flood or trickle
 * until the client leaves, the stop flag is set or, in flood, the byte cap is reached. That thread
 * shares the atomic flag and byte count with the test, and the close code under a mutex with a
 * condition variable. Each poll is short, so the destructor's join is not kept waiting long.
 */
#include "HostileRelay.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QCryptographicHash>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnolt::testing {

namespace {

// Far past every bound of the client: a client that takes it all has failed already.
constexpr std::uint64_t cap = std::uint64_t{256} * 1024 * 1024;
// Four times the cap, so an answer announcing this length is never completed.
constexpr std::uint64_t announced = std::uint64_t{1024} * 1024 * 1024;
constexpr int turn = 5; // milliseconds between looks at the stop flag, and between trickled bytes

// The request's head, up to its blank line; empty when the client went first.
std::string requestHead(int fd, const std::atomic<bool>& stopping)
{
    std::string head;
    char buffer[4096];
    // The whole head is searched on each pass, so a blank line split over two reads is still
    // found. From 64 KiB on, the head is returned as it is.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd watched{fd, POLLIN, 0};
        // Only a time-out looks at the stop flag; readiness and a failed poll both go on to recv,
        // whose result decides.
        if (::poll(&watched, 1, turn) == 0) {
            if (stopping)
                return {};
            continue;
        }
        ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0)
            return {};
        head.append(buffer, static_cast<std::size_t>(count));
    }
    return head;
}

// `name` must be in lower case, as only the head is lowered for the search. The value is cut from
// the head as it came, because a WebSocket key is case-sensitive base64.
std::string headerValue(const std::string& head, std::string_view name)
{
    std::string lower = head;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t at = lower.find("\r\n" + std::string(name) + ":");
    if (at == std::string::npos)
        return {};
    // The line break, the name and the colon are skipped: a match at 40 for the 17 characters of
    // sec-websocket-key starts the search for the value at 60.
    std::size_t start = head.find_first_not_of(' ', at + 3 + name.size());
    return head.substr(start, head.find("\r\n", start) - start);
}

std::string webSocketAccept(const std::string& key)
{
    // RFC 6455 has the server prove in this way that it read the key; a client fails the upgrade
    // when the value differs.
    QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromStdString(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"),
        QCryptographicHash::Sha1);
    return digest.toBase64().toStdString();
}

// The code of a close frame among the client's frames (masked, as a client's are); the frames
// before it are dropped from `buffer`.
std::optional<std::uint16_t> closeCodeIn(std::string& buffer)
{
    for (;;) {
        if (buffer.size() < 2)
            return std::nullopt;
        auto byte = [&](std::size_t i) {
            return static_cast<std::uint8_t>(buffer[i]);
        };
        std::size_t offset = 2;
        std::uint64_t length = byte(1) & 0x7f;
        // A length of 126 means that two more bytes hold it, and 127 eight more, big-endian: 0x01
        // 0x2c gives 300.
        if (length == 126) {
            if (buffer.size() < 4)
                return std::nullopt;
            length = (std::uint64_t{byte(2)} << 8) | byte(3);
            offset = 4;
        } else if (length == 127) {
            if (buffer.size() < 10)
                return std::nullopt;
            length = 0;
            for (std::size_t i = 2; i < 10; ++i)
                length = (length << 8) | byte(i);
            offset = 10;
        }
        const bool masked = (byte(1) & 0x80) != 0;
        const std::size_t mask = offset;
        if (masked)
            offset += 4;
        if (buffer.size() < offset + length)
            return std::nullopt;
        // Opcode 8 is a close; the code is its first two payload bytes, so 0x03 0xf1 is 1009. A
        // close without a code is dropped like other frames.
        if ((byte(0) & 0x0f) == 0x8 && length >= 2) {
            auto unmasked = [&](std::size_t i) {
                return static_cast<std::uint8_t>(byte(offset + i)
                                                 ^ (masked ? byte(mask + i % 4) : 0));
            };
            return static_cast<std::uint16_t>((unmasked(0) << 8) | unmasked(1));
        }
        buffer.erase(0, offset + length);
    }
}

} // namespace

HostileRelay::HostileRelay(Answer answer)
    : m_answer(answer)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose a free port, which getsockname reads back. The thread starts
    // last, when socket and port are set.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0
        || ::listen(m_listener, 8) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the hostile relay cannot listen");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

HostileRelay::~HostileRelay()
{
    // The thread must have ended before the listener is closed, or it could poll a descriptor
    // number that has been reused.
    m_stopping = true;
    ::shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    ::close(m_listener);
}

std::string HostileRelay::url() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

std::optional<std::uint16_t> HostileRelay::waitForCloseCode(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    m_closed.wait_for(lock, timeout, [&] { return m_closeCode.has_value(); });
    return m_closeCode;
}

void HostileRelay::serve()
{
    while (!m_stopping) {
        pollfd watched{m_listener, POLLIN, 0};
        if (::poll(&watched, 1, turn) <= 0)
            continue;
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        answer(fd);
        ::close(fd);
    }
}

void HostileRelay::answer(int fd)
{
    const std::string head = requestHead(fd, m_stopping);
    if (head.empty())
        return;
    switch (m_answer) {
    case Answer::endlessBody:
        flood(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n", false);
        return;
    case Answer::announcedHugeBody:
        flood(fd,
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                  + std::to_string(announced) + "\r\n\r\n",
              false);
        return;
    case Answer::trickle:
        trickle(fd);
        return;
    case Answer::oversizedFrame: {
        std::string frame = "\x81\x7f";
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((announced >> shift) & 0xff);
        flood(fd,
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: "
                  + webSocketAccept(headerValue(head, "sec-websocket-key")) + "\r\n\r\n" + frame,
              true);
        return;
    }
    }
}

void HostileRelay::flood(int fd, const std::string& head, bool webSocket)
{
    if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size()))
        return;
    const std::vector<char> chunk(65536, ' ');
    std::uint64_t sent = 0;
    std::string received;
    while (!m_stopping && sent < cap) {
        pollfd watched{fd, POLLIN | POLLOUT, 0};
        if (::poll(&watched, 1, turn) <= 0)
            continue;
        // Input is watched while writing, since a close frame or the end of the connection comes
        // while the body is still going out.
        if ((watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count <= 0 && !(count < 0 && errno == EAGAIN))
                return; // the client has let go
            if (count > 0 && webSocket) {
                received.append(buffer, static_cast<std::size_t>(count));
                if (std::optional<std::uint16_t> code = closeCodeIn(received)) {
                    {
                        std::lock_guard lock(m_mutex);
                        if (!m_closeCode)
                            m_closeCode = code;
                    }
                    m_closed.notify_all();
                    return;
                }
            }
        }
        if ((watched.revents & POLLOUT) != 0) {
            // Without MSG_DONTWAIT a full send buffer would hold the thread here, blind to the
            // stop flag and to a close frame.
            ssize_t count = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (count < 0 && errno != EAGAIN)
                return;
            if (count > 0) {
                sent += static_cast<std::uint64_t>(count);
                m_sent += static_cast<std::uint64_t>(count);
            }
        }
    }
}

void HostileRelay::trickle(int fd)
{
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
    if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size()))
        return;
    while (!m_stopping) {
        pollfd watched{fd, POLLIN, 0};
        // The poll is also the pause between bytes: one goes out after 5 ms without input.
        if (::poll(&watched, 1, turn) != 0) {
            // The rest of the request's body, or the client letting go.
            char buffer[4096];
            if (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0)
                return;
            continue;
        }
        if (::send(fd, " ", 1, MSG_NOSIGNAL) != 1)
            return;
        ++m_sent;
    }
}

} // namespace varnolt::testing

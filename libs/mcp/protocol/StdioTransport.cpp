// The standard input/output loop of MCPServer: one JSON-RPC message per line in, one answer line
// out, strictly in turn. A line past its bounds is refused while it is read, never held whole.
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/foundation/Text.h"
#include "mcp/MCPServer.h"
#include "mcp/protocol/MessageBounds.h"
#include <unistd.h>

namespace varnolt {

namespace {

// Writes all bytes, in one write unless the pipe takes them in parts. False when the other end
// is gone or the descriptor fails.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Reads lines from a descriptor in chunks without buffering more than it has to: a line is handed
// out as soon as its line feed has arrived, and a line past its bounds is dropped as it arrives,
// up to its line feed, and reported with its id when that can be read.
class LineReader
{
public:
    explicit LineReader(int fd)
        : m_fd(fd)
    {}

    enum class Result { line, tooLarge, end, failed };

    // The next line without its line break ("\n" or "\r\n"). At the end of input a last line
    // without a line feed is still handed out.
    Result next(std::string& line, int& error)
    {
        for (;;) {
            if (m_refused) {
                std::size_t feed = m_buffer.find('\n');
                m_id.takes(std::string_view(m_buffer).substr(0, feed));
                if (feed != std::string::npos || m_ended) {
                    m_refusal.id = m_id.value(0);
                    m_refusal.reason = m_bounds.refusal();
                    m_buffer.erase(0, feed == std::string::npos ? m_buffer.size() : feed + 1);
                    startLine();
                    return Result::tooLarge;
                }
                m_buffer.clear();
            } else {
                for (; m_scanned < m_buffer.size(); ++m_scanned) {
                    char c = m_buffer[m_scanned];
                    if (c == '\n') {
                        handOut(line, m_scanned, m_scanned + 1);
                        return Result::line;
                    }
                    if (!m_bounds.take(c)) {
                        m_id = MemberScan({{"id"}});
                        m_id.takes(std::string_view(m_buffer).substr(0, m_scanned));
                        m_buffer.erase(0, m_scanned);
                        m_refused = true;
                        break;
                    }
                }
                if (m_refused)
                    continue;
                if (m_ended) {
                    if (m_buffer.empty())
                        return Result::end;
                    handOut(line, m_buffer.size(), m_buffer.size());
                    return Result::line;
                }
            }
            char chunk[65536];
            ssize_t count = ::read(m_fd, chunk, sizeof chunk);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                return Result::failed;
            }
            if (count == 0)
                m_ended = true;
            else
                m_buffer.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // The line refused last: its id when it could be read, and why.
    struct Refusal
    {
        std::optional<JSONValue> id;
        std::string_view reason;
    };

    const Refusal& refusal() const { return m_refusal; }

private:
    // The line is the buffer's first `end` bytes; the next one starts at `next`. The buffer is
    // moved, not copied: a long line is held once.
    void handOut(std::string& line, std::size_t end, std::size_t next)
    {
        std::string rest = m_buffer.substr(next);
        line = std::move(m_buffer);
        line.resize(end);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_buffer = std::move(rest);
        startLine();
    }

    void startLine()
    {
        m_scanned = 0;
        m_refused = false;
        m_bounds = MessageBounds();
        m_id = MemberScan({});
    }

    int m_fd;
    std::string m_buffer;
    std::size_t m_scanned = 0;
    MessageBounds m_bounds;
    // The refused line's id, picked from its bytes as they are dropped.
    MemberScan m_id{{}};
    Refusal m_refusal;
    bool m_refused = false;
    bool m_ended = false;
};

} // namespace

MCPServer::StdioEnd MCPServer::runStdio(int input, int output, int error) const
{
    const AccessContext access = AccessContext::local();
    LineReader reader(input);
    std::string line;
    for (;;) {
        int readError = 0;
        LineReader::Result next = reader.next(line, readError);
        if (next == LineReader::Result::end)
            return StdioEnd::endOfInput;
        if (next == LineReader::Result::failed) {
            std::string message =
                "varnolt-mcp: " + std::system_category().message(readError) + "\n";
            writeAll(error, message);
            return StdioEnd::readFailed;
        }
        if (next == LineReader::Result::tooLarge) {
            const LineReader::Refusal& refused = reader.refusal();
            JSONValue refusal =
                MCPServer::error(refused.id.value_or(JSONValue()), invalidRequest, refused.reason);
            if (!writeAll(output, refusal.encoded() + "\n"))
                return StdioEnd::writeFailed;
            continue;
        }
        if (text::isBlank(line))
            continue;

        std::optional<JSONValue> answer;
        try {
            // The untrimmed line: JSON allows the blanks around a value.
            JSONValue message = JSONValue::parse(line);
            answer = handle(message, access);
        } catch (const JSONParseError&) {
            answer = MCPServer::error(JSONValue(), parseError, "Parse error");
        }
        if (!answer)
            continue;
        if (!writeAll(output, answer->encoded() + "\n"))
            return StdioEnd::writeFailed;
    }
}

} // namespace varnolt

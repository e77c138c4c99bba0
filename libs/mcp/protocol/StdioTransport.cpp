// The standard input/output loop of MCPServer: one JSON-RPC message per line in, one answer line
// out, strictly in turn.
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "core/foundation/Text.h"
#include "mcp/MCPServer.h"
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

// Reads lines from a descriptor without buffering more than it has to: a line is handed out as
// soon as its line feed has arrived.
class LineReader
{
public:
    explicit LineReader(int fd)
        : m_fd(fd)
    {}

    enum class Result { line, end, failed };

    // The next line without its line break ("\n" or "\r\n"). At the end of input a last line
    // without a line feed is still handed out.
    Result next(std::string& line, int& error)
    {
        for (;;) {
            std::size_t feed = m_buffer.find('\n', m_scanned);
            if (feed != std::string::npos) {
                std::size_t end = feed > 0 && m_buffer[feed - 1] == '\r' ? feed - 1 : feed;
                line.assign(m_buffer, 0, end);
                m_buffer.erase(0, feed + 1);
                m_scanned = 0;
                return Result::line;
            }
            m_scanned = m_buffer.size();
            if (m_ended) {
                if (m_buffer.empty())
                    return Result::end;
                line = std::move(m_buffer);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                m_buffer.clear();
                m_scanned = 0;
                return Result::line;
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

private:
    int m_fd;
    std::string m_buffer;
    std::size_t m_scanned = 0;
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

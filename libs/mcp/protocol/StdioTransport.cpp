// The standard input/output loop of MCPServer: one JSON-RPC message per line in, one answer line
// out, strictly in turn. A line past its bounds is refused while it is read, never held whole.
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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
//
// A long string (a document in Base64, a long text) is taken out of the line as it arrives,
// decoded, and handed out beside it, so that it is held once and the JSON reader, whose copies of
// a token would multiply it, never sees it; its escapes cost no more than its plain bytes.
class LineReader
{
public:
    explicit LineReader(int fd)
        : m_fd(fd)
    {}

    enum class Result { line, tooLarge, end, failed };

    // The next line without its line break ("\n" or "\r\n"), with the strings taken out of it.
    // At the end of input a last line without a line feed is still handed out.
    Result next(std::string& line, JSONValue::TakenStrings& taken, int& error)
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
                    // Most of a long string at once: only its quote and escapes need a look.
                    if (m_bounds.inString()) {
                        const char* at = m_buffer.data() + m_scanned;
                        m_scanned +=
                            m_bounds.takePlainString(at, m_buffer.data() + m_buffer.size());
                        if (m_scanned == m_buffer.size())
                            break;
                    }
                    char c = m_buffer[m_scanned];
                    if (c == '\n') {
                        handOut(line, taken, m_scanned, m_scanned + 1);
                        return Result::line;
                    }
                    const bool wasInString = m_bounds.inString();
                    if (!m_bounds.take(c)) {
                        m_id = MemberScan({{"id"}});
                        scanForId();
                        m_buffer.erase(0, m_scanned);
                        dropStrings();
                        m_refused = true;
                        break;
                    }
                    if (!wasInString) {
                        if (m_bounds.inString())
                            openString();
                    } else if (!m_bounds.inString()) {
                        closeString();
                    } else if (c == '\\' || static_cast<unsigned char>(c) < 0x20) {
                        // Only a string with escapes or control characters needs decoding.
                        m_decoding = true;
                    }
                }
                if (m_refused)
                    continue;
                takeStringSoFar();
                if (m_ended) {
                    if (m_buffer.empty())
                        return Result::end;
                    handOut(line, taken, m_buffer.size(), m_buffer.size());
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
    // A string at least this long is taken out of its line.
    static constexpr std::size_t takenLength = std::size_t{64} * 1024;
    // The part of a string still open that is moved out of the buffer at a time.
    static constexpr std::size_t piece = std::size_t{1024} * 1024;

    // The line is the buffer's first `end` bytes; the next one starts at `next`. The buffer is
    // moved, not copied: a long line is held once.
    void
    handOut(std::string& line, JSONValue::TakenStrings& taken, std::size_t end, std::size_t next)
    {
        std::string rest = m_buffer.substr(next);
        line = std::move(m_buffer);
        line.resize(end);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_buffer = std::move(rest);
        // A string still open is no JSON: the line is refused as it stands.
        taken = std::move(m_taken);
        startLine();
    }

    void startLine()
    {
        m_scanned = 0;
        m_refused = false;
        m_bounds = MessageBounds();
        m_id = MemberScan({});
        m_strings = 0;
        dropStrings();
    }

    // The refused line so far, up to m_scanned, for its id: each string taken out is long past
    // any id that can be answered with, so as many plain bytes as it had at least stand in for it
    // (its decoded text could read as JSON of its own).
    void scanForId()
    {
        static const std::string longString(takenLength, 's');
        std::size_t from = 0;
        for (const std::size_t quote : m_takenAt) {
            m_id.takes(std::string_view(m_buffer).substr(from, quote + 1 - from));
            m_id.takes(longString);
            from = quote + 1;
        }
        m_id.takes(std::string_view(m_buffer).substr(from, m_scanned - from));
    }

    void dropStrings()
    {
        m_takenAt.clear();
        m_taken.clear();
        m_pieces.clear();
        m_piecesSize = 0;
        m_taking = false;
        m_movedOut = false;
        m_decoding = false;
        m_decoder = StringDecoder();
    }

    // The opening quote of a string stands at m_scanned.
    void openString()
    {
        m_stringStart = m_scanned;
        m_place = m_strings++;
        m_taking = true;
        m_pieces.clear();
        m_piecesSize = 0;
        m_movedOut = false;
        m_decoding = false;
        m_decoder = StringDecoder();
    }

    // Appends what the string's next bytes `raw` stand for to `out`; false once the string
    // cannot be read.
    bool decode(std::string_view raw, std::string& out)
    {
        if (!m_decoding) {
            out.append(raw);
            return true;
        }
        return m_decoder.decode(raw, out);
    }

    // All of a string still open leaves the buffer, decoded, once it is long. The bytes of one
    // that cannot be read are let go: the line is refused for it when it closes.
    void takeStringSoFar()
    {
        if (!m_taking || !m_bounds.inString() || m_buffer.size() - (m_stringStart + 1) < piece)
            return;
        const std::string_view raw = std::string_view(m_buffer).substr(m_stringStart + 1);
        std::string decoded;
        decoded.reserve(raw.size());
        if (decode(raw, decoded)) {
            m_piecesSize += decoded.size();
            m_pieces.push_back(std::move(decoded));
        } else {
            m_pieces.clear();
            m_piecesSize = 0;
        }
        m_movedOut = true;
        m_buffer.resize(m_stringStart + 1);
        m_scanned = m_buffer.size();
    }

    // The closing quote of the string open since m_stringStart stands at m_scanned.
    void closeString()
    {
        if (!m_taking)
            return;
        m_taking = false;
        const std::size_t inBuffer = m_scanned - (m_stringStart + 1);
        // A short one is left to the JSON reader.
        if (!m_movedOut && inBuffer < takenLength)
            return;
        std::string whole = joinedPieces(inBuffer);
        const bool readable =
            decode(std::string_view(m_buffer).substr(m_stringStart + 1, inBuffer), whole)
            && m_decoder.finish() && text::isValidUtf8(whole);
        m_buffer.erase(m_stringStart + 1, inBuffer);
        m_scanned = m_stringStart + 1;
        if (!readable) {
            // In its place, a byte no JSON string holds as it stands: the JSON reader refuses
            // the line as it would have refused the string.
            m_buffer.insert(m_stringStart + 1, 1, '\x01');
            ++m_scanned;
            return;
        }
        m_taken.emplace_back(m_place, std::move(whole));
        m_takenAt.push_back(m_stringStart);
    }

    // The pieces moved out, joined, with room for `more`; each piece is let go once copied.
    std::string joinedPieces(std::size_t more = 0)
    {
        std::string joined;
        joined.reserve(m_piecesSize + more);
        for (std::string& part : m_pieces) {
            joined += part;
            part = std::string();
        }
        m_pieces.clear();
        m_piecesSize = 0;
        return joined;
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

    // The strings of the line so far, and the string being taken: where its opening quote stands
    // in the buffer, its place among the line's strings, and its text decoded so far.
    JSONValue::TakenStrings m_taken;
    // Where each taken string's opening quote stands in the buffer.
    std::vector<std::size_t> m_takenAt;
    std::size_t m_strings = 0;
    bool m_taking = false;
    std::size_t m_stringStart = 0;
    std::size_t m_place = 0;
    // The string's bytes moved out so far, decoded; whether any were moved out.
    std::vector<std::string> m_pieces;
    std::size_t m_piecesSize = 0;
    bool m_movedOut = false;
    // Whether the string holds an escape or a control character so far: only then is it decoded.
    bool m_decoding = false;
    StringDecoder m_decoder;
};

} // namespace

MCPServer::StdioEnd MCPServer::runStdio(int input, int output, int error) const
{
    const AccessContext access = AccessContext::local();
    LineReader reader(input);
    std::string line;
    JSONValue::TakenStrings taken;
    for (;;) {
        int readError = 0;
        LineReader::Result next = reader.next(line, taken, readError);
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
            JSONValue message = JSONValue::parse(line, std::move(taken));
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

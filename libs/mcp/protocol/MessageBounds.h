#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/JSONValue.h"

namespace varnolt {

// What one JSON message from a peer may hold, checked byte by byte as it arrives, so that a
// message past a bound is never built: the whole text, everything outside its strings (what
// becomes the value's structure, which costs far more memory than its text), one number or
// literal, and the nesting of its containers. It follows the bytes just enough to tell strings
// from the rest.
class MessageBounds
{
public:
    // A standard input line: a 100 MB document in Base64 with its call fits.
    static constexpr std::size_t maximumLineBytes = std::size_t{136} * 1024 * 1024;
    static constexpr std::size_t maximumStructureBytes = std::size_t{1024} * 1024;
    static constexpr std::size_t maximumTokenBytes = 1024;
    // As deep as a JSON value may be read.
    static constexpr std::size_t maximumDepth = JSONValue::maximumDepth;

    // The answers to a message past a bound.
    static constexpr std::string_view tooLargeText = "Meddelandet är för stort.";
    static constexpr std::string_view tooDeepText = "Meddelandet är för djupt nästlat.";

    explicit MessageBounds(std::size_t maximumBytes = maximumLineBytes)
        : m_maximumBytes(maximumBytes)
    {}

    // False once the message has passed a bound.
    bool take(char c)
    {
        if (++m_bytes > m_maximumBytes)
            return refuse(false);
        if (m_inString) {
            if (m_escaped)
                m_escaped = false;
            else if (c == '\\')
                m_escaped = true;
            else if (c == '"')
                m_inString = false;
            return true;
        }
        if (++m_structure > maximumStructureBytes)
            return refuse(false);
        switch (c) {
        case '{':
        case '[':
            if (++m_depth > maximumDepth)
                return refuse(true);
            m_token = 0;
            return true;
        case '}':
        case ']':
            if (m_depth > 0)
                --m_depth;
            m_token = 0;
            return true;
        case '"':
            m_inString = true;
            [[fallthrough]];
        case ',':
        case ':':
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            m_token = 0;
            return true;
        default:
            return ++m_token <= maximumTokenBytes || refuse(false);
        }
    }

    // Whether the whole of `text`, taken after what came before, stays within the bounds.
    bool takes(std::string_view text)
    {
        for (char c : text)
            if (!take(c))
                return false;
        return true;
    }

    // Takes at once the bytes at the front of [begin, end) that take() would pass over inside a
    // string (up to a quote, a backslash, a control character or the bound); how many it took.
    std::size_t takePlainString(const char* begin, const char* end)
    {
        if (!m_inString || m_escaped)
            return 0;
        const std::size_t room = m_maximumBytes - std::min(m_bytes, m_maximumBytes);
        if (static_cast<std::size_t>(end - begin) > room)
            end = begin + room;
        const char* at = begin;
        while (at != end) {
            const auto c = static_cast<unsigned char>(*at);
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            ++at;
        }
        const auto taken = static_cast<std::size_t>(at - begin);
        m_bytes += taken;
        return taken;
    }

    // Whether the last byte taken stands inside a string (its opening quote included, its closing
    // one not).
    bool inString() const { return m_inString; }

    // Why the message was refused, in Swedish, once take() has returned false.
    std::string_view refusal() const { return m_tooDeep ? tooDeepText : tooLargeText; }

private:
    bool refuse(bool tooDeep)
    {
        m_tooDeep = tooDeep;
        return false;
    }

    std::size_t m_maximumBytes;
    std::size_t m_bytes = 0;
    std::size_t m_structure = 0;
    std::size_t m_token = 0;
    std::size_t m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
    bool m_tooDeep = false;
};

// Decodes the text between the quotes of one JSON string as its bytes arrive, in pieces, the
// way JSONValue::parse reads it: JSON's escapes, a "u" escape of a high surrogate joined with the
// low one that must follow it, and no control character as it stands. Text that cannot be such a
// string fails for good. Bytes outside escapes are copied as they are: whether the whole is
// UTF-8 is the caller's to ask.
class StringDecoder
{
public:
    // Appends what `text`, the string's next bytes, stands for to `out`; false once the string so
    // far cannot be read.
    bool decode(std::string_view text, std::string& out);

    // Whether the bytes given so far are a whole string's text (no escape left open).
    bool finish() const { return !m_failed && m_escapeSize == 0; }

private:
    bool escaped(char c, std::string& out);

    bool fail()
    {
        m_failed = true;
        return false;
    }

    // The escape begun and not yet whole, from its backslash: at most a surrogate pair's
    // twelve bytes.
    char m_escape[12] = {};
    std::size_t m_escapeSize = 0;
    bool m_failed = false;
};

// Picks a few members out of a JSON text as its bytes pass, by their paths of object keys from
// the top (say "message", "id"), without building anything else and holding no more than a few
// kilobytes of each: what can still be read of a message refused by its bounds or its syntax, to
// answer it. Invalid text is followed as far as it goes; a member is only found when its own
// text is whole and reads as JSON. A key found twice counts as it was written last, as in
// JSONValue::parse.
class MemberScan
{
public:
    using Path = std::vector<std::string>;

    // A member whose text is longer than this is not picked.
    static constexpr std::size_t maximumMemberBytes = 4096;

    explicit MemberScan(std::vector<Path> paths);

    void take(char c);
    void takes(std::string_view text);

    // The member at the path of that index, when it was found.
    std::optional<JSONValue> value(std::size_t path) const;

private:
    struct Frame
    {
        bool object = false;
        bool expectsKey = false;
        // The key of the member being read, when it could be read.
        std::optional<std::string> key;
    };

    void startValue();
    void endValue();
    void open(bool object);
    void close();
    void keep(char c);
    Frame* top();

    std::vector<Path> m_paths;
    std::size_t m_deepest = 0;
    std::vector<std::optional<std::string>> m_found;

    // Only the frames as deep as the longest path are kept; past them only the depth counts.
    std::vector<Frame> m_frames;
    std::size_t m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
    bool m_inToken = false;
    std::optional<std::string> m_key;

    // The member being picked: its path's index, the depth it stands at and its text so far.
    std::optional<std::size_t> m_picking;
    std::size_t m_pickDepth = 0;
    bool m_pickingString = false;
    std::string m_picked;
};

} // namespace varnolt

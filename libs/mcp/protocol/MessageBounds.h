#pragma once

#include <cstddef>
#include <string_view>

namespace varnolt {

// What one JSON message from a peer may hold, checked byte by byte as it arrives, so that a
// message past a bound is never built: the whole text, everything outside its strings (what
// becomes the value's structure, which costs far more memory than its text), and one number or
// literal. It follows the bytes just enough to tell strings from the rest.
class MessageBounds
{
public:
    // A standard input line: a 100 MB document in Base64 with its call fits.
    static constexpr std::size_t maximumLineBytes = std::size_t{136} * 1024 * 1024;
    static constexpr std::size_t maximumStructureBytes = std::size_t{1024} * 1024;
    static constexpr std::size_t maximumTokenBytes = 1024;

    explicit MessageBounds(std::size_t maximumBytes = maximumLineBytes)
        : m_maximumBytes(maximumBytes)
    {}

    // False once the message has passed a bound.
    bool take(char c)
    {
        if (++m_bytes > m_maximumBytes)
            return false;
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
            return false;
        switch (c) {
        case '"':
            m_inString = true;
            [[fallthrough]];
        case '{':
        case '}':
        case '[':
        case ']':
        case ',':
        case ':':
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            m_token = 0;
            return true;
        default:
            return ++m_token <= maximumTokenBytes;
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

private:
    std::size_t m_maximumBytes;
    std::size_t m_bytes = 0;
    std::size_t m_structure = 0;
    std::size_t m_token = 0;
    bool m_inString = false;
    bool m_escaped = false;
};

} // namespace varnolt

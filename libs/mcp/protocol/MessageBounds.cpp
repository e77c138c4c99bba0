/*
 * Reads JSON text piece by piece, without building the whole message. StringDecoder turns the
 * inside of a JSON string into plain text, carrying an unfinished escape over to the next call.
 * MemberScan walks a message one character at a time and keeps the raw text of the members at
 * given paths, parsing it when value asks. It counts nesting in m_depth but holds a Frame just for
 * the levels its longest path can reach.
 */
#include "mcp/protocol/MessageBounds.h"

#include <algorithm>
#include <utility>

#include "core/foundation/Text.h"

namespace varnolt {

namespace {

// A key longer than this matches no path.
constexpr std::size_t longestKey = 256;

// The value of a hexadecimal digit of either case; -1 for any other byte.
// The four hexadecimal digits from `digits` on, all known to be digits.
char32_t codeUnit(const char* digits)
{
    // Each digit moves the earlier ones up four bits: "00E5" gives 0, 0, 0xE, 0xE5.
    char32_t unit = 0;
    for (int i = 0; i < 4; ++i)
        unit = unit << 4 | static_cast<char32_t>(text::hexDigitValue(digits[i]));
    return unit;
}

} // namespace

// Appends to `out`. A piece may end inside an escape: the bytes so far wait in m_escape, the call
// still returns true, and the next one goes on from there. After a failure nothing more is
// decoded, but text appended before it stays.
bool StringDecoder::decode(std::string_view text, std::string& out)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    while (!m_failed && at != end) {
        if (m_escapeSize > 0) {
            escaped(*at++, out);
            continue;
        }
        // The bytes up to the next escape or control character, at once.
        const char* run = at;
        // Without the cast, where char is signed, bytes from 0x80 up would compare below 0x20 and
        // be refused as control characters.
        while (run != end && *run != '\\' && static_cast<unsigned char>(*run) >= 0x20)
            ++run;
        out.append(at, run);
        at = run;
        if (at == end)
            break;
        if (*at != '\\') {
            fail();
            break;
        }
        m_escape[m_escapeSize++] = *at++;
    }
    return !m_failed;
}

bool StringDecoder::escaped(char c, std::string& out)
{
    m_escape[m_escapeSize++] = c;
    const std::size_t size = m_escapeSize;
    if (size == 2) {
        static constexpr std::string_view from = "\"\\/bfnrt";
        static constexpr std::string_view to = "\"\\/\b\f\n\r\t";
        if (c == 'u')
            return true;
        const std::size_t found = from.find(c);
        m_escapeSize = 0;
        if (found == std::string_view::npos)
            return fail();
        out += to[found];
        return true;
    }
    // Four digits after the "u"; after a high surrogate, a backslash, a "u" and four more.
    const bool expected = size == 7   ? c == '\\'
                          : size == 8 ? c == 'u'
                                      : text::hexDigitValue(c) >= 0;
    if (!expected)
        return fail();
    // The first four digits now stand at m_escape[2] to [5]. A low surrogate here has no partner
    // and fails; a high one keeps the buffer, so the next byte must be a backslash.
    if (size == 6) {
        const char32_t unit = codeUnit(m_escape + 2);
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return fail();
        if (unit >= 0xD800 && unit <= 0xDBFF)
            return true;
        text::appendUtf8(out, unit);
        m_escapeSize = 0;
    } else if (size == 12) {
        const char32_t high = codeUnit(m_escape + 2);
        const char32_t low = codeUnit(m_escape + 8);
        if (low < 0xDC00 || low > 0xDFFF)
            return fail();
        text::appendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
        m_escapeSize = 0;
    }
    return true;
}

MemberScan::MemberScan(std::vector<Path> paths)
    : m_paths(std::move(paths))
    , m_found(m_paths.size())
{
    for (const Path& path : m_paths)
        m_deepest = std::max(m_deepest, path.size());
}

void MemberScan::takes(std::string_view text)
{
    for (char c : text)
        take(c);
}

// Absent for an index out of range, a member not picked to its end, and text that does not parse.
std::optional<JSONValue> MemberScan::value(std::size_t path) const
{
    if (path >= m_found.size() || !m_found[path])
        return std::nullopt;
    try {
        return JSONValue::parse(*m_found[path]);
    } catch (const JSONParseError&) {
        return std::nullopt;
    }
}

void MemberScan::take(char c)
{
    if (m_inString) {
        keep(c);
        if (m_escaped) {
            m_escaped = false;
        } else if (c == '\\') {
            m_escaped = true;
        } else if (c == '"') {
            m_inString = false;
            if (m_key) {
                Frame* frame = top();
                std::optional<JSONValue> key;
                try {
                    if (m_key->size() <= longestKey)
                        key = JSONValue::parse(*m_key);
                } catch (const JSONParseError&) {
                }
                if (frame != nullptr)
                    frame->key =
                        key && key->string() ? std::optional(*key->string()) : std::nullopt;
                m_key.reset();
            } else if (m_picking && m_pickingString && m_depth == m_pickDepth) {
                endValue();
            }
        }
        return;
    }

    const bool endsToken = c == '"' || c == '{' || c == '[' || c == '}' || c == ']' || c == ','
                           || c == ':' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
    // A number, true, false or null has no end mark of its own: the character after it ends it,
    // here, before that character could be kept as part of the value.
    if (m_inToken && endsToken) {
        m_inToken = false;
        if (m_picking && !m_pickingString && m_depth == m_pickDepth)
            endValue();
    }
    switch (c) {
    case '"': {
        m_inString = true;
        Frame* frame = top();
        // The top frame describes the current container just while both sizes agree; past
        // m_deepest it belongs to an outer one.
        if (frame != nullptr && frame->object && frame->expectsKey && m_frames.size() == m_depth) {
            frame->expectsKey = false;
            m_key = std::string();
        } else {
            startValue();
            if (m_picking && m_depth == m_pickDepth && m_picked.empty())
                m_pickingString = true;
        }
        keep(c);
        return;
    }
    case '{':
    case '[':
        // Matching comes before open, since a path's length equals the depth outside the bracket,
        // and before keep, so that the bracket is picked too.
        startValue();
        keep(c);
        open(c == '{');
        return;
    case '}':
    case ']':
        keep(c);
        close();
        return;
    case ',':
        if (Frame* frame = top(); frame != nullptr && frame->object && m_frames.size() == m_depth)
            frame->expectsKey = true;
        keep(c);
        return;
    case ':':
    case ' ':
    case '\t':
    case '\r':
    case '\n':
        keep(c);
        return;
    default:
        if (!m_inToken) {
            m_inToken = true;
            startValue();
        }
        keep(c);
        return;
    }
}

MemberScan::Frame* MemberScan::top()
{
    return m_frames.empty() ? nullptr : &m_frames.back();
}

// Starts picking when the keys of the open objects spell a path: in {"params":{"name":"x"}}, "x"
// starts at depth 2 under "params" and "name". Nothing inside a value being picked is matched, and
// of equal paths the first gets the value.
void MemberScan::startValue()
{
    if (m_picking || m_depth == 0 || m_frames.size() != m_depth)
        return;
    for (std::size_t index = 0; index < m_paths.size(); ++index) {
        const Path& path = m_paths[index];
        if (path.size() != m_depth)
            continue;
        bool matches = true;
        for (std::size_t level = 0; level < m_depth && matches; ++level)
            matches = m_frames[level].object && m_frames[level].key == path[level];
        if (matches) {
            m_picking = index;
            m_pickDepth = m_depth;
            m_pickingString = false;
            m_picked.clear();
            return;
        }
    }
}

void MemberScan::endValue()
{
    m_found[*m_picking] = std::move(m_picked);
    m_picked.clear();
    m_picking.reset();
}

void MemberScan::open(bool object)
{
    ++m_depth;
    // An object awaits a key from the start, an array never does.
    if (m_depth <= m_deepest && m_frames.size() + 1 == m_depth)
        m_frames.push_back(Frame{object, object, std::nullopt});
}

void MemberScan::close()
{
    if (m_depth == 0)
        return;
    if (m_frames.size() == m_depth)
        m_frames.pop_back();
    --m_depth;
    // Back at the depth where picking began, so the bracket just closed was the picked value's
    // own.
    if (m_picking && !m_pickingString && m_depth == m_pickDepth)
        endValue();
}

void MemberScan::keep(char c)
{
    // Stops at 257 characters, one past longestKey, which is enough for take to see that the key
    // is too long.
    if (m_key && m_key->size() <= longestKey)
        m_key->push_back(c);
    if (!m_picking)
        return;
    if (m_picked.size() >= maximumMemberBytes) {
        // Too long to answer with: left unread.
        m_picked.clear();
        m_picking.reset();
        return;
    }
    m_picked.push_back(c);
}

} // namespace varnolt

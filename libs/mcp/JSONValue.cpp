/*
 * Reads JSON text into JSONValue trees, writes them back as text, and gives typed access and
 * hashing in between. Parsing hands the text to the nlohmann SAX reader, whose events drive a
 * builder: containers still open wait on a stack, and each finished value moves into the one
 * beneath it until only the root is left. Writing walks the tree recursively, appending to one
 * string and passing failure upward. The depth limit is checked only while reading; writing and
 * hashing recurse one call per nesting level.
 */
#include "mcp/JSONValue.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/foundation/Text.h"

namespace varnolt {

namespace {

// Builds a JSONValue from the reader's events with a stack of its own, so that reading never
// recurses and the depth can be refused before anything deep is built.
class Builder
{
public:
    using json = nlohmann::json;

    // `taken` pairs a string's place in the text with the string to use there. It must be sorted
    // by place, because put() compares only the next unused entry; one whose place has already
    // passed would block all those after it.
    explicit Builder(JSONValue::TakenStrings taken = {})
        : m_taken(std::move(taken))
    {}

    bool null() { return add(JSONValue()); }

    bool boolean(bool value) { return add(JSONValue(value)); }

    bool number_integer(json::number_integer_t value) { return add(JSONValue(value)); }

    // Non-negative whole numbers arrive here, negative ones in number_integer. Up to
    // 9223372036854775807 they stay integers; 9223372036854775808 and above become doubles and may
    // lose their last digits.
    bool number_unsigned(json::number_unsigned_t value)
    {
        if (value <= static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return add(JSONValue(static_cast<std::int64_t>(value)));
        return add(JSONValue::floating(static_cast<double>(value)));
    }

    bool number_float(json::number_float_t value, const json::string_t&)
    {
        return add(JSONValue::floating(value));
    }

    bool string(json::string_t& value) { return add(JSONValue(std::move(put(value)))); }

    bool binary(json::binary_t&) { return false; } // never reported for JSON text

    bool start_object(std::size_t) { return open(true); }

    // The key waits in the open object's frame until its value is complete, which may be many
    // events later when the value is itself a container.
    bool key(json::string_t& key)
    {
        m_frames.back().key = std::move(put(key));
        return true;
    }

    bool end_object() { return close(); }

    bool start_array(std::size_t) { return open(false); }

    bool end_array() { return close(); }

    // Returning false makes sax_parse return false; the message is kept so that parse() can throw
    // it.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        m_error = error.what();
        return false;
    }

    // Moves the root out, so call it once, and only after a successful read.
    JSONValue result() { return std::move(m_root); }

    const std::string& error() const { return m_error; }

private:
    // The string read, or the one taken from its place in the text.
    json::string_t& put(json::string_t& read)
    {
        // Keys count as well as values, in text order from 0: in {"a":"b"} the key is place 0 and
        // the value place 1. The count must advance even when nothing is taken, or later places
        // would shift.
        const std::size_t place = m_strings++;
        if (m_next < m_taken.size() && m_taken[m_next].first == place)
            return m_taken[m_next++].second;
        return read;
    }

    // One container still open. Only `array` or `object` is filled, as isObject says.
    struct Frame
    {
        bool isObject = false;
        JSONValue::Array array;
        JSONValue::Object object;
        std::string key;
    };

    bool open(bool isObject)
    {
        // Checked before the push, so exactly maximumDepth levels may be open at once. The reader
        // reports no parse_error when a handler refuses, hence the message set here.
        if (m_frames.size() >= JSONValue::maximumDepth) {
            m_error =
                "JSON nested deeper than " + std::to_string(JSONValue::maximumDepth) + " levels";
            return false;
        }
        m_frames.emplace_back().isObject = isObject;
        return true;
    }

    bool close()
    {
        // The frame must leave the stack before add() runs, since add() puts the value into
        // whatever frame is on top, which must now be the parent.
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        if (frame.isObject)
            return add(JSONValue(std::move(frame.object)));
        return add(JSONValue(std::move(frame.array)));
    }

    bool add(JSONValue value)
    {
        // With no container open, the value is the root. In an object a repeated key keeps its
        // last value: {"a":1,"a":2} yields 2.
        if (m_frames.empty()) {
            m_root = std::move(value);
            return true;
        }
        Frame& top = m_frames.back();
        if (top.isObject)
            top.object.insert_or_assign(std::move(top.key), std::move(value));
        else
            top.array.push_back(std::move(value));
        return true;
    }

    std::vector<Frame> m_frames;
    JSONValue m_root;
    std::string m_error;
    JSONValue::TakenStrings m_taken;
    // Index of the first entry in m_taken not used yet.
    std::size_t m_next = 0;
    std::size_t m_strings = 0;
};

void appendEscapedCodePoint(std::string& out, char32_t c)
{
    switch (c) {
    case U'"':
        out += "\\\"";
        return;
    case U'\\':
        out += "\\\\";
        return;
    case U'\b':
        out += "\\b";
        return;
    case U'\f':
        out += "\\f";
        return;
    case U'\n':
        out += "\\n";
        return;
    case U'\r':
        out += "\\r";
        return;
    case U'\t':
        out += "\\t";
        return;
    default:
        break;
    }
    if (c < 0x20) {
        constexpr char digits[] = "0123456789abcdef";
        out += "\\u00";
        out += digits[(c >> 4) & 0xF];
        out += digits[c & 0xF];
        return;
    }
    text::appendUtf8(out, c);
}

// A std::string may hold bytes that are not UTF-8 (a file name from the disk); they are written
// as U+FFFD so that the output is always valid JSON text.
void appendString(std::string& out, std::string_view s)
{
    out += '"';
    if (text::isValidUtf8(s)) {
        for (char ch : s) {
            // Single bytes can be tested here because every byte of a multi-byte UTF-8 sequence is
            // 0x80 or more. Without the cast such bytes would be negative where char is signed,
            // and pass for control characters.
            auto byte = static_cast<unsigned char>(ch);
            if (byte < 0x20 || ch == '"' || ch == '\\')
                appendEscapedCodePoint(out, byte);
            else
                out += ch;
        }
    } else {
        std::size_t index = 0;
        while (index < s.size())
            appendEscapedCodePoint(out, text::nextCodePoint(s, index));
    }
    out += '"';
}

// Returns false when a double in the tree cannot be written; `out` then holds a partial text that
// the caller must drop.
bool appendValue(std::string& out, const JSONValue& value)
{
    switch (value.kind()) {
    case JSONValue::Kind::null:
        out += "null";
        return true;
    case JSONValue::Kind::boolean:
        out += *value.boolean() ? "true" : "false";
        return true;
    case JSONValue::Kind::integer:
        out += std::to_string(*value.integer());
        return true;
    case JSONValue::Kind::floating: {
        double d = *value.floatingValue();
        // JSON has no notation for NaN or infinity.
        if (!std::isfinite(d))
            return false;
        // The longest shortest-form double takes 24 characters, as in -2.2250738585072014e-308.
        // Since 3.0 is written as 3, it parses back as an integer.
        char buffer[32];
        // Shortest form that reads back to the same double; a whole value has no fraction.
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, d);
        if (error != std::errc())
            return false;
        out.append(buffer, end);
        return true;
    }
    case JSONValue::Kind::string:
        appendString(out, *value.string());
        return true;
    case JSONValue::Kind::array: {
        out += '[';
        bool first = true;
        for (const JSONValue& element : *value.array()) {
            if (!first)
                out += ',';
            first = false;
            if (!appendValue(out, element))
                return false;
        }
        out += ']';
        return true;
    }
    case JSONValue::Kind::object: {
        out += '{';
        bool first = true;
        // The map keeps its keys in byte order, the order they are written in.
        for (const auto& [key, member] : *value.object()) {
            if (!first)
                out += ',';
            first = false;
            appendString(out, key);
            out += ':';
            if (!appendValue(out, member))
                return false;
        }
        out += '}';
        return true;
    }
    }
    return false;
}

// Depends on the order of its calls, so [1,2] and [2,1] as a rule hash differently.
std::size_t combine(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Accepts an optional sign followed by digits and nothing else: "+5" gives 5, while "5 ", "-" and
// "1.0" give nothing.
std::optional<std::int64_t> integerFromText(std::string_view s)
{
    std::string_view digits = s;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    // Needed although from_chars checks digits too: it accepts a minus itself, so "+-5" would
    // otherwise be read as -5.
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Read with the sign so that the most negative value fits.
    std::string signedDigits = negative ? "-" + std::string(digits) : std::string(digits);
    std::int64_t value = 0;
    auto [end, error] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // Digits beyond the 64-bit range end here as an error, not as a clipped value.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size())
        return std::nullopt;
    return value;
}

} // namespace

// Keeps the value floating even when it is whole, and accepts NaN and infinity, which fail only on
// encoding.
JSONValue JSONValue::floating(double value)
{
    JSONValue result;
    result.m_value = value;
    return result;
}

JSONValue JSONValue::parse(std::string_view text)
{
    return parse(text, {});
}

JSONValue JSONValue::parse(std::string_view text, TakenStrings taken)
{
    Builder builder(std::move(taken));
    // The last two arguments refuse text after the JSON value and treat comments as errors.
    bool ok = nlohmann::json::sax_parse(
        text, &builder, nlohmann::json::input_format_t::json, true, false);
    if (!ok)
        throw JSONParseError(builder.error().empty() ? std::string("JSON could not be read")
                                                     : builder.error());
    return builder.result();
}

// Null means either "not an object" or "no such key"; a member holding JSON null gives a non-null
// pointer. The pointer refers into this value and must not outlive it.
const JSONValue* JSONValue::operator[](std::string_view key) const noexcept
{
    const Object* members = object();
    if (members == nullptr)
        return nullptr;
    auto found = members->find(key);
    return found == members->end() ? nullptr : &found->second;
}

std::optional<bool> JSONValue::boolean() const noexcept
{
    if (const bool* value = std::get_if<bool>(&m_value))
        return *value;
    return std::nullopt;
}

// Lenient on purpose of the three branches: 2.0 and "2" both read as 2, while 2.5, true and null
// give nothing.
std::optional<std::int64_t> JSONValue::integer() const noexcept
{
    if (const std::int64_t* value = std::get_if<std::int64_t>(&m_value))
        return *value;
    if (const double* value = std::get_if<double>(&m_value)) {
        // -2^63 is exact as a double; 2^63 is the first value past the range.
        constexpr double limit = 9223372036854775808.0;
        // The range is tested before the cast, because casting a double that does not fit is
        // undefined behaviour.
        if (std::isfinite(*value) && std::trunc(*value) == *value && *value >= -limit
            && *value < limit)
            return static_cast<std::int64_t>(*value);
        return std::nullopt;
    }
    if (const std::string* value = std::get_if<std::string>(&m_value))
        return integerFromText(*value);
    return std::nullopt;
}

// Unlike integer(), converts nothing: a stored integer 3 gives no value here.
std::optional<double> JSONValue::floatingValue() const noexcept
{
    if (const double* value = std::get_if<double>(&m_value))
        return *value;
    return std::nullopt;
}

// One unwritable double discards the whole text: an array of 1 and NaN encodes as null, not as
// [1,null].
std::string JSONValue::encoded() const
{
    std::string out;
    if (!appendValue(out, *this))
        return "null";
    return out;
}

std::size_t JSONValue::hash() const noexcept
{
    // Starting from the alternative's index gives integer 1 and floating 1.0 different seeds.
    std::size_t seed = m_value.index();
    // The case names the alternative, so get_if always finds it (std::get could throw).
    switch (kind()) {
    case Kind::null:
        return seed;
    case Kind::boolean:
        return combine(seed, std::hash<bool>()(*std::get_if<bool>(&m_value)));
    case Kind::integer:
        return combine(seed, std::hash<std::int64_t>()(*std::get_if<std::int64_t>(&m_value)));
    case Kind::floating: {
        double d = *std::get_if<double>(&m_value);
        // 0.0 and -0.0 are equal, so they hash alike.
        return combine(seed, std::hash<double>()(d == 0.0 ? 0.0 : d));
    }
    case Kind::string:
        return combine(seed, std::hash<std::string>()(*std::get_if<std::string>(&m_value)));
    case Kind::array: {
        const Array& elements = *std::get_if<Array>(&m_value);
        seed = combine(seed, elements.size());
        for (const JSONValue& element : elements)
            seed = combine(seed, element.hash());
        return seed;
    }
    case Kind::object: {
        // A sum does not depend on the order the members are visited in.
        std::size_t members = 0;
        // Key and member are mixed before summing, which ties each value to its key: {"a":1,"b":2}
        // and {"a":2,"b":1} as a rule differ. The unsigned sum may wrap, which is well defined.
        for (const auto& [key, member] : *std::get_if<Object>(&m_value))
            members += combine(std::hash<std::string>()(key), member.hash());
        return combine(seed, members);
    }
    }
    return seed;
}

} // namespace varnolt

#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/foundation/Error.h"

namespace varnolt {

// Text that does not read as JSON, or JSON nested deeper than JSONValue::maximumDepth.
class JSONParseError : public VarnoltError
{
public:
    explicit JSONParseError(std::string message)
        : VarnoltError(std::move(message))
    {}
};

// The one in-memory form of JSON in the MCP server, its tools and the relay: a plain value,
// copied deeply. Objects keep their members sorted by key bytes, which is the order they are
// written in.
class JSONValue
{
public:
    // The cases in their declared order; the order takes part in hashing.
    enum class Kind { null, boolean, integer, floating, string, array, object };

    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue, std::less<>>;

    // Containers nested deeper than this are refused when reading, so that outside input can
    // never drive the recursive parts (writing, comparing, destroying) into a stack overflow.
    static constexpr std::size_t maximumDepth = 128;

    JSONValue() = default;

    JSONValue(std::nullptr_t) {}

    JSONValue(bool value)
        : m_value(value)
    {}

    // Integers that fit in 64 signed bits without a cast; wider unsigned ones must be cast.
    template <std::integral T>

    requires(!std::same_as<T, bool> && (std::is_signed_v<T> || sizeof(T) < 8)) JSONValue(T value)
        : m_value(static_cast<std::int64_t>(value))
    {}

    JSONValue(const char* value)
        : m_value(std::string(value))
    {}

    JSONValue(std::string_view value)
        : m_value(std::string(value))
    {}

    JSONValue(std::string value)
        : m_value(std::move(value))
    {}

    JSONValue(Array value)
        : m_value(std::move(value))
    {}

    JSONValue(Object value)
        : m_value(std::move(value))
    {}

    // A floating-point number is always built with its case named.
    JSONValue(double) = delete;
    JSONValue(float) = delete;
    static JSONValue floating(double value);

    // Reads one JSON document. A number that fits in 64 signed bits becomes an integer, every
    // other number a floating-point value. Throws JSONParseError for text that is not JSON, for a
    // number beyond the double range and for nesting deeper than maximumDepth.
    static JSONValue parse(std::string_view text);

    // Strings a reader took out of a document's text as it arrived, each left there as "": by
    // the place of its string in the document (keys and values counted together from 0), in
    // order, with the text it stands for. A long string costs no more than its own bytes this
    // way, which the JSON reader's copies of a token would multiply.
    using TakenStrings = std::vector<std::pair<std::size_t, std::string>>;

    // parse(), with the taken strings put back in their places.
    static JSONValue parse(std::string_view text, TakenStrings taken);

    Kind kind() const noexcept { return static_cast<Kind>(m_value.index()); }

    bool isNull() const noexcept { return kind() == Kind::null; }

    // The member under `key` of an object; absent for a missing key and for every other case.
    // A member whose value is null is the null value, not absent.
    const JSONValue* operator[](std::string_view key) const noexcept;

    // The text of a string; absent otherwise.
    const std::string* string() const noexcept { return std::get_if<std::string>(&m_value); }

    // The boolean of a bool; absent otherwise (numbers and texts are not read).
    std::optional<bool> boolean() const noexcept;
    // An integer; a floating-point value without a fractional part inside the 64-bit range; a
    // string that is an optional sign and ASCII digits whose value fits. Absent otherwise.
    std::optional<std::int64_t> integer() const noexcept;
    // The payload of a floating-point value; absent otherwise.
    std::optional<double> floatingValue() const noexcept;

    // The elements of an array; absent otherwise.
    const Array* array() const noexcept { return std::get_if<Array>(&m_value); }

    // The members of an object; absent otherwise.
    const Object* object() const noexcept { return std::get_if<Object>(&m_value); }

    // Compact JSON in UTF-8: keys sorted by bytes, "/" unescaped, non-ASCII characters as they
    // are, whole doubles without a fraction. The four bytes null when a double anywhere in the
    // value is infinite or NaN.
    std::string encoded() const;

    // encoded() as text: a string value comes out with its quotation marks.
    std::string jsonString() const { return encoded(); }

    // Structural: an integer never equals a double, 0.0 equals -0.0, NaN equals nothing.
    friend bool operator==(const JSONValue& a, const JSONValue& b)
    {
        return a.m_value == b.m_value;
    }

    std::size_t hash() const noexcept;

private:
    struct Null
    {
        bool operator==(const Null&) const = default;
    };

    std::variant<Null, bool, std::int64_t, double, std::string, Array, Object> m_value;
};

} // namespace varnolt

template <>
struct std::hash<varnolt::JSONValue>
{
    std::size_t operator()(const varnolt::JSONValue& value) const noexcept { return value.hash(); }
};

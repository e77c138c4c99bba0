#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/describe.hpp>
#include <boost/mp11.hpp>
#include <nlohmann/json.hpp>

#include "core/foundation/Day.h"
#include "core/foundation/Error.h"
#include "core/foundation/Instant.h"
#include "core/foundation/Money.h"
#include "core/foundation/StoredText.h"
#include "core/foundation/Uuid.h"
#include "core/foundation/VatRate.h"

// The coded (JSON) form of records. A record describes its fields once with BOOST_DESCRIBE_STRUCT,
// written in the record's own namespace (Boost.Describe finds it by argument-dependent lookup);
// keys are the field names, an absent optional is left out, a missing or null key reads as absent,
// and a missing required key, a value of the wrong kind or an unknown stored text is a
// DecodingError naming the key. Money, VatRate and Quantity are bare integers, a Day is
// "YYYY-MM-DD", a Uuid its upper-case text, an Instant its stored text in UTC, an enumeration its
// stored text. A value type of one area with a coded form of its own gets its JsonCoder in that
// area's coding header (core/invoicing/InvoiceCoding.h, core/vat/VatCoding.h); record headers only
// describe their fields, so code that handles records without coding them never compiles JSON.
namespace varnolt {

// Objects keep their keys sorted (std::map), which is also the form of stored JSON columns.
using Json = nlohmann::json;

// Customisation point: specialise with
//   static Json encode(const T&);
//   static T decode(const Json&, std::string_view key);   // key names the value in error messages
template <typename T, typename Enable = void>
struct JsonCoder;

template <typename T>
[[nodiscard]] Json toJson(const T& value)
{
    return JsonCoder<T>::encode(value);
}

template <typename T>
[[nodiscard]] T fromJson(const Json& json, std::string_view key = "value")
{
    return JsonCoder<T>::decode(json, key);
}

// Parses JSON text, then decodes; malformed text is a DecodingError.
template <typename T>
[[nodiscard]] T fromJsonText(std::string_view text)
{
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded())
        throw DecodingError("Not valid JSON");
    return fromJson<T>(json);
}

namespace detail {

[[noreturn]] void throwWrongKind(std::string_view key, std::string_view expected);
[[noreturn]] void throwMissingKey(std::string_view key);
[[noreturn]] void throwUnknownText(std::string_view key, std::string_view text);

template <typename T>
struct IsOptional : std::false_type
{};

template <typename T>
struct IsOptional<std::optional<T>> : std::true_type
{};

template <typename T>
constexpr bool isOptional = IsOptional<T>::value;

} // namespace detail

template <>
struct JsonCoder<bool>
{
    [[nodiscard]] static Json encode(bool v) { return v; }

    [[nodiscard]] static bool decode(const Json& j, std::string_view key)
    {
        if (!j.is_boolean())
            detail::throwWrongKind(key, "a boolean");
        return j.get<bool>();
    }
};

template <typename T>
struct JsonCoder<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
{
    [[nodiscard]] static Json encode(T v) { return v; }

    [[nodiscard]] static T decode(const Json& j, std::string_view key)
    {
        if (j.is_number_unsigned()) {
            auto v = j.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                detail::throwWrongKind(key, "an integer in range");
            return static_cast<T>(v);
        }
        if (!j.is_number_integer())
            detail::throwWrongKind(key, "an integer");
        auto v = j.get<std::int64_t>();
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min())
            || (v > 0
                && static_cast<std::uint64_t>(v)
                       > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            detail::throwWrongKind(key, "an integer in range");
        return static_cast<T>(v);
    }
};

template <>
struct JsonCoder<double>
{
    [[nodiscard]] static Json encode(double v) { return v; }

    [[nodiscard]] static double decode(const Json& j, std::string_view key)
    {
        if (!j.is_number())
            detail::throwWrongKind(key, "a number");
        return j.get<double>();
    }
};

template <>
struct JsonCoder<std::string>
{
    [[nodiscard]] static Json encode(const std::string& v) { return v; }

    [[nodiscard]] static std::string decode(const Json& j, std::string_view key)
    {
        if (!j.is_string())
            detail::throwWrongKind(key, "a string");
        return j.get<std::string>();
    }
};

template <>
struct JsonCoder<Money>
{
    [[nodiscard]] static Json encode(Money v) { return v.ore; }

    [[nodiscard]] static Money decode(const Json& j, std::string_view key)
    {
        return Money{JsonCoder<std::int64_t>::decode(j, key)};
    }
};

template <>
struct JsonCoder<VatRate>
{
    [[nodiscard]] static Json encode(VatRate v) { return v.basisPoints; }

    [[nodiscard]] static VatRate decode(const Json& j, std::string_view key)
    {
        return VatRate{JsonCoder<std::int64_t>::decode(j, key)};
    }
};

template <>
struct JsonCoder<Day>
{
    [[nodiscard]] static Json encode(const Day& v) { return v.description(); }

    [[nodiscard]] static Day decode(const Json& j, std::string_view key);
};

template <>
struct JsonCoder<Uuid>
{
    [[nodiscard]] static Json encode(const Uuid& v) { return v.text(); }

    [[nodiscard]] static Uuid decode(const Json& j, std::string_view key);
};

template <>
struct JsonCoder<Instant>
{
    [[nodiscard]] static Json encode(Instant v) { return instantStoredText(v); }

    [[nodiscard]] static Instant decode(const Json& j, std::string_view key);
};

template <StoredTextEnum E>
struct JsonCoder<E>
{
    [[nodiscard]] static Json encode(E v) { return std::string(toStoredText(v)); }

    [[nodiscard]] static E decode(const Json& j, std::string_view key)
    {
        if (!j.is_string())
            detail::throwWrongKind(key, "a string");
        const auto& text = j.get_ref<const std::string&>();
        if (auto value = fromStoredText<E>(text))
            return *value;
        detail::throwUnknownText(key, text);
    }
};

template <typename T>
struct JsonCoder<std::optional<T>>
{
    [[nodiscard]] static Json encode(const std::optional<T>& v)
    {
        return v ? toJson(*v) : Json(nullptr);
    }

    [[nodiscard]] static std::optional<T> decode(const Json& j, std::string_view key)
    {
        if (j.is_null())
            return std::nullopt;
        return JsonCoder<T>::decode(j, key);
    }
};

template <typename T>
struct JsonCoder<std::vector<T>>
{
    [[nodiscard]] static Json encode(const std::vector<T>& v)
    {
        Json array = Json::array();
        for (const auto& element : v)
            array.push_back(toJson(element));
        return array;
    }

    [[nodiscard]] static std::vector<T> decode(const Json& j, std::string_view key)
    {
        if (!j.is_array())
            detail::throwWrongKind(key, "an array");
        std::vector<T> result;
        result.reserve(j.size());
        for (const auto& element : j)
            result.push_back(JsonCoder<T>::decode(element, key));
        return result;
    }
};

// Records described with BOOST_DESCRIBE_STRUCT.
template <typename T>
struct JsonCoder<
    T,
    std::enable_if_t<boost::describe::has_describe_members<T>::value && !std::is_union_v<T>>>
{
    using Members = boost::describe::describe_members<T, boost::describe::mod_public>;

    [[nodiscard]] static Json encode(const T& value)
    {
        Json object = Json::object();
        boost::mp11::mp_for_each<Members>([&](auto member) {
            const auto& field = value.*member.pointer;
            using Field = std::remove_cvref_t<decltype(field)>;
            if constexpr (detail::isOptional<Field>) {
                if (field)
                    object[member.name] = toJson(*field);
            } else {
                object[member.name] = toJson(field);
            }
        });
        return object;
    }

    [[nodiscard]] static T decode(const Json& j, std::string_view key)
    {
        if (!j.is_object())
            detail::throwWrongKind(key, "an object");
        T value{};
        boost::mp11::mp_for_each<Members>([&](auto member) {
            auto& field = value.*member.pointer;
            using Field = std::remove_cvref_t<decltype(field)>;
            auto it = j.find(member.name);
            if constexpr (detail::isOptional<Field>) {
                if (it == j.end() || it->is_null())
                    field = std::nullopt;
                else
                    field = JsonCoder<typename Field::value_type>::decode(*it, member.name);
            } else {
                if (it == j.end() || it->is_null())
                    detail::throwMissingKey(member.name);
                field = JsonCoder<Field>::decode(*it, member.name);
            }
        });
        return value;
    }
};

BOOST_DESCRIBE_STRUCT(DayInterval, (), (start, end))

} // namespace varnolt

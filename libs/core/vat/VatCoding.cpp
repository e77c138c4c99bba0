/*
 * Reads and writes VAT boxes and maps of declared amounts as JSON, reporting input of the wrong
 * shape under the key the caller passes in.
 */
#include "core/vat/VatCoding.h"

#include <charconv>
#include <string>
#include <system_error>

namespace varnolt {

VatBox JsonCoder<VatBox>::decode(const Json& j, std::string_view key)
{
    const auto n = JsonCoder<std::int64_t>::decode(j, key);
    // A whole number is not enough: 9 decodes as an integer but is no box, and is reported as
    // unknown.
    if (auto box = vatBoxFromRawValue(n))
        return *box;
    detail::throwUnknownText(key, std::to_string(n));
}

Json JsonCoder<std::map<std::int64_t, std::int64_t>>::encode(
    const std::map<std::int64_t, std::int64_t>& map)
{
    Json object = Json::object();
    // JSON member names must be strings, hence the decimal text.
    for (const auto& [key, value] : map)
        object[std::to_string(key)] = value;
    return object;
}

std::map<std::int64_t, std::int64_t>
JsonCoder<std::map<std::int64_t, std::int64_t>>::decode(const Json& j, std::string_view key)
{
    if (!j.is_object())
        detail::throwWrongKind(key, "an object");
    std::map<std::int64_t, std::int64_t> map;
    for (const auto& [name, value] : j.items()) {
        std::int64_t number = 0;
        const char* first = name.data();
        const char* last = name.data() + name.size();
        const auto [end, ec] = std::from_chars(first, last, number);
        // Parsing must use up the whole name, so "12a", "+5" and "" are refused, as is a number
        // too large for 64 bits.
        if (name.empty() || ec != std::errc{} || end != last)
            detail::throwWrongKind(key, "integer member names");
        map[number] = JsonCoder<std::int64_t>::decode(value, key);
    }
    return map;
}

} // namespace varnolt

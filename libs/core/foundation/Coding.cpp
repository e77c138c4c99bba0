/*
 * Builds the DecodingErrors that the JSON coders throw, and decodes the three value types stored
 * as text: Day, Uuid and Instant. Each decoder rejects a non-string, hands the text to that type's
 * own parser and throws when the parser returns nothing.
 */
#include "core/foundation/Coding.h"

namespace varnolt {

namespace detail {

void throwWrongKind(std::string_view key, std::string_view expected)
{
    throw DecodingError("Expected " + std::string(expected) + " for \"" + std::string(key) + "\"");
}

void throwMissingKey(std::string_view key)
{
    throw DecodingError("Missing key \"" + std::string(key) + "\"");
}

void throwUnknownText(std::string_view key, std::string_view text)
{
    throw DecodingError("Unknown value \"" + std::string(text) + "\" for \"" + std::string(key)
                        + "\"");
}

} // namespace detail

Day JsonCoder<Day>::decode(const Json& j, std::string_view key)
{
    if (!j.is_string())
        detail::throwWrongKind(key, "a string");
    // Borrows the string inside j without a copy. The kind check must come first, or get_ref would
    // throw the JSON library's own exception instead of a DecodingError.
    const auto& text = j.get_ref<const std::string&>();
    if (auto day = Day::parse(text))
        return *day;
    throw DecodingError("Not a date: " + text);
}

Uuid JsonCoder<Uuid>::decode(const Json& j, std::string_view key)
{
    if (!j.is_string())
        detail::throwWrongKind(key, "a string");
    const auto& text = j.get_ref<const std::string&>();
    if (auto uuid = Uuid::parse(text))
        return *uuid;
    // Declared [[noreturn]], so no return value is needed after it.
    detail::throwUnknownText(key, text);
}

Instant JsonCoder<Instant>::decode(const Json& j, std::string_view key)
{
    if (!j.is_string())
        detail::throwWrongKind(key, "a string");
    const auto& text = j.get_ref<const std::string&>();
    if (auto instant = instantFromStoredText(text))
        return *instant;
    detail::throwUnknownText(key, text);
}

} // namespace varnolt

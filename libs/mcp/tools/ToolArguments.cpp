/*
 * Picks single values out of a tool call's JSON arguments. A missing key and a value of the wrong
 * kind take the same path, nullptr or the fallback, so only an over-long text makes a reader
 * throw.
 */
#include "mcp/tools/ToolArguments.h"

#include <cstdint>
#include <optional>

#include "core/foundation/SwedishFormat.h"
#include "mcp/ToolError.h"
#include "mcp/protocol/OutsideText.h"

namespace varnolt::detail {

const std::string* stringArgument(const JSONValue& arguments, std::string_view key)
{
    const JSONValue* value = arguments[key];
    return value != nullptr ? value->string() : nullptr;
}

const std::string*
boundedStringArgument(const JSONValue& arguments, std::string_view key, std::size_t maximum)
{
    const std::string* text = stringArgument(arguments, key);
    if (text != nullptr && !OutsideText::fits(*text, maximum))
        throw ToolError(std::string(key) + " är för lång: högst " + swedishWholeNumber(maximum)
                        + " tecken.");
    return text;
}

std::size_t countArgument(const JSONValue& arguments, std::string_view key, std::size_t fallback)
{
    const JSONValue* value = arguments[key];
    std::optional<std::int64_t> count = value != nullptr ? value->integer() : std::nullopt;
    if (!count)
        return fallback;
    // Negative counts are caught before the cast: -1 turned straight into std::size_t would become
    // the largest possible count instead of none.
    return *count < 0 ? 0 : static_cast<std::size_t>(*count);
}

} // namespace varnolt::detail

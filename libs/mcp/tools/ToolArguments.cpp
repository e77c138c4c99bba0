#include "mcp/tools/ToolArguments.h"

#include <cstdint>
#include <optional>

namespace varnolt::detail {

const std::string* stringArgument(const JSONValue& arguments, std::string_view key)
{
    const JSONValue* value = arguments[key];
    return value != nullptr ? value->string() : nullptr;
}

std::size_t countArgument(const JSONValue& arguments, std::string_view key, std::size_t fallback)
{
    const JSONValue* value = arguments[key];
    std::optional<std::int64_t> count = value != nullptr ? value->integer() : std::nullopt;
    if (!count)
        return fallback;
    return *count < 0 ? 0 : static_cast<std::size_t>(*count);
}

} // namespace varnolt::detail

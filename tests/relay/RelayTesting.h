/*
 * Turns JSON text into a JSONValue, keeping test messages readable.
 */
#pragma once

#include <string_view>

#include "mcp/JSONValue.h"

namespace varnolt::testing {

inline JSONValue json(std::string_view text)
{
    return JSONValue::parse(text);
}

} // namespace varnolt::testing

#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "mcp/JSONValue.h"

// Building blocks of the tools' argument schemas.
namespace varnolt::detail {

// {"type": type} with "description" when one is given.
JSONValue schemaProperty(std::string_view type, std::string_view description = {});
// An integer property with an upper bound, which clients may check before they call.
JSONValue schemaLimit(std::size_t maximum, std::string_view description);
// A string property limited to these values, in this order.
JSONValue schemaEnum(std::initializer_list<std::string_view> values,
                     std::string_view description = {});

// {"type": "object", "properties": ..., "required": [...]}.
JSONValue objectSchema(JSONValue::Object properties,
                       std::initializer_list<std::string_view> required);
// An object schema with every tool's "company_id" added to its properties.
JSONValue toolSchema(JSONValue::Object properties,
                     std::initializer_list<std::string_view> required);

} // namespace varnolt::detail

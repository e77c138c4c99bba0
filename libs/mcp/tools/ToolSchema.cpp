/*
 * Assembles the JSON schemas that describe a tool's arguments. The property builders each return
 * one property object; callers gather these under their argument names and pass them to
 * toolSchema(), which adds the shared company argument and lets objectSchema() wrap the result.
 */
#include "mcp/tools/ToolSchema.h"

#include <cstdint>

namespace varnolt::detail {

JSONValue schemaProperty(std::string_view type, std::string_view description)
{
    JSONValue::Object property{{"type", type}};
    // Without a description the key is left out altogether, rather than sent as an empty text.
    if (!description.empty())
        property.emplace("description", description);
    return property;
}

JSONValue schemaLimit(std::size_t maximum, std::string_view description)
{
    return JSONValue::Object{
        {"type", "integer"},
        {"description", description},
        {"maximum", static_cast<std::int64_t>(maximum)},
    };
}

JSONValue schemaEnum(std::initializer_list<std::string_view> values, std::string_view description)
{
    JSONValue::Array list;
    for (std::string_view value : values)
        list.emplace_back(value);
    JSONValue::Object property{{"type", "string"}, {"enum", std::move(list)}};
    if (!description.empty())
        property.emplace("description", description);
    return property;
}

JSONValue objectSchema(JSONValue::Object properties,
                       std::initializer_list<std::string_view> required)
{
    JSONValue::Array names;
    for (std::string_view name : required)
        names.emplace_back(name);
    return JSONValue::Object{
        {"type", "object"},
        {"properties", std::move(properties)},
        {"required", std::move(names)},
    };
}

JSONValue toolSchema(JSONValue::Object properties, std::initializer_list<std::string_view> required)
{
    // Assigning, not just inserting, makes this definition win over a "company_id" the caller
    // already put in. It is not added to `required`, so it stays optional unless the caller lists
    // it.
    properties.insert_or_assign(
        "company_id",
        schemaProperty("string", "From list_companies. Defaults to the company open in Varnolt."));
    return objectSchema(std::move(properties), required);
}

} // namespace varnolt::detail

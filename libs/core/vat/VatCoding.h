#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "core/foundation/Coding.h"
#include "core/vat/VatBox.h"

// The coded (JSON) form of the VAT records' own value types. Kept apart from the records so that
// code which only handles them does not compile the JSON library.
namespace varnolt {

// A box is coded as its bare number; any other number fails to read.
template <>
struct JsonCoder<VatBox>
{
    [[nodiscard]] static Json encode(VatBox box) { return rawValue(box); }

    [[nodiscard]] static VatBox decode(const Json& j, std::string_view key);
};

// Declared boxes are coded as an object keyed by the box number in decimal ("5", "10", "49").
template <>
struct JsonCoder<std::map<std::int64_t, std::int64_t>>
{
    [[nodiscard]] static Json encode(const std::map<std::int64_t, std::int64_t>& map);
    [[nodiscard]] static std::map<std::int64_t, std::int64_t> decode(const Json& j,
                                                                     std::string_view key);
};

} // namespace varnolt

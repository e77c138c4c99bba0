#pragma once

#include <string_view>

#include "core/foundation/Coding.h"
#include "core/invoicing/Invoice.h"

// The coded (JSON) form of the invoice records' own value types. Kept apart from the records so
// that code which only handles them does not compile the JSON library.
namespace varnolt {

// A quantity is coded as its bare number of thousandths.
template <>
struct JsonCoder<Quantity>
{
    [[nodiscard]] static Json encode(Quantity v) { return v.thousandths; }

    [[nodiscard]] static Quantity decode(const Json& j, std::string_view key)
    {
        return Quantity{JsonCoder<std::int64_t>::decode(j, key)};
    }
};

} // namespace varnolt

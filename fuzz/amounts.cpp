// Typed amounts and the coded form of an amount.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/foundation/Coding.h"
#include "core/foundation/Money.h"

using namespace varnolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto amount = Money::parsing(text)) {
        // What was read writes back in the plain form and reads the same again.
        if (Money::parsing(amount->decimalString()) != amount)
            std::abort();
    }
    try {
        (void)fromJsonText<Money>(text);
    } catch (const DecodingError&) {
    }
    return 0;
}

// Days in their text form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/foundation/Coding.h"
#include "core/foundation/Day.h"

using namespace varnolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A day that parses must survive the round trip: its description has to parse back to an equal
    // day.
    if (const auto day = Day::parse(text)) {
        if (Day::parse(day->description()) != day)
            std::abort();
    }
    // Malformed JSON may be refused, but only with DecodingError.
    try {
        (void)fromJsonText<Day>(text);
    } catch (const DecodingError&) {
    }
    return 0;
}

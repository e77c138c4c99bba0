// The coded (JSON) forms of records, decoded as every record kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/RecordForms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    varnolt::testing::decodeAsEveryRecord({reinterpret_cast<const char*>(data), size},
                                          [](const auto&, const auto&) { std::abort(); });
    return 0;
}

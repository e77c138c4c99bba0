// Recognised receipt text: the suggested date, total and VAT.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/bank/ReceiptParser.h"

using namespace varnolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Day today = *Day::fromYmd(2025, 6, 1);
    const auto s = ReceiptParser::suggest({reinterpret_cast<const char*>(data), size}, today);
    // The promises the sheet relies on.
    if ((s.date && *s.date > today) || (s.total && *s.total <= Money::zero)
        || (s.vat && (!s.total || *s.vat <= Money::zero || *s.vat >= *s.total))
        || s.summary().empty() != s.isEmpty())
        std::abort();
    return 0;
}

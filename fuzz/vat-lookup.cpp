// The EU VAT register's reply, and the organisation number typed for the lookup.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/vat/VatLookup.h"

using namespace varnolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // At most the first 64 bytes serve as the typed number; substr cuts the count to what is
    // there, so shorter or empty input is fine.
    if (const auto digits = VatLookup::organizationDigits(bytes.substr(0, 64)))
        (void)VatLookup::url(*digits);
    try {
        VatLookup::Response reply = VatLookup::response(bytes);
        // Both fields are overwritten so that customer() always gets the same validity and status,
        // whatever the parsed reply said.
        reply.isValid = true;
        reply.status.clear();
        Customer existing;
        existing.name = "Gammalt namn";
        existing.streetAddress = "Gamla vägen 2";
        (void)VatLookup::customer(reply, "5566778899", existing);
    } catch (const LookupError&) {
    }
    return 0;
}

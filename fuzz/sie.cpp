// SIE files as imported into a new company.
#include <cstddef>
#include <cstdint>

#include "core/formats/SIEImport.h"

using namespace varnolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        (void)SIEImport::read({reinterpret_cast<const char*>(data), size});
    } catch (const SIEImportError&) {
    }
    return 0;
}

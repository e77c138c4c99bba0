// Bank statement files: decoding, layout detection, rows and transactions.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/formats/BankStatementFingerprints.h"
#include "core/formats/BankStatementParser.h"

using namespace varnolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text =
        BankStatementParser::decode({reinterpret_cast<const char*>(data), size});
    (void)BankStatementParser::table(text);
    const auto layout = BankStatementParser::detectLayout(text);
    // Without a layout there is nothing to parse with, so such input exercises only decode, table
    // and detectLayout.
    if (!layout)
        return 0;
    // BankStatementError is an accepted answer to bad input; an exception of another type leaves
    // the function uncaught and stops the fuzzer.
    try {
        const auto result = BankStatementParser::parse(text, *layout);
        (void)BankStatementParser::transactions(result.rows, 1930, Instant{});
    } catch (const BankStatementError&) {
    }
    return 0;
}

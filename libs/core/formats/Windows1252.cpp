/*
 * Maps each input byte to one code point and appends it to a UTF-8 string. Bytes 0x80-0x9F go
 * through the table, and the first one without a character ends the decoding with no partial text.
 */
#include "core/formats/Windows1252.h"

#include <array>
#include <cstdint>

#include "core/foundation/Text.h"

namespace varnolt {

namespace {

// 0x80-0x9F; 0 marks a byte without a character. Every other byte is its Latin-1 code point.
constexpr std::array<char32_t, 32> highControls{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

std::optional<std::string> decodeWindows1252(std::string_view bytes)
{
    std::string out;
    // A starting guess only: 800 bytes reserve 900, and the string still grows if many bytes need
    // several UTF-8 bytes.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char byte : bytes) {
        const auto b = static_cast<std::uint8_t>(byte);
        char32_t c = b;
        if (b >= 0x80 && b <= 0x9F) {
            c = highControls[b - 0x80u];
            if (c == 0)
                return std::nullopt;
        }
        text::appendUtf8(out, c);
    }
    return out;
}

} // namespace varnolt

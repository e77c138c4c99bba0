#include "core/formats/Latin1.h"

#include "core/foundation/Text.h"

namespace varnolt {

std::optional<std::string> encodeLatin1(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        const std::size_t start = index;
        const char32_t c = text::nextCodePoint(text, index);
        // A literal U+FFFD cannot be encoded either, so malformed input needs no separate check.
        if (c > 0xFF || index == start)
            return std::nullopt;
        bytes.push_back(static_cast<char>(static_cast<unsigned char>(c)));
    }
    return bytes;
}

std::string decodeLatin1(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (char byte : bytes)
        text::appendUtf8(text, static_cast<char32_t>(static_cast<unsigned char>(byte)));
    return text;
}

} // namespace varnolt

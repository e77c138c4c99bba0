#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnolt {

// UTF-8 text as ISO-8859-1 bytes, one byte per character (U+0000-U+00FF map to the byte of the
// same value). Nothing is substituted: a character outside Latin-1, or malformed UTF-8, makes the
// result absent.
[[nodiscard]] std::optional<std::string> encodeLatin1(std::string_view text);

// ISO-8859-1 bytes as UTF-8 text; every byte is a character, so this always succeeds.
[[nodiscard]] std::string decodeLatin1(std::string_view bytes);

} // namespace varnolt

#pragma once

#include <string>
#include <string_view>

// Code page 437 (DOS Latin US), the code page of SIE files. A table of our own: general-purpose
// converters map a few bytes differently from what the format's readers expect.
namespace varnolt::cp437 {

// UTF-8 text to code page 437; a character the code page cannot hold becomes "?".
[[nodiscard]] std::string encode(std::string_view utf8);
// One character as encode() writes it.
[[nodiscard]] char encodedCharacter(char32_t c);
// Code page 437 bytes to UTF-8; every byte has a character, so this never fails.
[[nodiscard]] std::string decode(std::string_view bytes);

} // namespace varnolt::cp437

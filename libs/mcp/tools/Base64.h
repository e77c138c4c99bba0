#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Base64 as the tools take and give documents' bytes: encoding, and decoding that tells a foreign
// character from a text cut short before any byte is made.
namespace varnolt::detail {

// Standard Base64 without line breaks.
std::string base64(std::string_view bytes);

// Why a text is not Base64.
enum class Base64Fault {
    // A character that is neither of the alphabet, nor "=", nor white space.
    foreignCharacter,
    // Digits after the padding, too much padding, or a lone six-bit group at the end.
    incomplete,
};

// The number of bytes a Base64 text decodes to, found without decoding it: standard alphabet,
// white space (line breaks too) anywhere, "=" padding only at the end and optional.
std::variant<std::size_t, Base64Fault> base64Size(std::string_view text);
// The bytes of a text that base64Size() accepts; absent for any other.
std::optional<std::string> decodedBase64(std::string_view text);

} // namespace varnolt::detail

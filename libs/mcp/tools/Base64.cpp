/*
 * Turns bytes into padded standard Base64 and back. Decoding goes over the text twice:
 * base64Size() looks up the characters in a 256-entry table, refuses a malformed text and computes
 * the byte count, and decodedBase64() then gathers the six-bit values without checks of its own,
 * so it must stop at a refusal.
 */
#include "mcp/tools/Base64.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace varnolt::detail {

std::string base64(std::string_view bytes)
{
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto byteAt = [bytes](std::size_t k) {
        // Through uint8_t first: where char is signed, 0xFF would widen to 0xFFFFFFFF and
        // overwrite the neighbouring bytes of the group.
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[k]));
    };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (byteAt(i) << 16) | (byteAt(i + 1) << 8) | byteAt(i + 2);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    if (std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i]) << 16);
        if (rest == 2)
            n |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1]) << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        // The single byte "M" (0x4D) gives the values 19 and 16 and so "TQ=="; a second byte would
        // fill the third character.
        out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

namespace {

// The value of a Base64 digit; -1 for white space, -2 for "=", -3 for anything else.
constexpr std::array<std::int8_t, 256> base64Values = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-3);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    for (char blank : {' ', '\t', '\n', '\r', '\f', '\v'})
        values[static_cast<unsigned char>(blank)] = -1;
    values['='] = -2;
    return values;
}();

int base64Value(char c)
{
    return base64Values[static_cast<unsigned char>(c)];
}

} // namespace

std::variant<std::size_t, Base64Fault> base64Size(std::string_view text)
{
    std::size_t digits = 0;
    std::size_t padding = 0;
    for (char c : text) {
        int value = base64Value(c);
        if (value == -3)
            return Base64Fault::foreignCharacter;
        if (value == -2)
            ++padding;
        else if (value >= 0 && padding > 0)
            return Base64Fault::incomplete; // digits after the padding
        else if (value >= 0)
            ++digits;
    }
    // A lone last digit holds six bits, too few for a byte. Padding may be left out, but where it
    // stands it must complete the group: "TQ" and "TQ==" pass, "TQ=" does not.
    if (digits % 4 == 1 || padding > 2 || (padding > 0 && (digits + padding) % 4 != 0))
        return Base64Fault::incomplete;
    // Two digits left over make one byte and three make two: 6 digits give 3 + 1 = 4 bytes.
    return digits / 4 * 3 + (digits % 4 == 0 ? 0 : digits % 4 - 1);
}

std::optional<std::string> decodedBase64(std::string_view text)
{
    std::variant<std::size_t, Base64Fault> size = base64Size(text);
    if (!std::holds_alternative<std::size_t>(size))
        return std::nullopt;
    std::string out;
    out.reserve(std::get<std::size_t>(size));
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int value = base64Value(c);
        if (value < 0)
            continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out += static_cast<char>((bits >> 16) & 0xff);
            out += static_cast<char>((bits >> 8) & 0xff);
            out += static_cast<char>(bits & 0xff);
            bits = 0;
            count = 0;
        }
    }
    // Two digits hold 12 bits, of which the last 4 are dropped: "TQ" is 19 * 64 + 16 = 1232, and
    // 1232 >> 4 = 77, "M". Three digits hold 18 bits and drop 2.
    if (count == 2) {
        out += static_cast<char>((bits >> 4) & 0xff);
    } else if (count == 3) {
        out += static_cast<char>((bits >> 10) & 0xff);
        out += static_cast<char>((bits >> 2) & 0xff);
    }
    return out;
}

} // namespace varnolt::detail

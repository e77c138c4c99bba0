/*
 * Makes 16-byte identifiers from random data, text or raw bytes, and turns them back into text or
 * a hash. Input of the wrong size or form gives an absent value, not a partly filled one. What
 * text() writes, parse() reads back to an equal value.
 */
#include "core/foundation/Uuid.h"

#include <cstring>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include "core/foundation/Text.h"

namespace varnolt {

Uuid Uuid::random()
{
    // One generator per thread, so callers need no lock.
    thread_local boost::uuids::random_generator generator;
    const boost::uuids::uuid value = generator();
    Bytes bytes{};
    std::memcpy(bytes.data(), value.data, bytes.size());
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    // The fixed length keeps text[i + 1] in range: the last pair starts at 34. It also means
    // exactly 16 bytes are written.
    if (text.size() != 36)
        return std::nullopt;
    Bytes bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = varnolt::text::hexDigitValue(text[i]);
        const int low = varnolt::text::hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "3F" gives 3 * 16 + 15 = 63.
        bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::fromBytes(const void* data, std::size_t size)
{
    if (size != 16 || data == nullptr)
        return std::nullopt;
    Bytes bytes{};
    std::memcpy(bytes.data(), data, bytes.size());
    return Uuid(bytes);
}

std::string Uuid::text() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[m_bytes[i] >> 4];
        out += digits[m_bytes[i] & 0x0F];
    }
    return out;
}

} // namespace varnolt

std::size_t std::hash<varnolt::Uuid>::operator()(const varnolt::Uuid& uuid) const noexcept
{
    std::size_t h = 1469598103934665603ULL;
    for (auto b : uuid.bytes())
        h = (h ^ b) * 1099511628211ULL;
    return h;
}

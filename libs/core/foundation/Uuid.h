#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnolt {

// A 16-byte identifier, written upper-case with hyphens and read in either case.
class Uuid
{
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default;

    explicit constexpr Uuid(const Bytes& bytes)
        : m_bytes(bytes)
    {}

    // A random version 4 identifier.
    [[nodiscard]] static Uuid random();
    // "8-4-4-4-12" hex digits in either case; absent for anything else.
    [[nodiscard]] static std::optional<Uuid> parse(std::string_view text);
    // Exactly 16 bytes, as stored in a blob column; absent otherwise.
    [[nodiscard]] static std::optional<Uuid> fromBytes(const void* data, std::size_t size);

    [[nodiscard]] const Bytes& bytes() const noexcept { return m_bytes; }

    [[nodiscard]] std::string text() const;

    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;
    friend constexpr bool operator==(const Uuid&, const Uuid&) = default;

private:
    Bytes m_bytes{};
};

} // namespace varnolt

template <>
struct std::hash<varnolt::Uuid>
{
    std::size_t operator()(const varnolt::Uuid& uuid) const noexcept;
};

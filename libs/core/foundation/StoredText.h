#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace varnolt {

// The stored text of an enumeration: each enum declares its cases once, next to its definition,
// by specialising StoredTextCases:
//
//   template <> struct StoredTextCases<VoucherStatus> {
//       static constexpr std::array values{std::pair{VoucherStatus::draft,
//       std::string_view{"draft"}}, ...};
//   };
template <typename E>
struct StoredTextCases;

template <typename E>
concept StoredTextEnum = std::is_enum_v<E> && requires
{
    StoredTextCases<E>::values;
};

template <StoredTextEnum E>
[[nodiscard]] constexpr std::string_view toStoredText(E value)
{
    for (const auto& [e, text] : StoredTextCases<E>::values)
        if (e == value)
            return text;
    return {};
}

// Case-sensitive; absent for a text that names no case.
template <StoredTextEnum E>
[[nodiscard]] constexpr std::optional<E> fromStoredText(std::string_view text)
{
    for (const auto& [e, t] : StoredTextCases<E>::values)
        if (t == text)
            return e;
    return std::nullopt;
}

// All cases in declaration order.
template <StoredTextEnum E>
[[nodiscard]] constexpr auto allCases()
{
    std::array<E, StoredTextCases<E>::values.size()> result{};
    std::size_t i = 0;
    for (const auto& [e, text] : StoredTextCases<E>::values)
        result[i++] = e;
    return result;
}

} // namespace varnolt

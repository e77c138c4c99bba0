#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace varnolt::sqlite {

using Blob = std::vector<std::uint8_t>;

// SQLite's five storage classes.
enum class ValueType { Null, Integer, Real, Text, Blob };

// One stored value, as SQLite holds it.
using DatabaseValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

// Customisation point for types of other layers (Money, Day ...): specialise with
//   static DatabaseValue encode(const T&);   // or any type Statement::bind takes
//   static T decode(const Statement&, int column);
// and Statement::bind / Statement::column<T> use it.
template <typename T>
struct ValueCoding;

} // namespace varnolt::sqlite

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "mcp/JSONValue.h"

// Lenient reading of tool arguments: a value of the wrong kind counts as absent.
namespace varnolt::detail {

// The text under `key`; absent when missing or not a string.
const std::string* stringArgument(const JSONValue& arguments, std::string_view key);

// Bounds for texts a tool stores or names in its answer, far past what a user writes: a voucher's
// text, counterparty and line notes, and a document's file name.
inline constexpr std::size_t longestText = 4000;
inline constexpr std::size_t longestFilename = 1000;
// A search text (list_vouchers, list_accounts, find_files): far past any name or text it can match.
inline constexpr std::size_t longestQuery = 1000;

// stringArgument(), refused in Swedish (without the text) when it has more than `maximum`
// characters.
const std::string*
boundedStringArgument(const JSONValue& arguments, std::string_view key, std::size_t maximum);

// A count read as JSONValue::integer() (an integer, a whole double or an integer text); `fallback`
// when missing or unreadable. A negative count means none.
std::size_t countArgument(const JSONValue& arguments, std::string_view key, std::size_t fallback);

} // namespace varnolt::detail

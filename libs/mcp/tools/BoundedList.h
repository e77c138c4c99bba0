#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "mcp/JSONValue.h"

// The bounds on answers that grow with the books. The official MCP clients refuse a message over
// 10 MiB and end the connection; a list answer's JSON text travels escaped once more inside the
// message, which at most doubles it, so 2 MiB of list keeps every message well under that.
namespace varnolt::detail {

// The most elements a list tool answers with, whatever its `limit` asks for.
inline constexpr std::size_t maximumListCount = 1000;
inline constexpr std::size_t maximumListBytes = std::size_t{2} * 1024 * 1024;

// The elements of a list answer, taken in order until the count or the JSON size would pass
// its bound.
class BoundedList
{
public:
    explicit BoundedList(std::size_t maxCount, std::size_t maxBytes = maximumListBytes)
        : m_maxCount(maxCount)
        , m_maxBytes(maxBytes)
    {}

    // Appends the element unless it would pass a bound; then nothing is kept from here on and
    // more() is true.
    bool add(JSONValue element);

    bool more() const noexcept { return m_more; }

    JSONValue::Array take() noexcept { return std::move(m_elements); }

private:
    std::size_t m_maxCount;
    std::size_t m_maxBytes;
    std::size_t m_bytes = 2; // the brackets
    bool m_more = false;
    JSONValue::Array m_elements;
};

// The answer of a tool whose result is a JSON array: the array's text item and, when elements
// were left out, a second text item saying so.
JSONValue::Array boundedAnswer(BoundedList& list, const std::string& leftOutNote);

} // namespace varnolt::detail

/*
 * Collects the elements of a list answer until a count or byte bound is met, then turns them into
 * the tool's text items.
 */
#include "mcp/tools/BoundedList.h"

#include <utility>

#include "mcp/protocol/MCPTool.h"

namespace varnolt::detail {

bool BoundedList::add(JSONValue element)
{
    if (m_more)
        return false;
    // The element and the comma before it.
    std::size_t bytes = element.encoded().size() + (m_elements.empty() ? 0 : 1);
    // The first refusal is final, even for a smaller element later, so the answer is an unbroken
    // beginning of the list.
    if (m_elements.size() >= m_maxCount || m_bytes + bytes > m_maxBytes) {
        m_more = true;
        return false;
    }
    m_bytes += bytes;
    m_elements.push_back(std::move(element));
    return true;
}

JSONValue::Array boundedAnswer(BoundedList& list, const std::string& leftOutNote)
{
    bool more = list.more();
    JSONValue::Array content = MCPTool::text(list.take());
    if (more)
        content.emplace_back(JSONValue::Object{{"type", "text"}, {"text", leftOutNote}});
    return content;
}

} // namespace varnolt::detail

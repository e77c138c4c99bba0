#include "database/PassedOverRows.h"

#include <iterator>
#include <utility>

namespace varnolt {

namespace {

thread_local PassedOverRows* innermost = nullptr;

} // namespace

PassedOverRows::PassedOverRows()
    : m_outer(innermost)
{
    innermost = this;
}

PassedOverRows::~PassedOverRows()
{
    innermost = m_outer;
    if (m_outer != nullptr) {
        m_outer->m_rows.insert(m_outer->m_rows.end(),
                               std::make_move_iterator(m_rows.begin()),
                               std::make_move_iterator(m_rows.end()));
    }
}

std::string PassedOverRows::notice(const std::vector<std::string>& rows)
{
    if (rows.empty()) {
        return {};
    }
    std::string text = rows.size() == 1 ? "En rad kunde inte läsas och visas inte i listan."
                                        : "Några rader kunde inte läsas och visas inte i listan.";
    for (const std::string& row : rows) {
        text += ' ';
        text += row;
    }
    return text;
}

bool PassedOverRows::record(std::string description)
{
    if (innermost == nullptr) {
        return false;
    }
    innermost->m_rows.push_back(std::move(description));
    return true;
}

} // namespace varnolt

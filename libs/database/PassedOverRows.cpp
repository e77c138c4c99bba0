#include "database/PassedOverRows.h"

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
}

std::string PassedOverRows::notice() const
{
    if (m_rows.empty()) {
        return {};
    }
    std::string text = m_rows.size() == 1 ? "En rad kunde inte läsas och visas inte i listan."
                                          : "Några rader kunde inte läsas och visas inte i listan.";
    for (const std::string& row : m_rows) {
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

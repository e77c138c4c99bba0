#include "database/PassedOverRows.h"

#include <algorithm>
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
        for (std::string& row : m_rows) {
            m_outer->add(std::move(row));
        }
    }
}

void PassedOverRows::add(std::string description)
{
    // A row read twice in one list (a reversal among the vouchers and among the corrections) is
    // named once.
    if (std::find(m_rows.begin(), m_rows.end(), description) == m_rows.end()) {
        m_rows.push_back(std::move(description));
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
    innermost->add(std::move(description));
    return true;
}

} // namespace varnolt

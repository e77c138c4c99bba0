#include "features/Settings/CompanyDraft.h"

#include <utility>

#include "database/AppDatabase.h"

namespace varnolt {

CompanyDraft::CompanyDraft(Company stored)
    : m_stored(std::move(stored))
    , m_draft(m_stored)
{}

void CompanyDraft::revert()
{
    m_draft = m_stored;
}

bool CompanyDraft::receive(const Company& stored)
{
    if (stored == m_stored)
        return false;
    m_stored = stored;
    m_draft = stored;
    return true;
}

void CompanyDraft::save(const AppDatabase& database) const
{
    database.save(m_draft);
}

} // namespace varnolt

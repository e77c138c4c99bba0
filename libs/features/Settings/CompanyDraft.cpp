#include "features/Settings/CompanyDraft.h"

#include <utility>

#include <boost/describe.hpp>
#include <boost/mp11.hpp>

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
    // A field the user changed keeps what was typed; every other field follows the new record.
    Company merged = stored;
    boost::mp11::mp_for_each<
        boost::describe::describe_members<Company, boost::describe::mod_public>>([&](auto member) {
        if (m_draft.*member.pointer != m_stored.*member.pointer)
            merged.*member.pointer = m_draft.*member.pointer;
    });
    m_stored = stored;
    m_draft = std::move(merged);
    return true;
}

void CompanyDraft::save(const AppDatabase& database) const
{
    database.save(m_draft);
}

} // namespace varnolt

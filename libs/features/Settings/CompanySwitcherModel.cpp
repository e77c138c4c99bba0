#include "features/Settings/CompanySwitcherModel.h"

#include <algorithm>

#include "core/foundation/SwedishFormat.h"
#include "features/Support/CompanyTitles.h"

namespace varnolt::CompanySwitcherModel {

std::vector<Row> rows(const std::vector<CompanyLibrary::Entry>& entries,
                      const std::string& activeId)
{
    std::vector<Row> result;
    result.reserve(entries.size());
    const auto broken = brokenCompanyTitles(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        Row row;
        row.id = entry.id;
        // A folder whose books cannot be opened is never offered as a disposable new company.
        row.title = broken[i] ? *broken[i] : entry.name.value_or("Nytt företag (inte klart)");
        row.problem = entry.problem;
        if (entry.organizationNumber && !entry.organizationNumber->empty())
            row.organizationNumber = swedishOrganizationNumber(*entry.organizationNumber);
        // The saved active company whose books were refused is not open.
        row.isOpen = entry.id == activeId && !entry.isUnusable();
        result.push_back(std::move(row));
    }
    return result;
}

bool canAddCompany(const std::vector<CompanyLibrary::Entry>& entries, const std::string& activeId)
{
    return std::any_of(entries.begin(), entries.end(), [&](const CompanyLibrary::Entry& entry) {
        return entry.id == activeId && entry.name.has_value();
    });
}

} // namespace varnolt::CompanySwitcherModel

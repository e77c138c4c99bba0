#include "features/Settings/CompanySwitcherModel.h"

#include <algorithm>

namespace varnolt::CompanySwitcherModel {

std::string title(const CompanyLibrary::Entry& entry)
{
    using Condition = CompanyLibrary::Entry::Condition;
    switch (entry.condition) {
    case Condition::damaged:
        return "Skadat företag (mappen " + entry.id + ")";
    case Condition::unreadable:
        return "Företag som inte kan läsas (mappen " + entry.id + ")";
    case Condition::unreadableNow:
        return "Företag som inte kunde läsas just nu (mappen " + entry.id + ")";
    case Condition::beingChecked:
        return "Företag som kontrolleras (mappen " + entry.id + ")";
    case Condition::readable:
        break;
    }
    return entry.name.value_or("Nytt företag (inte klart)");
}

std::vector<Row> rows(const std::vector<CompanyLibrary::Entry>& entries,
                      const std::string& activeId)
{
    std::vector<Row> result;
    result.reserve(entries.size());
    for (const auto& entry : entries) {
        Row row;
        row.id = entry.id;
        // A folder whose books cannot be opened is never offered as a disposable new company.
        row.title = title(entry);
        row.problem = entry.problem;
        if (entry.organizationNumber && !entry.organizationNumber->empty())
            row.organizationNumber = entry.organizationNumber;
        row.isOpen = entry.id == activeId;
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

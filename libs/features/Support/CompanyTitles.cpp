#include "features/Support/CompanyTitles.h"

#include <map>

namespace varnolt {

std::vector<std::optional<std::string>>
brokenCompanyTitles(const std::vector<CompanyLibrary::Entry>& entries)
{
    std::vector<std::optional<std::string>> titles;
    titles.reserve(entries.size());
    std::map<std::string, int> count;
    for (const auto& entry : entries) {
        using Condition = CompanyLibrary::Entry::Condition;
        switch (entry.condition) {
        case Condition::damaged:
            titles.emplace_back("Skadat företag");
            break;
        case Condition::unreadable:
            titles.emplace_back("Företag som inte kan läsas");
            break;
        case Condition::severalNames:
            titles.emplace_back("Företag vars fil har flera namn");
            break;
        case Condition::otherCompany:
            titles.emplace_back("Annat företags bokföring");
            break;
        case Condition::unreadableNow:
            titles.emplace_back("Företag som inte kunde läsas just nu");
            break;
        case Condition::beingChecked:
            titles.emplace_back("Företag som kontrolleras");
            break;
        case Condition::readable:
            // An empty optional keeps the result index for index with the entries.
            titles.emplace_back();
            break;
        }
        if (titles.back())
            ++count[*titles.back()];
    }
    // Numbering waits for the full counts, so a lone title stays bare. Two damaged companies
    // become "Skadat företag 1" and "Skadat företag 2", in list order; the number is looked up
    // under the title before the suffix is added.
    std::map<std::string, int> seen;
    for (auto& title : titles)
        if (title && count[*title] > 1)
            *title += " " + std::to_string(++seen[*title]);
    return titles;
}

} // namespace varnolt

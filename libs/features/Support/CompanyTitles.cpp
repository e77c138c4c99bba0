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
        if (entry.isDamaged)
            titles.emplace_back("Skadat företag");
        else if (entry.isUnreadableNow)
            titles.emplace_back("Företag som inte kunde läsas just nu");
        else
            titles.emplace_back();
        if (titles.back())
            ++count[*titles.back()];
    }
    std::map<std::string, int> seen;
    for (auto& title : titles)
        if (title && count[*title] > 1)
            *title += " " + std::to_string(++seen[*title]);
    return titles;
}

} // namespace varnolt

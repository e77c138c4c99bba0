#pragma once

#include <optional>
#include <string>
#include <vector>

#include "database/CompanyLibrary.h"

namespace varnolt {

// What the company switcher shows of the library's companies.
namespace CompanySwitcherModel {

struct Row
{
    std::string id;
    // The company's name, "Nytt företag (inte klart)" before it is set up, or what became of
    // books that cannot be opened (brokenCompanyTitles).
    std::string title;
    // Shown under the name when present and not empty.
    std::optional<std::string> organizationNumber;
    // The open company: "Öppet" instead of "Öppna". Never one whose books cannot be opened.
    bool isOpen = false;
    // Why a damaged or unreadable company cannot be opened (the title's tooltip); else empty.
    std::string problem{};

    friend bool operator==(const Row&, const Row&) = default;
};

// One row per entry, in the library's order.
std::vector<Row> rows(const std::vector<CompanyLibrary::Entry>& entries,
                      const std::string& activeId);

// "Lägg till företag…" only while the open company is set up.
bool canAddCompany(const std::vector<CompanyLibrary::Entry>& entries, const std::string& activeId);

} // namespace CompanySwitcherModel

} // namespace varnolt

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varnolt {

// What a check of the company database's guard triggers against the text the migrations gave them
// found and did (AppDatabase::checkGuards()). Only another program can drop or change one.
struct GuardsCheck
{
    // Guard triggers that were not in the file, and those whose text differed, by name.
    std::vector<std::string> missing;
    std::vector<std::string> changed;
    // They were put back, in one write with a booksChecked audit row.
    bool restored = false;
    // Why they could not be put back now (the file busy, a table gone); empty when they were.
    std::string restoreFailure;

    [[nodiscard]] bool foundNothing() const { return missing.empty() && changed.empty(); }

    friend bool operator==(const GuardsCheck&, const GuardsCheck&) = default;
};

// What the user is told of a check, in Swedish. Absent when nothing was found.
[[nodiscard]] std::optional<std::string> guardsCheckMessage(const GuardsCheck& check);

} // namespace varnolt

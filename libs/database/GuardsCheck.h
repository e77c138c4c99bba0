#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varnolt {

// What a check of the company database's triggers and indexes against those the migrations made
// found and did (AppDatabase::checkGuards(), and the start of every write). Only another program
// can drop, change or add one. A migration's own index changed in place is left to SQLite's check,
// which tells it as damage: putting it back would hide that.
struct GuardsCheck
{
    // Guard triggers that were not in the file, and those whose text differed, by name.
    std::vector<std::string> missing;
    std::vector<std::string> changed;
    // Triggers another program added on the tables the migrations made, by name: they would run
    // inside Varnolt's own writes.
    std::vector<std::string> foreign;
    // Indexes another program added on those tables that can refuse or change a write (unique,
    // partial, on an expression or in a collation of its own), by name. A plain index on columns
    // is left alone.
    std::vector<std::string> foreignIndexes;
    // All that was found was mended, in one write with a booksChecked audit row.
    bool restored = false;
    // The foreign triggers and indexes were dropped (also when the guards could not be put back).
    bool foreignRemoved = false;
    // Why the guards could not be put back now (the file busy, a table gone); empty when they were.
    std::string restoreFailure;

    [[nodiscard]] bool foundNothing() const
    {
        return missing.empty() && changed.empty() && foreign.empty() && foreignIndexes.empty();
    }

    friend bool operator==(const GuardsCheck&, const GuardsCheck&) = default;
};

// What the user is told of a check, in Swedish. Absent when nothing was found.
[[nodiscard]] std::optional<std::string> guardsCheckMessage(const GuardsCheck& check);

} // namespace varnolt

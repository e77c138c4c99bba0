#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "database/GuardsCheck.h"

namespace varnolt::sqlite {
class Connection;
} // namespace varnolt::sqlite

namespace varnolt {

// What a handle remembers of its checks of the guards.
struct GuardsWatch
{
    // The file's PRAGMA schema_version when the guards were last found whole; -1 before that.
    std::atomic<std::int64_t> checkedSchemaVersion{-1};
    std::mutex lock;
    GuardsCheck atOpening;
};

// The guard triggers of a database that is missing or whose text differs from the text the
// migrations gave it. Finds nothing in a database that has migrations pending, or that records
// one not in our list: a newer program's triggers are its own.
[[nodiscard]] GuardsCheck brokenGuards(sqlite::Connection& connection);

// Drops and creates again, inside the caller's write transaction, each trigger `check` names.
void restoreGuards(sqlite::Connection& connection, const GuardsCheck& check);

[[nodiscard]] std::int64_t schemaVersion(sqlite::Connection& connection);

} // namespace varnolt

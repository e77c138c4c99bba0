#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/Instant.h"
#include "database/GuardsCheck.h"

namespace varnolt::sqlite {
class Connection;
class Pool;
} // namespace varnolt::sqlite

namespace varnolt {

// What a handle remembers of its checks of the guards, and of its looks at who wrote the file.
struct GuardsWatch
{
    // The file's PRAGMA schema_version when the guards were last found whole (or mended by a
    // write that committed); -1 before that. A write whose start finds another looks again.
    std::atomic<std::int64_t> checkedSchemaVersion{-1};
    // The version checkGuards() last looked at, whatever it found: checkGuardsIfSchemaChanged()
    // looks again only after another change, so a failure is told once.
    std::atomic<std::int64_t> lookedSchemaVersion{-1};
    std::mutex lock;
    GuardsCheck atOpening;
    // What writes found and mended and no caller has taken yet (under `lock`).
    GuardsCheck untold;

    // Set by frameWrites(): the handle's writes are framed and its file is looked at.
    bool framed = false;
    std::filesystem::path file;
    const Clock* clock = nullptr;

    // Under the pool's writer lock: the writer's PRAGMA data_version and Varnolt's count of its
    // writes at its last look, -1 before the first; and what the running write's start found.
    std::int64_t seenDataVersion = -1;
    std::int64_t seenMark = -1;

    struct Pending
    {
        std::optional<std::int64_t> checkedSchemaVersion;
        std::optional<GuardsCheck> found;
        std::int64_t dataVersion = -1;
        std::int64_t markBefore = -1;
        bool marked = false;
    } pending;
};

// The guard triggers and indexes of a database that are missing or whose text differs from the
// text the migrations gave them, and the triggers another program added on the migrations' tables
// and its indexes there that can refuse or change a write. Finds
// nothing in a database that has migrations pending, or that records one not in our list: a
// newer program's triggers are its own.
[[nodiscard]] GuardsCheck brokenGuards(sqlite::Connection& connection);

// The tables the migrations made whose text in the file differs from theirs (rebuilt with other
// columns or rules), by name; nothing while migrations are pending or unknown.
[[nodiscard]] std::vector<std::string> changedTables(sqlite::Connection& connection);

// Drops and creates again, inside the caller's write transaction, each trigger and index `check`
// names as missing or changed, and drops each one it names as another program's.
void restoreGuards(sqlite::Connection& connection, const GuardsCheck& check);

[[nodiscard]] std::int64_t schemaVersion(sqlite::Connection& connection);

// Frames every write transaction of `pool` (the handle of an opened company file): before the
// write's own statements, the guards are checked when the schema changed since they were last
// found whole, and another program's triggers dropped and missing or changed guards put back
// with a booksChecked audit row; a change to the file by a program that is not Varnolt (the
// writer's data version moved while Varnolt's count of its writes stood still) makes the kept
// sums untrusted until the books are checked again; then the write counts itself.
void frameWrites(sqlite::Pool& pool, GuardsWatch& watch, const Clock& clock);

// The same look at who wrote the file, without writing, on the writer of a framed pool; true when
// another program wrote it since the last look. Nothing on a pool that is not framed.
bool lookForOtherWrites(sqlite::Pool& pool, GuardsWatch& watch);

// The tables the migrations made that hold rows at rowid 0 or below, as "auditEvent (1 rad)":
// never Varnolt's, and out of reach of the guards that keep final rows.
[[nodiscard]] std::vector<std::string> rowsBelowFirstRowid(sqlite::Connection& connection);

} // namespace varnolt

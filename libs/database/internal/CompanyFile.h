#pragma once

#include <cstdint>
#include <filesystem>

// What lies where a company folder's database belongs, found without changing a byte there: no
// connection is opened on a file before it is known to be ours, since SQLite may write to a file
// it opens (fold a write-ahead log into it, add -wal and -shm beside it).
namespace varnolt::companyfile {

// "VNLT", set by the migration 012_company_mark.
inline constexpr std::int32_t applicationId = 1447971924;

enum class State {
    // No file: a new database may be made.
    absent,
    // A file that is empty in every way (no tables, nor any in its write-ahead log) in a folder
    // without stored documents or backups: it may be made into a new database.
    blank,
    // A Varnolt company database (marked, or an older one with our migrations table).
    ours,
    // An SQLite database of another program.
    foreign,
    // Not readable as a database: random bytes, cut short, a write-ahead log beside an empty file.
    damaged,
    // Empty, while the folder holds stored documents or backups.
    emptyBesideDocuments,
    // A folder (or anything else that is not a file) at the database's path.
    notAFile,
    // The folder or the file cannot be read by this user.
    unreadable,
};

// The database file of a company folder.
[[nodiscard]] std::filesystem::path databaseFile(const std::filesystem::path& folder);

// Looks at "varnolt.sqlite" in `folder` and its write-ahead log. Never throws.
[[nodiscard]] State inspect(const std::filesystem::path& folder) noexcept;

// Whether "Underlag" or "Backups" in `folder` holds anything (or cannot be listed).
[[nodiscard]] bool holdsDocumentsOrBackups(const std::filesystem::path& folder) noexcept;

// Whether the database of `folder` (one of ours) records a migration this program does not know,
// read without changing the file. Throws the engine's error when it cannot be read.
[[nodiscard]] bool recordsUnknownMigrations(const std::filesystem::path& folder);

// Throws the StoreError that refuses to open a database in `state`; returns for absent, blank and
// ours.
void refuseUnusable(State state);

} // namespace varnolt::companyfile

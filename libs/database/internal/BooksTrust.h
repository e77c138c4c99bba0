#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace varnolt::sqlite {
class Connection;
} // namespace varnolt::sqlite

namespace varnolt::bookstrust {

// What this process knows of a company file from the checks of its books (AppDatabase::
// checkBooks), by the file's identity (device and inode), so that every handle on the file shares
// it. The kept sums are trusted only from a check that found them equal to the posted lines (or
// rebuilt them) until the file's schema changes: with the guard triggers in place no other
// program can write the sums or the posted lines, and taking a guard away changes the schema.
// A database in memory is always trusted: no other program reaches it.

// A handle opens the file: nothing is trusted until its check has ended. What the process knows
// of the file lives as long as the returned hold, or another one on the same file: a new file that
// reuses a removed file's inode starts afresh. Checks of a file without a hold are not kept.
[[nodiscard]] std::shared_ptr<const void> open(const std::filesystem::path& file);

// Inside the check's read or write: the kept sums equal the posted lines at the connection's
// schema version.
void sumsVerified(sqlite::Connection& connection);
// The kept sums are not to be trusted after all (the rebuild's commit failed).
void distrust(const std::filesystem::path& file);
// A program that is not Varnolt wrote the file (Guards.h): nothing is trusted, and a check is due,
// until the books are checked again.
void writtenByAnother(const std::filesystem::path& file);
// A check ran on the connection's file at its schema version, whatever it found.
void checked(sqlite::Connection& connection);

// Whether the kept sums may be read on this connection: verified at its current schema version.
[[nodiscard]] bool keptSumsTrusted(sqlite::Connection& connection);
// Whether no check has run on the file at its current schema version (the connection reads it).
[[nodiscard]] bool checkDue(sqlite::Connection& connection);

// SQLite's check found the file damaged: nothing more is written into it and no figure is read
// from it by this process.
void markDamaged(sqlite::Connection& connection);
// Absent when the file is not known damaged; else whether its folder holds backups.
[[nodiscard]] std::optional<bool> damaged(const std::filesystem::path& file);
[[nodiscard]] std::optional<bool> damaged(sqlite::Connection& connection);
// Throws StoreError::DamagedDatabase for a file known damaged.
void refuseDamaged(const std::filesystem::path& file);
void refuseReadingDamaged(sqlite::Connection& connection);

// The file's PRAGMA schema_version, as the connection sees it.
[[nodiscard]] std::int64_t schemaVersion(sqlite::Connection& connection);

} // namespace varnolt::bookstrust

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace varnolt::sqlite {
class Connection;
} // namespace varnolt::sqlite

namespace varnolt::companyfile {
struct BooksFinding;
} // namespace varnolt::companyfile

namespace varnolt::bookstrust {

// What this process knows of a company file from the checks of its books (AppDatabase::
// checkBooks), by the file's identity (device and inode), so that every handle on the file shares
// it. The kept sums are trusted only from a check that found them equal to the posted lines (or
// rebuilt them) until the file's schema changes: with the guard triggers in place no other
// program can write the sums or the posted lines, and taking a guard away changes the schema.
// A database in memory is always trusted: no other program reaches it.
//
// What a check found is also kept on disk for every program (companyfile::BooksFinding in
// KeptVerdicts.h): a process trusts the kept sums from its first figure when a Varnolt program
// found them equal to the lines with every guard whole at the file's present schema version, for
// the same device, inode and company id (keptFindingFits). SQLite's integrity check then runs
// once per such identity, and a file found damaged is refused by every program at once.

// A handle opens the file: nothing is trusted until its check has ended. What the process knows
// of the file lives as long as the returned hold, or another one on the same file: a new file that
// reuses a removed file's inode starts afresh. Checks of a file without a hold are not kept.
[[nodiscard]] std::shared_ptr<const void> open(const std::filesystem::path& file);

// How many times this process learnt that the file's kept sums may have moved behind a check's
// back (writtenByAnother, distrust); 0 for a file without a hold. A check takes it before its
// snapshot, and what it found counts only while it stands.
[[nodiscard]] std::uint64_t generation(const std::filesystem::path& file);

// What a check found equal, taken inside its read or write and kept (keep()) only once that
// transaction has ended: a reader must never trust sums that a rebuild has not yet committed.
struct SumsFoundEqual
{
    std::filesystem::path file;
    std::string companyId;
    std::int64_t schemaVersion = 0;
    // Varnolt's count of its writes in the snapshot the sums were found equal in: a reader whose
    // snapshot counts fewer reads older sums, which no check vouched for.
    std::int64_t ownWrites = 0;
    // Every guard is as the migrations make it, so the finding is kept for every program.
    bool guardsWhole = false;
    std::uint64_t generation = 0;
};

// Inside the check's read or write: the kept sums equal the posted lines as the connection sees
// them. Absent for a database in memory or one without Varnolt's count of its writes.
[[nodiscard]] std::optional<SumsFoundEqual>
sumsFoundEqual(sqlite::Connection& connection, bool guardsWhole, std::uint64_t generation);
// After the transaction ended (committed, for a write): the sums are trusted by this process, and
// by every program when the guards were whole, unless the file's generation moved meanwhile.
void keep(const SumsFoundEqual& found);
// The kept sums are not to be trusted after all (the rebuild's commit failed).
void distrust(const std::filesystem::path& file);
// A program that is not Varnolt wrote the file (Guards.h): nothing is trusted, and a check is due,
// until the books are checked again.
void writtenByAnother(const std::filesystem::path& file);
// A check that began at `generation` ran on the connection's file at its schema version,
// whatever it found; a check overtaken by news of another program's write leaves one due.
void checked(sqlite::Connection& connection, std::uint64_t generation);

// Whether the kept sums may be read on this connection: verified at its current schema version by
// this process's check, or by any Varnolt program's as kept on disk (keptFindingFits), in a
// snapshot no older than the one they were found equal in.
[[nodiscard]] bool keptSumsTrusted(sqlite::Connection& connection);

// The one decision on a kept finding: it fits the file as the connection sees it (same company,
// same schema version as when the sums were found equal with the guards whole, and at least as
// many of Varnolt's writes as then).
[[nodiscard]] bool keptFindingFits(const companyfile::BooksFinding& finding,
                                   const std::string& companyId,
                                   std::int64_t schemaVersion,
                                   std::int64_t ownWrites);

// Varnolt's count of its writes (ownWriteMark) as the connection sees it; absent without one.
[[nodiscard]] std::optional<std::int64_t> ownWrites(sqlite::Connection& connection);

// Another program changed the file's data behind the rules: nothing found before is trusted, in
// this process or kept on disk, until the next check.
void changedOutsideVarnolt(const std::filesystem::path& file);

// Whether SQLite's integrity check already found the file's pages sound at its present identity
// and schema version (kept by any Varnolt program).
[[nodiscard]] bool pagesKnownSound(sqlite::Connection& connection);
// Keeps that the integrity check found the pages sound.
void pagesSound(sqlite::Connection& connection);

// The guards were found whole at the file's schema version (kept for every program), and whether
// they were so found before, for the file as it lies.
void guardsWhole(sqlite::Connection& connection);
[[nodiscard]] bool guardsKnownWhole(sqlite::Connection& connection);

// The company row's id in hexadecimal, empty without one.
[[nodiscard]] std::string companyIdOf(sqlite::Connection& connection);
// Whether no check has run on the file at its current schema version (the connection reads it).
[[nodiscard]] bool checkDue(sqlite::Connection& connection);

// SQLite's check found the file damaged: nothing more is written into it and no figure is read
// from it by this process, and every program that opens it later refuses it at once.
void markDamaged(sqlite::Connection& connection);
// Absent when the file is not known damaged (by this process, or by any program as it lies now);
// else whether its folder holds backups.
[[nodiscard]] std::optional<bool> damaged(const std::filesystem::path& file);
[[nodiscard]] std::optional<bool> damaged(sqlite::Connection& connection);
// Throws StoreError::DamagedDatabase (found while open: what was written before stays) for a file
// known damaged.
void refuseDamaged(const std::filesystem::path& file);
void refuseReadingDamaged(sqlite::Connection& connection);

// The file against the state a Varnolt program left it in (companyfile::FileState): what was found
// of it holds only while the file is in that state, or only Varnolt's log was copied back since.
// Whether it is, judged under the own-write lock (shared) when it can be taken at once.
[[nodiscard]] bool leftByVarnolt(const std::filesystem::path& file);
// A check of the books begins: its findings hold for the state the file is in now, when it is
// still in it as they are kept.
void checkBegins(const std::filesystem::path& file);
// Inside a write, under SQLite's write lock and the own-write lock, before anything is written:
// a file in a state no Varnolt program left is checked by SQLite's integrity check first (what was
// found of it is forgotten); a failed check is kept as damage and refuses the write.
// Without a transaction (a migration), the state is only taken: what it commits is kept as
// Varnolt's when the file was as Varnolt left it as it began.
void ownWriteBegins(sqlite::Connection& connection, bool inTransaction = true);
// After the write committed, still under the own-write lock: the state it left is kept, when the
// log's last commit is the write's own (`frames`, from SQLite's log hook; none when it wrote no
// frame and the file is as it began).
void ownWriteCommitted(const std::filesystem::path& file, std::optional<std::uint32_t> frames);
// The close of a handle's connections (`close`), with the writer still open: under the own-write
// lock the log is copied back and the state after the close kept, when the file was as Varnolt
// left it; with `keepLog` (written over, or damaged) nothing is copied back, and a log of a file
// written over is moved aside when no other program has it open.
void closing(const std::filesystem::path& file,
             sqlite::Connection& writer,
             bool keepLog,
             bool writtenOver,
             const std::function<void()>& close);
// Any statement reported the file damaged: as markDamaged.
void damageFound(const std::filesystem::path& file) noexcept;
// Whether this process committed a write into the file while it had it open.
[[nodiscard]] bool wroteInto(const std::filesystem::path& file);

// The file's PRAGMA schema_version, as the connection sees it.
[[nodiscard]] std::int64_t schemaVersion(sqlite::Connection& connection);

} // namespace varnolt::bookstrust

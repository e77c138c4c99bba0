#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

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

// SQLite's integrity check of the file as it lies, unless a Varnolt program left it in its present
// state or vouched for it, and its last full check is younger than a week: run on a read snapshot
// of a connection of its own, outside every write lock, so that no reader and no other program
// waits for it. One check of a file at a time in this process (a check running is waited for, not
// repeated) and across programs (a check another program made of the same state is taken). A
// sound state is vouched for (kept as a state Varnolt left) with the pages' finding; a file that
// another program changed first has everything found of it forgotten. Damage is kept as a
// verdict and thrown (StoreError::DamagedDatabase); a stop gives up with SQLITE_INTERRUPT.
void checkPagesUnlessKnown(const std::filesystem::path& file, const std::stop_token& stop);

// The file's time moved while no copy back from the log did (a touch, or another program's bytes
// written over it): whether SQLite's check, as checkPagesUnlessKnown runs it, finds it sound as it
// lies with its log (then vouched for, so no write checks it again). A failed check keeps no
// verdict: the handle's view is of a file written over, a replacement.
[[nodiscard]] bool soundAfterOutsideWrite(const std::filesystem::path& file) noexcept;

// Before a write takes any lock (the pool's beforeWrite): checkPagesUnlessKnown.
void beforeOwnWrite(const std::filesystem::path& file, const std::stop_token& stop);
// Inside a write, under SQLite's write lock and the own-write lock, before anything is written:
// a file in a state no Varnolt program left or vouched for (another program wrote since the check
// before the write) starts the write over (sqlite::StartWriteAgain), so that it is checked
// outside the locks again; after a few such starts, SQLite's check runs in the write (a failed
// check is kept as damage and refuses the write). Without a transaction (a migration), the state
// is only taken: what it commits is kept as Varnolt's when the file was as Varnolt left it as it
// began.
void ownWriteBegins(sqlite::Connection& connection, bool inTransaction = true, int startedOver = 0);
// After the write committed, still under the own-write lock: the state it left is kept, when the
// log's last commit is the write's own (`frames`, from SQLite's log hook; none when it wrote no
// frame and the file is as it began).
void ownWriteCommitted(const std::filesystem::path& file, std::optional<std::uint32_t> frames);
// The close of a handle's connections (`close`), with the writer still open: under the own-write
// lock the log is copied back and the state after the close kept, when the file was as Varnolt
// left it (a copy back cut short by a kill or a full disk leaves a state known as Varnolt's own:
// SQLite's marks show it). With `keepLog` (the file written over or replaced, its log removed),
// or for a file known damaged whose log holds a committed frame, nothing is copied back; with
// `setLogAside` (the log this handle wrote, against a file written over) that log is moved out of
// SQLite's way when no other program has the file open, and the user is told at the next opening.
void closing(const std::filesystem::path& file,
             sqlite::Connection& writer,
             bool keepLog,
             bool setLogAside,
             const std::function<void()>& close);
// Any statement reported the file damaged (SQLITE_CORRUPT, SQLITE_NOTADB). Met through a view the
// file no longer matches (`staleView` says so: replaced, written over, its log removed), it is a
// replacement and keeps nothing; else SQLite's check on a fresh connection of the file as it lies
// decides: damage found there is kept as markDamaged keeps it, a sound file makes `stale` run
// (the handle's own view went wrong). One such check of a file at a time.
void damageFound(const std::filesystem::path& file,
                 const std::function<bool()>& staleView = {},
                 const std::function<void()>& stale = {}) noexcept;
// Whether this process committed a write into the file while it had it open.
[[nodiscard]] bool wroteInto(const std::filesystem::path& file);

// What this process is to tell the user once about the file, in Swedish, under `key` (told once
// per key for as long as the process runs): taken by the next check of the books, which a pending
// one makes due.
void tellOnce(const std::filesystem::path& file, const std::string& key, const std::string& text);
[[nodiscard]] std::vector<std::string> takeUntold(const std::filesystem::path& file);
[[nodiscard]] bool anyUntold(const std::filesystem::path& file);

// The file's PRAGMA schema_version, as the connection sees it.
[[nodiscard]] std::int64_t schemaVersion(sqlite::Connection& connection);

} // namespace varnolt::bookstrust

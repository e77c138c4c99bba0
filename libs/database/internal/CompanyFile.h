#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "database/internal/OpenedFile.h"

namespace varnolt::sqlite {
class Connection;
} // namespace varnolt::sqlite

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
    // A write-ahead log that no connection has open beside a sound file of ours that it does not
    // belong to (LogFate), which could not be set aside just now (another program opened the file
    // meanwhile, or the folder cannot be written): folded in, it would damage or replace the books.
    logDoesNotFit,
    // A write-ahead log holding data where the database file is missing.
    logWithoutDatabase,
    // Empty, while the folder holds stored documents or backups.
    emptyBesideDocuments,
    // A folder, a symbolic link or anything else that is not a file at the database's path.
    notAFile,
    // A file with more than one name (a hard link): SQLite names the log and shared memory after
    // the name, so programs writing through two names would damage it.
    severalNames,
    // A company database whose company is not the one its folder holds: another company's file
    // copied in (the folder was found holding another company, or this company is found in
    // another folder).
    otherCompany,
    // The folder or the file cannot be read by this user.
    unreadable,
    // The books could not be read just now (too many open files, no memory, an I/O error, a lock
    // held past the wait, an unusable folder for the private copy ...): no verdict on the file,
    // which is looked at again the next time.
    notReadableNow,
    // A log that no connection has open is being judged on a private copy, and the caller did not
    // wait for the verdict (LogCheck::inBackground).
    beingChecked,
};

// What a write-ahead log that no connection has open is to the company file beside it, judged by
// what SQLite makes of the two on a private copy (a rule that skips the copy only where the state
// Varnolt kept shows the log as its own commit).
enum class LogFate {
    // Folded in, it gives a sound Varnolt database of the company the file holds: the file's own,
    // folded in by the next opening whatever the kept records say.
    own,
    // Folded in, the file fails SQLite's check or the books' own (a log of the file that lay
    // there before, a backup put back beside a newer log).
    damagesTheFile,
    // Folded in, it gives another program's database, or an empty one.
    anotherDatabase,
    // Folded in, it gives the books of another company.
    anotherCompany,
};

// Whether examine() waits for a log's check.
enum class LogCheck {
    // Judges the log now, or waits for the check another thread or process is making.
    waitForIt,
    // Uses a kept verdict; without one, starts the check on a thread of its own and answers
    // beingChecked. Every process that observes AppDatabase::externalChangeNotification hears
    // when the check has ended.
    inBackground,
};

// What inspect() found.
struct Inspection
{
    State state = State::absent;
    // Why the books could not be read just now, in Swedish ("för många öppna filer"): set for
    // notReadableNow only.
    std::string reason{};

    // The company row of the private copy a log was judged on, when it was; spares a second copy
    // to read the name.
    struct Company
    {
        std::string name;
        std::string organizationNumber;
        // The company row's id in hexadecimal; empty when not read.
        std::string id{};
    };

    std::optional<Company> companyInCopy{};
    // Whether companyInCopy is what the file (or the judged copy) held (absent: no company row).
    bool readFromCopy = false;
    // For otherCompany: the company its folder was found holding before, when known.
    std::optional<Company> folderCompany{};
    // For otherCompany: the company's own folder, or, when `ownFolderUnknown`, the other folder
    // that holds the same company; empty when none is known.
    std::filesystem::path companyFolder{};
    bool ownFolderUnknown = false;
    // For otherCompany: the folder is a symbolic link to `companyFolder`, another company folder of
    // the library.
    bool throughLink = false;
};

// The database file of a company folder.
[[nodiscard]] std::filesystem::path databaseFile(const std::filesystem::path& folder);

// Looks at "varnolt.sqlite" in `folder` and its write-ahead log, reading the file only through
// SQLite's own file layer, so that no lock of this process's connections is dropped. A log that
// no connection has open is judged on a private copy of the file and the log: it must pass
// PRAGMA integrity_check and the books' own checks (checkBooksSoundness), since the next opening
// folds it in. The copy is made in ".kontroll" under the data root (the folder holding "Företag",
// or `folder` itself for the older one-company layout), one check of a folder at a time across
// processes. The verdict is kept there by the identity of the pair (device, inode, size and
// modification time of both), so the same pair is copied once by all programs. Never throws.
[[nodiscard]] Inspection examine(const std::filesystem::path& folder,
                                 LogCheck check = LogCheck::waitForIt) noexcept;
// examine(folder).state.
[[nodiscard]] State inspect(const std::filesystem::path& folder) noexcept;

// How many private copies of a file and its log this process has checked.
[[nodiscard]] std::uint64_t copiesChecked() noexcept;

// Whether the company is refused in this state (anything but absent, blank, ours and
// beingChecked).
[[nodiscard]] bool isRefused(State state) noexcept;

// Whether "Underlag" or "Backups" in `folder` holds anything (or cannot be listed).
[[nodiscard]] bool holdsDocumentsOrBackups(const std::filesystem::path& folder) noexcept;

// Runs `read` on a connection to the folder's database (one of ours) that changes nothing there:
// no checkpoint, no log folded in, no file created. An immutable connection when there is no
// log, a read-only one that never checkpoints beside a log with its shared memory (in use, or
// left by a program that ended), else a connection on a private copy of the file and its log
// (made where examine() makes its copies).
// Throws the engine's error when it cannot be read.
void readUnchanged(const std::filesystem::path& folder,
                   const std::function<void(sqlite::Connection&)>& read,
                   std::chrono::milliseconds busyTimeout = std::chrono::seconds(10));

// Whether SQLite's check finds the database of `folder` damaged as it lies (with the log a program
// has open beside it), read without changing it; kept as a verdict for every program when it does.
// False when it cannot tell now.
[[nodiscard]] bool damagedAsItLies(const std::filesystem::path& folder) noexcept;

// Whether the database of `folder` (one of ours) records a migration this program does not know,
// read without changing the file. Throws the engine's error when it cannot be read.
[[nodiscard]] bool recordsUnknownMigrations(const std::filesystem::path& folder);

// Moves the log beside `file` out of SQLite's way under a name that says what it is, with its
// shared memory removed, and keeps the notice that tells the user where it went and what it held
// (told by the next opening, with a row in the books' history). Only while no connection of any
// program has the file open (SQLite's exclusive lock on the file is held for the move) and, when
// `judged` is given, while the pair is still in that state. `fate` is what the log is to the file;
// `replaced` names a log a program set aside because its file was replaced while it had it open
// ("varnolt.sqlite-wal.hör-till-en-tidigare-databas-<tid>"). The new name, or none when it
// stayed.
std::optional<std::filesystem::path>
setLogAside(const std::filesystem::path& file,
            LogFate fate,
            const std::optional<FileState>& judged = std::nullopt,
            const std::optional<Inspection::Company>& logCompany = std::nullopt);
// The log a handle opened was written against a file that another program replaced or wrote
// over while the handle had it open: set aside as setLogAside does, told as such.
std::optional<std::filesystem::path> setReplacedLogAside(const std::filesystem::path& file);

// Whether a connection of any program (this one included) has the database open. A momentary
// lock (another program's look, a check beside it) is waited out, not taken for a user.
[[nodiscard]] bool isInUse(const std::filesystem::path& file);

} // namespace varnolt::companyfile

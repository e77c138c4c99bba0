#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include <sys/stat.h>

namespace varnolt::sqlite {
class Connection;
} // namespace varnolt::sqlite

// The watch on a company file while a handle has it open, through SQLite's marks in the shared
// memory of its write-ahead log.
namespace varnolt::companyfile {

// What shows a company file's state as SQLite left it, kept by every own commit and close of a
// Varnolt program (the kept findings' `leftAs`): a kept finding, and a damaged verdict, hold only
// for the file in the state a Varnolt program left it in.
//
// - The database file: device, inode, size, modification time and the header's change counter
//   (offset 24). Anything that writes the file moves its time.
// - The write-ahead log's last commit: the log's salts (new with every log begun anew), its
//   committed frames and the running checksum of the last one, from the shared memory's header
//   when it describes this log, else read from the log's frame headers. Frames another program
//   commits after Varnolt's move the count or the salts.
// - Whether every committed frame was copied back into the file: then the log adds nothing to
//   the file, and a log that is gone (a plain reader's close removes it) is the same state.
//
// The one move of the database file that is not a change: a checkpoint of any program copying
// back Varnolt's own log, told by the log still being the one Varnolt left, copied back whole.
// A log copied back and removed while it still held frames Varnolt had not copied back (Varnolt
// ended without its close) cannot be told from another program's write and counts as one.
//
// How the state is kept, so that no other program's write is taken for Varnolt's:
// - A Varnolt write takes the company's own-write lock (a flock under ".kontroll") before
//   SQLite's write lock and holds it until the state after its commit is kept: between two
//   Varnolt writes the kept state is the file's, unless another program wrote.
// - Under both locks the write compares the file with the kept state. When they differ, what was
//   found (pages sound, sums equal, guards whole) is forgotten and PRAGMA integrity_check runs in
//   the write before its statements: nothing is written into a state SQLite's check has not
//   passed. A failed check is a damaged verdict.
// - After its commit the state is kept only when the log's last commit is the write's own (the
//   frame count SQLite's log hook reported for it): another program that took the write lock in
//   the moment after leaves the state unkept, and the next look checks.
// - A close under the lock copies the log back (a passive checkpoint), so a reader that closes
//   later changes nothing, and keeps the state after the last connection closed.
// - A check of the books keeps the state it began on when the file is still in it as its findings
//   are kept.
struct FileState
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::uint32_t changeCounter = 0;
    // The log's last commit; all zero for no log or one without committed frames.
    std::array<unsigned char, 8> salts{};
    std::uint32_t frames = 0;
    std::array<std::uint32_t, 2> checksum{};
    // Every committed frame is in the database file (or there are none).
    bool copiedBack = true;

    friend bool operator==(const FileState&, const FileState&) = default;
};

// The state of the company file at `file` now; absent when it cannot be read (or is missing).
[[nodiscard]] std::optional<FileState> fileStateOf(const std::filesystem::path& file);

// Whether a file in state `now` is the one a Varnolt program left in state `left`: the same, or
// with only that log copied back since.
[[nodiscard]] bool leftAsIs(const FileState& left, const FileState& now);

// Whether the log beside the file is the one left with another database file: the log a Varnolt
// program left uncopied is still there with the same last commit, while the file is another one
// or was written over.
[[nodiscard]] bool logOfAnotherFile(const FileState& left, const FileState& now);

// The company file a handle opened, known by device and inode: the handle reads and writes only
// while its folder's path still names that file, by that one name. SQLite names the log and the
// shared memory after the path, so a handle on a file moved away (or replaced by a backup put in
// its place) would otherwise write beside another file's log, and two names of one file give two
// logs.
//
// It also notices the file written over in place (a backup copied onto it while it is open): in
// the log's mode SQLite writes the database file only while it copies pages back from the log, and
// it marks each such copy in the shared memory before it writes. A file whose time or size moved
// while those marks stayed still was written by another program.
class OpenedFile
{
public:
    // Takes the identity of the file the path names now.
    explicit OpenedFile(std::filesystem::path file);

    // At opening, on the connection that opened the file: it is the one the path named before.
    // Throws StoreError::DatabaseReplacedWhileOpen otherwise. Takes the identity of the log the
    // connection opened beside it.
    void confirm(sqlite::Connection& connection);

    // Throws StoreError::DatabaseReplacedWhileOpen when the path names another file or none, or
    // the file was written over in place, and StoreError::DatabaseHasSeveralNames when the file has
    // more than one name. A look that fails for another reason (no access) says nothing: SQLite
    // reports its own failure.
    void refuseUnlessInPlace() const;

    // Whether the path names another file or none now.
    [[nodiscard]] bool replaced() const;

    // Whether closing must leave the log and shared memory named after the path alone: the file
    // was written over in place, or the path names another file now and the log there is not the
    // one opened beside this file (moved away with it, and perhaps another program's log of the
    // file put in its place).
    [[nodiscard]] bool keepLogOnClose() const;

    // A look after this program's own write: it takes the marks that write left, so that it is
    // never taken for another program's (a log begun anew by it among them). Throws nothing; a
    // file written over is told at the next look.
    void lookAfterOwnWrite() const noexcept;

private:
    // SQLite's marks in the shared memory of its log and its copies from the log into the file.
    struct CopyMarks
    {
        std::uint32_t commits = 0;
        std::uint32_t frames = 0;             // committed to the log
        std::array<std::uint32_t, 2> salts{}; // new with every log begun anew, the first one up
        std::uint32_t copied = 0;             // frames copied back
        std::uint32_t attempted = 0;          // frames a copy set out to copy back

        friend bool operator==(const CopyMarks&, const CopyMarks&) = default;
    };

    // What a look found of the file's writes: its time and size, and SQLite's marks read before.
    struct WritesSeen
    {
        std::int64_t modifiedNs = 0;
        std::int64_t size = 0;
        CopyMarks marks{};
    };

    // The marks in the shared memory beside `file`; none when they cannot be read whole.
    [[nodiscard]] static std::optional<CopyMarks> copyMarksOf(const std::filesystem::path& file);

    // Whether SQLite may have copied frames back into the file between reading `before` and `now`.
    [[nodiscard]] static bool mayHaveCopiedBack(const CopyMarks& before, const CopyMarks& now);

    // Whether the file was written over in place since the last look: `facts` is this look's
    // stat of the file, `marksBefore` the marks read just before it.
    [[nodiscard]] bool writtenOverInPlace(const struct stat& facts,
                                          const std::optional<CopyMarks>& marksBefore) const;

    std::filesystem::path m_file;
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
    bool m_known = false;
    std::uint64_t m_logDevice = 0;
    std::uint64_t m_logInode = 0;

    mutable std::mutex m_writesMutex;
    mutable std::optional<WritesSeen> m_writesSeen; // none: not watched yet
    mutable bool m_writtenOver = false;
};

} // namespace varnolt::companyfile

#pragma once

#include <array>
#include <atomic>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include <sys/stat.h>

namespace varnolt::sqlite {
class Connection;
} // namespace varnolt::sqlite

// The watch on a company file while a handle has it open, through SQLite's marks in the shared
// memory of its write-ahead log.
namespace varnolt::companyfile {

// What identifies a company file's state, the one type for every record Varnolt keeps about a
// file (the kept findings' `leftAs`, the damaged verdicts, the verdicts on a log judged on a
// private copy). It sees only what stat and the first bytes tell; it cannot see a change that
// keeps all of them (another program that writes the same bytes' length and puts the time back
// cannot put the change time back, and a content change with every field equal is not told).
//
// - The database file: device, inode, size, modification time, change time (which no program can
//   set back: a `touch -d` moves it) and the header's change counter (offset 24).
// - The write-ahead log's last commit: the log's salts (new with every log begun anew), its
//   committed frames and the running checksum of the last one, from the shared memory's header
//   when it describes this log, else read from the log's frame headers. Frames another program
//   commits after Varnolt's move the count or the salts; the salts and checksum tell Varnolt's own
//   commit from any other.
// - Whether every committed frame of that log is in the file, and, in a state a Varnolt close
//   kept just before it copies its log back, that it set out to: a copy cut short by a kill, a
//   full disk or the end's deadline leaves a state still known as Varnolt's own. (SQLite's own
//   mark of a copy set out in the shared memory cannot be used: every reader that rebuilds the
//   shared memory from the log sets it too.)
//
// A Varnolt program keeps the state each own commit and its close leave (under the own-write lock
// ".kontroll/<company>.skrivning.lås"). What is kept only lets a program skip work the file would
// confirm: a file in another state is asked (SQLite's check, on a private copy where a log must
// be judged), never refused or changed for the record alone.
struct FileState
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    // -1 where a record kept by an older version holds none: never the same as a file's.
    std::int64_t changedNs = 0;
    std::uint32_t changeCounter = 0;
    // The log's last commit; all zero for no log or one without committed frames.
    std::array<unsigned char, 8> salts{};
    std::uint32_t frames = 0;
    std::array<std::uint32_t, 2> checksum{};
    // Every committed frame is in the database file (or there are none).
    bool copiedBack = true;
    // The frames of this log a Varnolt close set out to copy back (kept records only; 0 in a
    // state read from the file).
    std::uint32_t copySetOut = 0;

    friend auto operator<=>(const FileState&, const FileState&) = default;
};

// The state of the company file at `file` now; absent when it is missing or cannot be read.
[[nodiscard]] std::optional<FileState> fileStateOf(const std::filesystem::path& file);

// Whether two states show the same database file as it lies (its log left out).
[[nodiscard]] bool sameDatabaseFile(const FileState& a, const FileState& b);

// Whether a file in state `now` is the one a Varnolt program left in state `left`: the same, or
// changed since only by a copy back of the log Varnolt left (by whichever program, a copy cut
// short included: folding that log in again gives what Varnolt committed).
[[nodiscard]] bool leftAsIs(const FileState& left, const FileState& now);

// The company file a handle opened, known by device and inode: the handle reads and writes only
// while its folder's path still names that file, by that one name. SQLite names the log and the
// shared memory after the path, so a handle on a file moved away (or replaced by a backup put in
// its place) would otherwise write beside another file's log, and two names of one file give two
// logs.
//
// It also notices the file written over in place (a backup copied onto it while it is open): in
// the log's mode SQLite writes the database file only while it copies pages back from the log, and
// it marks each such copy in the shared memory before it writes. A file whose time or size moved
// while those marks stayed still was touched or written by another program: SQLite's check on a
// fresh connection (the file as it lies with the log this handle writes) tells which. And it
// notices the log or its shared memory removed or replaced under the handle (another program's
// `rm`): the handle's view is then of files no longer there.
class OpenedFile
{
public:
    // Takes the identity of the file the path names now. `soundAsItLies` runs SQLite's check of
    // the file as it lies with the handle's log when its time moved without a copy back (by
    // default on a connection of its own, vouching for nothing).
    explicit OpenedFile(std::filesystem::path file, std::function<bool()> soundAsItLies = {});

    // At opening, on the connection that opened the file: it is the one the path named before.
    // Throws StoreError::DatabaseReplacedWhileOpen otherwise. Takes the identity of the log the
    // connection opened beside it.
    void confirm(sqlite::Connection& connection);

    // Throws StoreError::DatabaseReplacedWhileOpen when the path names another file or none, the
    // file was written over in place, its log or shared memory was removed or replaced, or its
    // view went stale (markStale), and StoreError::DatabaseHasSeveralNames when the file has more
    // than one name. A look that fails for another reason (no access) says nothing: SQLite
    // reports its own failure.
    void refuseUnlessInPlace() const;

    // Whether what this handle reads is no longer the file as it lies: the path names another
    // file or none, the file was written over in place, or its log or shared memory at the path
    // is not the one opened. SQLite's word for damage met through such a view is a replacement,
    // not damage. Looks again (the file's time and SQLite's marks).
    [[nodiscard]] bool viewIsStale() const;

    // SQLite reported damage through this handle while a fresh connection finds the file as it
    // lies sound: the handle reads and writes nothing more (told as a file replaced while open).
    void markStale() const noexcept;

    // Whether the path names another file or none now.
    [[nodiscard]] bool replaced() const;

    // Whether closing must leave the log and shared memory named after the path alone: the file
    // was written over in place, the log or shared memory there is not the one opened (removed,
    // or another program's), or the path names another file now and the log there is not the
    // one opened beside this file (moved away with it, and perhaps another program's log of the
    // file put in its place).
    [[nodiscard]] bool keepLogOnClose() const;

    // Whether the log at the path is the one this handle wrote, against a file written over in
    // place: set aside as the handle closes, never folded into what lies there now.
    [[nodiscard]] bool setLogAsideOnClose() const;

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
    std::uint64_t m_sharedDevice = 0;
    std::uint64_t m_sharedInode = 0;

    // Whether the log or shared memory at the path is gone or another file than the one opened.
    [[nodiscard]] bool companionsReplaced() const;
    // Whether the log at the path is the one opened.
    [[nodiscard]] bool logIsTheOneOpened() const;
    // SQLite's check on a fresh connection of the file as it lies with the log this handle
    // writes: a touch leaves it sound, another file's bytes written in do not.
    [[nodiscard]] bool soundAsItLies() const;

    std::function<bool()> m_judge;

    mutable std::mutex m_writesMutex;
    mutable std::optional<WritesSeen> m_writesSeen; // none: not watched yet
    mutable bool m_writtenOver = false;
    mutable std::atomic<bool> m_stale{false};
};

} // namespace varnolt::companyfile

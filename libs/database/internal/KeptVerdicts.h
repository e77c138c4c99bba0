#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "database/internal/CompanyFile.h"

// The keeping of the verdicts on a company folder's database file and its write-ahead log, judged
// on a private copy (CompanyFile.cpp): the identities of the pair, the verdicts kept in memory and
// in a file under ".kontroll" beside "Företag", and the private area the copies are made in.
namespace varnolt::companyfile {

// A failure that says nothing about the file: the reason, in Swedish, why it could not be read.
class NotReadableNow : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

std::string systemReason(int error);

// The write-ahead log of a database file.
std::filesystem::path logOf(const std::filesystem::path& file);
// The folder without a separator at its end: its name is the key of its checks.
std::filesystem::path withoutTrailingSeparator(std::filesystem::path folder);

struct Contents
{
    std::int64_t applicationId = 0;
    std::int64_t tables = 0;
    std::int64_t schemaVersion = 0;
    bool hasOurMigrations = false;
    std::optional<Inspection::Company> company{};
};

// The right to copy a company folder's pair: one at a time across threads and processes (an
// exclusive flock on "<key>.lås", released when the area goes), in an emptied folder "<key>" that
// is removed again afterwards. What a killed program left there is removed by the next check.
class PrivateCopyArea
{
public:
    explicit PrivateCopyArea(const std::filesystem::path& folder);
    ~PrivateCopyArea();

    PrivateCopyArea(const PrivateCopyArea&) = delete;
    PrivateCopyArea& operator=(const PrivateCopyArea&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    int m_lock = -1;
    std::filesystem::path m_path;
};

// The size of the file at `path`, 0 for a missing one. Throws NotReadableNow when it cannot be
// looked at.
std::int64_t sizeOf(const std::filesystem::path& path);

// What the private copy of a pair showed: the log is the file's own (`ours`, with what the pair
// holds), or the state that refuses the pair (`damaged`: the file alone fails SQLite's check too),
// or the log is not the file's own and the file alone is sound (`logDoesNotFit`, with what the
// file alone holds and what became of the log).
struct CopyVerdict
{
    State refusal = State::ours;
    Contents contents;
    // For logDoesNotFit: what the log is to the file, and the company it holds when it is another
    // company's.
    LogFate fate = LogFate::own;
    std::optional<Inspection::Company> logCompany{};
    // For logDoesNotFit: whether the file alone passes SQLite's check (else, a file of ours by its
    // mark, it is refused as damaged once the log is set aside).
    bool aloneSound = true;

    [[nodiscard]] bool isSound() const { return refusal == State::ours; }
};

// Verdicts on pairs nobody had open, kept for the process: a listing that runs again finds the
// same pair and copies nothing. Failures that say nothing about the pair are never kept.
class KeptVerdicts
{
public:
    std::optional<CopyVerdict> find(const FileState& pair);
    void keep(const FileState& pair, const CopyVerdict& verdict);

private:
    std::mutex m_mutex;
    std::map<FileState, CopyVerdict> m_verdicts;
};

KeptVerdicts& keptVerdicts();

// Keeps the verdict for every program: written beside the copies' folder and renamed into place,
// so a reader finds the old verdict or the new one. A verdict that cannot be kept on disk is
// still kept in memory.
void writeVerdictFile(const std::filesystem::path& folder,
                      const FileState& pair,
                      const CopyVerdict& verdict);

// The verdict on the pair (the file and its log's last commit) as it lies, kept by this process or
// on disk.
std::optional<CopyVerdict> keptVerdict(const std::filesystem::path& folder, const FileState& pair);

// What a log set aside, or a program's end, leaves the user to be told, in Swedish: kept for every
// program under ".kontroll" until the next opening of the company takes it (once).
void keepNotice(const std::filesystem::path& folder, const std::string& text);
[[nodiscard]] std::vector<std::string> takeNotices(const std::filesystem::path& folder);

// A database file found damaged by SQLite's check, kept on disk for every program by the state of
// the file and its log as they lie (a program that knows the file damaged closes it without
// folding its log in, so the pair stays as it was found; a log set aside, or a sound file put in
// its place, is another state). Failures to keep it are ignored: the finder refuses the file all
// the same.
void keepDamaged(const std::filesystem::path& file);
// Whether a program found the file damaged as it lies now. Cheap while nothing was ever found.
[[nodiscard]] bool keptDamaged(const std::filesystem::path& file);

// The company a company folder was found holding (its company row's id, name and organisation
// number), kept for every program beside the copies' folder by the folder's name: another
// company's file copied into the folder is told by its other id. Absent when none is kept or it
// cannot be read.
[[nodiscard]] std::optional<Inspection::Company> boundCompany(const std::filesystem::path& folder);
// Keeps the company (with its id) as the folder's; failures are ignored (kept by the next look).
void bindCompany(const std::filesystem::path& folder, const Inspection::Company& company);
// A new database is made in the folder: no company is kept as its own until one is found there.
void unbindCompany(const std::filesystem::path& folder);
// The other company folders beside `folder`, that still exist, kept as holding the company with
// this id.
[[nodiscard]] std::vector<std::filesystem::path> foldersBoundTo(const std::filesystem::path& folder,
                                                                const std::string& companyId);

// What Varnolt programs found in a company's books, kept for every program with what identifies
// the file across Varnolt's own writes: its device and inode and the company's id (a file put in
// its place, or copied over it from another company, is another file). Each finding carries the
// PRAGMA schema_version it was made at: a program that changes a guard or a table changes the
// version, while Varnolt's own writes keep it.
struct BooksFinding
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The company row's id in hexadecimal; empty without a company row.
    std::string companyId{};
    // PRAGMA integrity_check found the pages sound.
    std::optional<std::int64_t> pagesSoundAt{};
    // The kept sums equalled the posted lines, with every guard as the migrations make it.
    std::optional<std::int64_t> sumsEqualAt{};
    // Every guard trigger was as the migrations make it.
    std::optional<std::int64_t> guardsWholeAt{};
    // Varnolt's count of its writes in the snapshot the sums were found equal in.
    std::optional<std::int64_t> sumsEqualAtWrite{};
    // When PRAGMA integrity_check last found the pages sound, in seconds since 1970.
    std::optional<std::int64_t> pagesSoundOn{};
    // The file's state as a Varnolt program last left it (OpenedFile.h): everything above holds
    // only while the file is in it.
    std::optional<FileState> leftAs{};

    friend bool operator==(const BooksFinding&, const BooksFinding&) = default;
};

// The folder where findings are kept for the company file, and why it cannot be written (in
// Swedish), when it cannot.
[[nodiscard]] std::optional<std::pair<std::filesystem::path, std::string>>
checksFolderUnwritable(const std::filesystem::path& file);

// The finding kept for the file's device and inode; absent when there is none or it cannot be
// read.
[[nodiscard]] std::optional<BooksFinding> keptBooksFinding(const std::filesystem::path& file);
// Keeps what `change` makes of the finding on the file (a fresh one when the kept one is for
// another file or company). Written beside the copies' folder and renamed into place; failures are
// ignored (the next program checks again).
void changeBooksFinding(const std::filesystem::path& file,
                        const std::string& companyId,
                        const std::function<void(BooksFinding&)>& change);
// Nothing found is kept for the file any more.
void forgetBooksFinding(const std::filesystem::path& file);
// The state a Varnolt program last left the company's file in, kept with the finding for whatever
// file was there then (another one may lie at the path now).
[[nodiscard]] std::optional<FileState> keptLeftAs(const std::filesystem::path& file);
// Keeps the state a Varnolt program leaves the file in, with what is found of it (a finding kept
// for another device or inode is forgotten; its company id is kept, or taken from the next
// finding kept).
void keepLeftAs(const std::filesystem::path& file, const FileState& state);

// The company file's own-write lock, an exclusive flock on ".kontroll/<folder>.skrivning.lås"
// held by a Varnolt write from before SQLite's write lock until the state its commit left is
// kept, and by a close; a look at the kept state against the file takes it shared. Not held when
// it cannot be taken within `wait` (held() then says so): the looks then judge without it.
class OwnWriteLock
{
public:
    OwnWriteLock(const std::filesystem::path& file,
                 bool exclusive,
                 std::chrono::milliseconds wait,
                 const std::function<bool()>& giveUp = {});
    ~OwnWriteLock();

    OwnWriteLock(const OwnWriteLock&) = delete;
    OwnWriteLock& operator=(const OwnWriteLock&) = delete;

    [[nodiscard]] bool held() const { return m_held; }

    // Another program held it past the whole wait, the first time this process waited so: the
    // writes that follow wait only a moment for it until it is had again.
    [[nodiscard]] bool heldElsewhere() const { return m_heldElsewhere; }

    // The lock file's path.
    [[nodiscard]] static std::filesystem::path of(const std::filesystem::path& file);

private:
    int m_fd = -1;
    bool m_held = false;
    bool m_heldElsewhere = false;
    bool m_exclusive = false;
    std::string m_lock;
};

// The turn to check a company file's pages with SQLite's integrity check, across programs: an
// exclusive flock on ".kontroll/<folder>.kontroll.lås" held for the check. Waited for while
// `giveUp` says no; held() is false when it cannot be had (no usable ".kontroll"): the check
// then runs without it.
class CheckTurn
{
public:
    CheckTurn(const std::filesystem::path& file, const std::function<bool()>& giveUp);
    ~CheckTurn();

    CheckTurn(const CheckTurn&) = delete;
    CheckTurn& operator=(const CheckTurn&) = delete;

    [[nodiscard]] bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

} // namespace varnolt::companyfile

#include "database/CompanyLibrary.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <boost/container_hash/hash.hpp>
#include <sqlite3.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include "core/foundation/SwedishFormat.h"
#include "core/foundation/Text.h"
#include "core/foundation/Uuid.h"
#include "database/DatabaseError.h"
#include "database/UnfinishedFiles.h"
#include "database/internal/CompanyFile.h"
#include "database/internal/CompanyFileRefusals.h"
#include "database/internal/OwnFiles.h"
#include "database/internal/sqlite/Connection.h"
#include "platform/PrivateFiles.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view libraryName = "Företag";
constexpr std::string_view activeFile = "aktivt.txt";
constexpr std::string_view aiAccessMarker = "ai-åtkomst.txt";
constexpr std::string_view relayMarker = "relä.txt";
constexpr std::string_view relayAIMarker = "relä-ai.txt";
constexpr std::string_view relayPhoneMarker = "relä-telefon.txt";
constexpr std::string_view markerContent = "på";

fs::path path(std::string_view name)
{
    return fs::path(std::string(name));
}

// Writes a temporary file beside `target` and renames it over the target, so readers see the old
// or the new content, never part of it. Reports failure instead of throwing.
bool writeAtomically(const fs::path& target, std::string_view content)
{
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    std::size_t written = 0;
    while (ok && written < content.size()) {
        const ssize_t count = ::write(fd, content.data() + written, content.size() - written);
        if (count < 0 && errno != EINTR) {
            ok = false;
        } else if (count > 0) {
            written += static_cast<std::size_t>(count);
        }
    }
    ok = ::fchmod(fd, 0600) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(pattern.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(pattern.c_str());
    }
    return ok;
}

bool entryExists(const fs::path& p)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(p, error));
}

struct CompanyName
{
    std::string name;
    std::string organizationNumber;
};

using Condition = CompanyLibrary::Entry::Condition;

// What the listing shows of a company folder.
struct CompanyRead
{
    std::optional<CompanyName> company;
    Condition condition = Condition::readable;
    std::string problem;
};

// What opening a folder so inspected says.
std::string refusalText(const companyfile::Inspection& inspection, const fs::path& folder)
{
    try {
        companyfile::refuseUnusable(inspection, folder);
    } catch (const StoreError& error) {
        return error.what();
    }
    return {};
}

CompanyRead unreadableNow(const std::string& reason, const fs::path& folder)
{
    companyfile::Inspection inspection;
    inspection.state = companyfile::State::notReadableNow;
    inspection.reason = reason;
    return {std::nullopt, Condition::unreadableNow, refusalText(inspection, folder)};
}

// The listing's condition of books refused in this state: damaged only where SQLite or the file
// itself says so.
Condition refusedCondition(companyfile::State state)
{
    switch (state) {
    case companyfile::State::unreadable:
        return Condition::unreadable;
    case companyfile::State::notReadableNow:
        return Condition::unreadableNow;
    case companyfile::State::severalNames:
        return Condition::severalNames;
    case companyfile::State::otherCompany:
        return Condition::otherCompany;
    default:
        return Condition::damaged;
    }
}

// The company a folder's database holds, for the listing, read without changing anything there
// and without waiting for a log's check. A file that opening would refuse, or that turns out
// damaged, is damaged; one this user may not read is unreadable; one that cannot be read now for
// any other reason (locked past the wait, no memory ...) is unreadable now.
CompanyRead readCompany(const fs::path& folder)
{
    // Only our own databases are read: SQLite may change another program's file.
    const companyfile::Inspection inspection =
        companyfile::examine(folder, companyfile::LogCheck::inBackground);
    if (inspection.state == companyfile::State::beingChecked) {
        return {std::nullopt,
                Condition::beingChecked,
                "Bokföringen kontrolleras, eftersom ett program som hade den öppen avslutades utan "
                "att stänga den. Försök igen om en stund."};
    }
    if (companyfile::isRefused(inspection.state)) {
        return {std::nullopt, refusedCondition(inspection.state), refusalText(inspection, folder)};
    }
    if (inspection.state != companyfile::State::ours) {
        return {};
    }
    CompanyRead read;
    if (inspection.readFromCopy) {
        // Read from the copy the log was judged on: no second copy for the name.
        if (inspection.companyInCopy) {
            read.company = CompanyName{inspection.companyInCopy->name,
                                       inspection.companyInCopy->organizationNumber};
        }
        return read;
    }
    try {
        // A writer may hold the file for a moment; waiting for it keeps the company's name in
        // the list instead of showing the company nameless.
        companyfile::readUnchanged(folder, [&](sqlite::Connection& connection) {
            auto row = connection.prepare("SELECT name, organizationNumber FROM company LIMIT 1");
            if (row.step()) {
                read.company = CompanyName{row.column<std::string>(0), row.column<std::string>(1)};
            }
        });
    } catch (...) {
        const companyfile::ReadFailure failure =
            companyfile::describeFailure(std::current_exception());
        if (!failure.isDamage) {
            return unreadableNow(failure.reason, folder);
        }
        // Kept for every program when SQLite's check agrees, so no opening makes anything in the
        // folder of books listed as damaged.
        (void)companyfile::damagedAsItLies(folder);
        companyfile::Inspection damaged;
        damaged.state = companyfile::State::damaged;
        return {std::nullopt, Condition::damaged, refusalText(damaged, folder)};
    }
    return read;
}

enum class CompanyPresence { none, present, unknown };

// Whether a folder holds a set-up company, for deciding on its removal: only a database file that
// is absent (or empty in every way), or one of ours whose read succeeded and showed no company
// row, counts as none.
CompanyPresence companyPresence(const fs::path& folder)
{
    const companyfile::State state = companyfile::inspect(folder);
    // A file empty in every way beside no documents holds no more than a missing one.
    if (state == companyfile::State::absent || state == companyfile::State::blank) {
        return CompanyPresence::none;
    }
    if (state != companyfile::State::ours) {
        return CompanyPresence::unknown;
    }
    try {
        // What a newer version keeps in its tables is not for this one to judge.
        if (companyfile::recordsUnknownMigrations(folder)) {
            return CompanyPresence::unknown;
        }
        std::int64_t rows = 0;
        companyfile::readUnchanged(folder, [&](sqlite::Connection& connection) {
            rows = connection.fetchOne<std::int64_t>("SELECT count(*) FROM company").value_or(0);
        });
        return rows == 0 ? CompanyPresence::none : CompanyPresence::present;
    } catch (...) {
        return CompanyPresence::unknown; // unread is not empty: the folder is kept
    }
}

// Whether a company folder holds only what opening a company makes: the database with its
// companions, and "Underlag" and "Backups" while they are empty. Anything else is the user's.
bool holdsOnlyWhatOpeningMakes(const fs::path& folder)
{
    if (companyfile::holdsDocumentsOrBackups(folder)) {
        return false;
    }
    const std::string database(AppDatabase::databaseFilename);
    std::error_code error;
    for (fs::directory_iterator item(folder, error), end; !error && item != end;
         item.increment(error)) {
        const std::string name = item->path().filename().string();
        if (name != database && name != database + "-wal" && name != database + "-shm"
            && name != "Underlag" && name != "Backups") {
            return false;
        }
    }
    return !error;
}

const icu::Collator& nameCollator()
{
    static const std::unique_ptr<const icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(swedishLocale(), status));
        if (U_FAILURE(status) || !made) {
            throw std::runtime_error("the Swedish collation is not available");
        }
        // As the Finder sorts: case-insensitive, accents count, digit runs by value.
        made->setStrength(icu::Collator::SECONDARY);
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        if (U_FAILURE(status)) {
            throw std::runtime_error("the Swedish collation cannot compare numbers");
        }
        return std::unique_ptr<const icu::Collator>(std::move(made));
    }();
    return *collator;
}

bool companyNameIsLess(const std::string& a, const std::string& b)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto order =
        nameCollator().compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                                   icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())),
                                   status);
    return U_SUCCESS(status) && order == UCOL_LESS;
}

// Folds a database's write-ahead log into the database file and empties it, so the files can be
// moved one by one without a database ever lying apart from committed data of its own.
void checkpointWriteAheadLog(const fs::path& database)
{
    sqlite::Configuration configuration;
    configuration.busyTimeout = std::chrono::seconds(10);
    auto connection = sqlite::Connection::open(database, configuration);
    constexpr std::string_view sql = "PRAGMA wal_checkpoint(TRUNCATE)";
    {
        auto checkpoint = connection.prepare(sql);
        // One row: busy, frames in the log, frames checkpointed (-1 for a database not in WAL).
        if (checkpoint.step() && checkpoint.column<std::int64_t>(0) != 0) {
            throw DatabaseError(SQLITE_BUSY,
                                "the write-ahead log could not be folded into the database",
                                std::string(sql));
        }
    }
    connection.close();
}

} // namespace

CompanyLibrary::CompanyLibrary(fs::path root, const Clock& clock)
    : m_root(std::move(root))
    , m_clock(&clock)
{
    // No file a caller names may be one of these companies' files, opened or not by this process.
    ownfiles::addLibrary(m_root, libraryFolder());
    // Every program starts here: what a save killed before its rename left anywhere goes now.
    unfinished::removeLeftovers(m_root);
}

bool CompanyLibrary::isCompanyId(std::string_view id)
{
    return Uuid::parse(id).has_value();
}

fs::path CompanyLibrary::libraryFolder() const
{
    return m_root / path(libraryName);
}

fs::path CompanyLibrary::folder(std::string_view id) const
{
    if (!isCompanyId(id)) {
        throw StoreError(StoreError::InvalidCompanyId{std::string(id)});
    }
    return libraryFolder() / path(id);
}

std::vector<CompanyLibrary::Entry> CompanyLibrary::entries() const
{
    const fs::path library = libraryFolder();
    std::error_code error;
    if (!fs::exists(fs::symlink_status(library, error))) {
        return {};
    }
    std::vector<Entry> entries;
    for (const auto& item : fs::directory_iterator(library)) {
        std::error_code statusError;
        const bool isFolder = item.is_directory(statusError);
        if (statusError || !isFolder) {
            continue;
        }
        Entry entry;
        entry.id = item.path().filename().string();
        // Only a company id can be opened; any other folder is not a company of ours.
        if (!isCompanyId(entry.id)) {
            continue;
        }
        CompanyRead read = readCompany(item.path());
        if (read.company) {
            entry.name = std::move(read.company->name);
            entry.organizationNumber = std::move(read.company->organizationNumber);
        }
        entry.condition = read.condition;
        entry.problem = std::move(read.problem);
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.name && b.name) {
            return companyNameIsLess(*a.name, *b.name);
        }
        if (a.name || b.name) {
            return a.name.has_value();
        }
        return a.id < b.id;
    });
    return entries;
}

AppDatabase CompanyLibrary::open(std::string_view id) const
{
    return AppDatabase::onDisk(folder(id), *m_clock);
}

std::string CompanyLibrary::create() const
{
    std::string id = Uuid::random().text();
    const fs::path made = folder(id);
    const bool hadLibrary = entryExists(libraryFolder());
    try {
        (void)open(id); // opening makes the folder and the migrated file
    } catch (...) {
        // A company that could not be made leaves nothing that lists as one.
        std::error_code ignored;
        fs::remove_all(made, ignored);
        if (!hadLibrary) {
            fs::remove(libraryFolder(), ignored); // only while empty
        }
        throw;
    }
    return id;
}

bool CompanyLibrary::removeIfNotSetUp(std::string_view id) const
{
    const fs::path companyFolder = folder(id);
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(companyFolder, error))) {
        return false;
    }
    if (!holdsOnlyWhatOpeningMakes(companyFolder)
        || companyPresence(companyFolder) != CompanyPresence::none) {
        return false;
    }
    return fs::remove_all(companyFolder) > 0;
}

std::optional<std::string> CompanyLibrary::activeId() const
{
    const fs::path file = libraryFolder() / path(activeFile);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    // Bytes that are not UTF-8 text cannot name a company.
    if (!text::isValidUtf8(content)) {
        return std::nullopt;
    }
    return text::trimmedWhiteSpaceAndNewlines(content);
}

void CompanyLibrary::setActiveId(const std::optional<std::string>& id) const
{
    if (!id) {
        return;
    }
    writeAtomically(libraryFolder() / path(activeFile), *id);
}

bool CompanyLibrary::isOn(std::string_view marker) const
{
    return entryExists(libraryFolder() / path(marker));
}

void CompanyLibrary::setOn(std::string_view marker, bool on, bool grantsAccess) const
{
    const fs::path file = libraryFolder() / path(marker);
    std::error_code error;
    if (on) {
        if (createPrivateDirectories(libraryFolder(), error)) {
            writeAtomically(file, markerContent);
        }
        return;
    }
    fs::remove(file, error);
    // Off must not be shown while the marker still grants access.
    if (grantsAccess && entryExists(file)) {
        throw StoreError(StoreError::SwitchNotTurnedOff{std::string(marker)});
    }
}

bool CompanyLibrary::allowsAIAccess() const
{
    return isOn(aiAccessMarker);
}

void CompanyLibrary::setAllowsAIAccess(bool on) const
{
    setOn(aiAccessMarker, on, true);
}

bool CompanyLibrary::usesRelay() const
{
    return isOn(relayMarker);
}

void CompanyLibrary::setUsesRelay(bool on) const
{
    setOn(relayMarker, on, false);
}

bool CompanyLibrary::relayAllowsAI() const
{
    return isOn(relayAIMarker);
}

void CompanyLibrary::setRelayAllowsAI(bool on) const
{
    setOn(relayAIMarker, on, true);
}

bool CompanyLibrary::relayAllowsPhone() const
{
    return isOn(relayPhoneMarker);
}

void CompanyLibrary::setRelayAllowsPhone(bool on) const
{
    setOn(relayPhoneMarker, on, true);
}

void CompanyLibrary::moveSingleCompanyLayout() const
{
    const fs::path database = m_root / path(AppDatabase::databaseFilename);
    if (!entryExists(database)) {
        return;
    }
    // Checked as a company folder's file is: nothing that opening would refuse is folded in.
    const companyfile::Inspection inspection = companyfile::examine(m_root);
    companyfile::refuseUnusable(inspection, m_root);
    const fs::path log = m_root / path(std::string(AppDatabase::databaseFilename) + "-wal");
    if (inspection.state == companyfile::State::ours && entryExists(log)) {
        checkpointWriteAheadLog(database);
    }
    const std::string id = Uuid::random().text();
    const fs::path target = folder(id);
    createPrivateDirectories(target);
    const std::string names[] = {std::string(AppDatabase::databaseFilename),
                                 std::string(AppDatabase::databaseFilename) + "-wal",
                                 std::string(AppDatabase::databaseFilename) + "-shm",
                                 "Underlag",
                                 "Backups"};
    for (const auto& name : names) {
        const fs::path source = m_root / name;
        if (entryExists(source)) {
            fs::rename(source, target / name);
        }
    }
    setActiveId(id);
}

} // namespace varnolt

std::size_t std::hash<varnolt::CompanyLibrary::Entry>::operator()(
    const varnolt::CompanyLibrary::Entry& entry) const noexcept
{
    std::size_t seed = 0;
    boost::hash_combine(seed, entry.id);
    boost::hash_combine(seed, entry.name);
    boost::hash_combine(seed, entry.organizationNumber);
    boost::hash_combine(seed, entry.condition);
    boost::hash_combine(seed, entry.problem);
    return seed;
}

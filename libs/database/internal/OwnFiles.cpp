/*
 * Keeps one registry for the process of the database files its connections have open and the data
 * roots it serves, and answers from it whether a file or folder belongs to the books.
 * Registrations add and remove their own entry by key, while libraries are only added. The queries
 * copy what they need under the registry's mutex and look at the file system after letting it go,
 * so slow disk access does not hold up connections that open or close.
 */
#include "database/internal/OwnFiles.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "database/AppDatabase.h"

namespace varnolt::ownfiles {

namespace fs = std::filesystem;

namespace {

struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;

    friend bool operator==(const Identity&, const Identity&) = default;
};

// stat follows links, so two paths to one file give the same identity. A failure of any kind gives
// none, which compares unequal to every real identity.
std::optional<Identity> identityOf(const fs::path& file)
{
    struct stat status
    {};

    if (::stat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return Identity{status.st_dev, status.st_ino};
}

struct OpenDatabase
{
    fs::path file;
    // As it was when the connection opened, should the name since lead elsewhere.
    std::optional<Identity> identity;
};

struct Library
{
    fs::path root;
    fs::path companies;

    friend bool operator==(const Library&, const Library&) = default;
};

// The mutex guards the other members. Keys start at 1 because a Registration with key 0 holds
// nothing.
struct Registry
{
    std::mutex mutex;
    std::uint64_t nextKey = 1;
    std::map<std::uint64_t, OpenDatabase> databases;
    std::vector<Library> libraries;
};

Registry& registry()
{
    // Never destroyed: connections may close during the process's exit.
    static auto* shared = new Registry;
    return *shared;
}

// What SQLite keeps beside a database file.
constexpr std::array<std::string_view, 3> companionSuffixes{"-wal", "-shm", "-journal"};

void addWithCompanions(std::vector<fs::path>& files, const fs::path& database)
{
    files.push_back(database);
    for (const std::string_view suffix : companionSuffixes) {
        // Appending with += adds no separator, so "x" becomes "x-wal" beside the database, where /
        // would name a file inside it.
        fs::path companion = database;
        companion += std::string(suffix);
        files.push_back(std::move(companion));
    }
}

const fs::path& databaseName()
{
    static const fs::path name{std::string(AppDatabase::databaseFilename)};
    return name;
}

} // namespace

Registration::Registration(const std::string& file)
{
    if (file.empty()) {
        return;
    }
    OpenDatabase entry{fs::path(file), identityOf(file)};
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    // Each connection gets a key of its own, even for a file already registered, so closing one of
    // two connections leaves the other's entry in place.
    m_key = shared.nextKey++;
    shared.databases.emplace(m_key, std::move(entry));
}

Registration::Registration(Registration&& other) noexcept
    : m_key(std::exchange(other.m_key, 0))
{}

Registration& Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        // The old entry is erased when gone is destroyed at the end of this block. Without the
        // check for self-assignment, gone would take the only key and the entry would be lost.
        Registration gone(std::move(*this));
        m_key = std::exchange(other.m_key, 0);
    }
    return *this;
}

Registration::~Registration()
{
    if (m_key == 0) {
        return;
    }
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.databases.erase(m_key);
}

void addLibrary(const fs::path& root, const fs::path& companies)
{
    std::error_code ignored;
    // Made absolute now, so that a later change of working directory does not move the library.
    Library library{fs::absolute(root, ignored), fs::absolute(companies, ignored)};
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    if (std::find(shared.libraries.begin(), shared.libraries.end(), library)
        == shared.libraries.end()) {
        shared.libraries.push_back(std::move(library));
    }
}

// Goes by name, so the companion itself need not exist. The name need not begin with the
// database's either: "other-wal" counts in a folder that holds a company database.
bool isCompanionOfACompany(const fs::path& resolved)
{
    const std::string name = resolved.filename().string();
    const bool companion = std::any_of(companionSuffixes.begin(),
                                       companionSuffixes.end(),
                                       [&](std::string_view s) { return name.ends_with(s); });
    return companion && identityOf(resolved.parent_path() / databaseName()).has_value();
}

namespace {

bool isWithin(const fs::path& folder, const fs::path& resolved)
{
    std::error_code unresolved;
    const fs::path own = fs::weakly_canonical(folder, unresolved);
    if (unresolved || own.empty()) {
        return false;
    }
    // Compares whole path elements: for "/a/b", the path "/a/b/c" lies within and "/a/bc" does
    // not. A shorter path such as "/a" runs out first and does not match.
    const auto mismatch = std::mismatch(own.begin(), own.end(), resolved.begin(), resolved.end());
    // "/a/b/" ends in an empty element that "/a/b/c" does not have.
    return mismatch.first == own.end()
           || (std::next(mismatch.first) == own.end() && mismatch.first->empty());
}

} // namespace

bool isOwnFolder(const fs::path& resolved)
{
    std::vector<fs::path> folders;
    std::vector<Library> libraries;
    {
        Registry& shared = registry();
        std::lock_guard lock(shared.mutex);
        for (const auto& [key, database] : shared.databases) {
            // A database under another name does not make its folder one of the books' folders.
            if (database.file.filename() == databaseName()) {
                folders.push_back(database.file.parent_path());
            }
        }
        libraries = shared.libraries;
    }
    for (const Library& library : libraries) {
        folders.push_back(library.companies);
        folders.push_back(library.root / ".kontroll");
        folders.push_back(library.root / ".kopior");
        // The root counts as a whole only when a company database lies directly in it; otherwise
        // just the folders above do.
        if (identityOf(library.root / databaseName())) {
            folders.push_back(library.root);
        }
    }
    return std::any_of(folders.begin(), folders.end(), [&](const fs::path& folder) {
        return isWithin(folder, resolved);
    });
}

bool isOwnFile(const struct stat& target, const fs::path& resolved)
{
    const Identity wanted{target.st_dev, target.st_ino};
    std::vector<fs::path> candidates;
    std::vector<Library> libraries;
    {
        Registry& shared = registry();
        std::lock_guard lock(shared.mutex);
        for (const auto& [key, database] : shared.databases) {
            // Matches the file as it was at opening, even if it has since been moved; the path
            // added below covers whatever lies under that name now.
            if (database.identity == wanted) {
                return true;
            }
            addWithCompanions(candidates, database.file);
        }
        libraries = shared.libraries;
    }
    // The files of the companies are looked up now: a log or shared memory file comes and goes,
    // and each new one is a new inode.
    for (const Library& library : libraries) {
        // The private copies of the books that are being checked, and their verdicts.
        std::error_code unresolved;
        const fs::path checks = fs::weakly_canonical(library.root / ".kontroll", unresolved);
        if (std::mismatch(checks.begin(), checks.end(), resolved.begin(), resolved.end()).first
            == checks.end()) {
            return true;
        }
        addWithCompanions(candidates, library.root / databaseName());
        std::error_code error;
        // A missing companies folder or a failed step ends the loop without throwing, and the
        // candidates gathered so far are still compared. An entry that holds no database adds
        // paths that match nothing.
        for (fs::directory_iterator folder(library.companies, error), end; !error && folder != end;
             folder.increment(error)) {
            addWithCompanions(candidates, folder->path() / databaseName());
        }
    }
    return std::any_of(candidates.begin(),
                       candidates.end(),
                       [&](const fs::path& file) { return identityOf(file) == wanted; })
           || isCompanionOfACompany(resolved);
}

} // namespace varnolt::ownfiles

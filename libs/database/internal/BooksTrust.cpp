#include "database/internal/BooksTrust.h"

#include <atomic>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "database/AppDatabase.h"
#include "database/internal/sqlite/Connection.h"
#include <sys/stat.h>

namespace varnolt::bookstrust {

namespace fs = std::filesystem;

namespace {

using FileKey = std::pair<dev_t, ino_t>;

struct Entry
{
    // The holds of the handles open on the file.
    std::size_t holds = 0;
    std::optional<std::int64_t> verifiedAt;
    std::optional<std::int64_t> checkedAt;
    // Whether the folder holds backups, once the file is known damaged.
    std::optional<bool> damaged;
};

struct Registry
{
    std::mutex lock;
    std::map<FileKey, Entry> files;
    // Lets every write skip the look-up while no file is known damaged.
    std::atomic<bool> anyDamaged{false};
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

std::optional<FileKey> keyOf(const fs::path& file)
{
    struct stat status
    {};

    if (::stat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileKey{status.st_dev, status.st_ino};
}

// The connection's main file; absent for a database in memory.
std::optional<fs::path> fileOf(sqlite::Connection& connection)
{
    const char* name = sqlite3_db_filename(connection.handle(), "main");
    if (name == nullptr || *name == '\0') {
        return std::nullopt;
    }
    return fs::path(name);
}

bool holdsBackups(const fs::path& folder)
{
    std::error_code error;
    for (fs::directory_iterator item(folder / "Backups", error), end; !error && item != end;
         item.increment(error)) {
        if (item->is_regular_file(error)) {
            return true;
        }
    }
    return false;
}

template <typename Change>
void change(sqlite::Connection& connection, Change&& apply)
{
    const auto file = fileOf(connection);
    if (!file) {
        return;
    }
    const auto key = keyOf(*file);
    if (!key) {
        return;
    }
    const std::int64_t version = schemaVersion(connection);
    auto& all = registry();
    const std::lock_guard held(all.lock);
    if (auto found = all.files.find(*key); found != all.files.end()) {
        apply(found->second, version, *file);
    }
}

} // namespace

std::int64_t schemaVersion(sqlite::Connection& connection)
{
    return connection.fetchOne<std::int64_t>("PRAGMA schema_version").value_or(0);
}

std::shared_ptr<const void> open(const fs::path& file)
{
    const auto key = keyOf(file);
    if (!key) {
        return nullptr;
    }
    auto& all = registry();
    const std::lock_guard held(all.lock);
    Entry& entry = all.files[*key];
    ++entry.holds;
    entry.verifiedAt.reset();
    entry.checkedAt.reset();
    return std::shared_ptr<const void>(nullptr, [key = *key](const void*) {
        auto& all = registry();
        const std::lock_guard held(all.lock);
        if (auto found = all.files.find(key);
            found != all.files.end() && --found->second.holds == 0) {
            all.files.erase(found);
        }
    });
}

void distrust(const fs::path& file)
{
    const auto key = keyOf(file);
    if (!key) {
        return;
    }
    auto& all = registry();
    const std::lock_guard held(all.lock);
    if (auto found = all.files.find(*key); found != all.files.end()) {
        found->second.verifiedAt.reset();
    }
}

void writtenByAnother(const fs::path& file)
{
    const auto key = keyOf(file);
    if (!key) {
        return;
    }
    auto& all = registry();
    const std::lock_guard held(all.lock);
    if (auto found = all.files.find(*key); found != all.files.end()) {
        found->second.verifiedAt.reset();
        found->second.checkedAt.reset();
    }
}

void sumsVerified(sqlite::Connection& connection)
{
    change(connection, [](Entry& entry, std::int64_t version, const fs::path&) {
        entry.verifiedAt = version;
        entry.checkedAt = version;
    });
}

void checked(sqlite::Connection& connection)
{
    change(connection,
           [](Entry& entry, std::int64_t version, const fs::path&) { entry.checkedAt = version; });
}

void markDamaged(sqlite::Connection& connection)
{
    change(connection, [](Entry& entry, std::int64_t version, const fs::path& file) {
        entry.verifiedAt.reset();
        entry.checkedAt = version;
        entry.damaged = holdsBackups(file.parent_path());
        registry().anyDamaged = true;
    });
}

bool keptSumsTrusted(sqlite::Connection& connection)
{
    const auto file = fileOf(connection);
    if (!file) {
        return true;
    }
    const auto key = keyOf(*file);
    if (!key) {
        return false;
    }
    std::optional<std::int64_t> verifiedAt;
    {
        auto& all = registry();
        const std::lock_guard held(all.lock);
        if (auto found = all.files.find(*key); found != all.files.end()) {
            verifiedAt = found->second.verifiedAt;
        }
    }
    return verifiedAt && *verifiedAt == schemaVersion(connection);
}

bool checkDue(sqlite::Connection& connection)
{
    const auto file = fileOf(connection);
    if (!file) {
        return false;
    }
    const auto key = keyOf(*file);
    std::optional<std::int64_t> checkedAt;
    if (key) {
        auto& all = registry();
        const std::lock_guard held(all.lock);
        if (auto found = all.files.find(*key); found != all.files.end()) {
            checkedAt = found->second.checkedAt;
        }
    }
    return !checkedAt || *checkedAt != schemaVersion(connection);
}

std::optional<bool> damaged(const fs::path& file)
{
    auto& all = registry();
    if (!all.anyDamaged) {
        return std::nullopt;
    }
    const auto key = keyOf(file);
    if (!key) {
        return std::nullopt;
    }
    const std::lock_guard held(all.lock);
    if (auto found = all.files.find(*key); found != all.files.end()) {
        return found->second.damaged;
    }
    return std::nullopt;
}

std::optional<bool> damaged(sqlite::Connection& connection)
{
    if (!registry().anyDamaged) {
        return std::nullopt;
    }
    const auto file = fileOf(connection);
    return file ? damaged(*file) : std::nullopt;
}

void refuseDamaged(const fs::path& file)
{
    if (const auto backups = damaged(file)) {
        throw StoreError(StoreError::DamagedDatabase{*backups});
    }
}

void refuseReadingDamaged(sqlite::Connection& connection)
{
    if (const auto backups = damaged(connection)) {
        throw StoreError(StoreError::DamagedDatabase{*backups});
    }
}

} // namespace varnolt::bookstrust

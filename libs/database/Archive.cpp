#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sqlite3.h>

#include "core/books/AuditEvent.h"
#include "core/books/BookkeepingError.h"
#include "database/AppDatabase.h"
#include "database/ArchiveSource.h"
#include "database/DatabaseError.h"
#include "database/UnfinishedFiles.h"
#include "database/internal/Access.h"
#include "database/internal/BooksTrust.h"
#include "database/internal/Frame.h"
#include "database/internal/Invoices.h"
#include "database/internal/Ledger.h"
#include "database/internal/Vat.h"
#include "database/internal/YearEnd.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Pool.h"
#include "database/internal/tables/BooksTables.h"
#include "platform/PrivateFiles.h"
#include <fcntl.h>
#include <unistd.h>

namespace varnolt {

namespace {

void removeQuietly(const std::filesystem::path& file)
{
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// Removes a database file with the journal files SQLite may have left beside it.
void removeDatabaseFile(const std::filesystem::path& file)
{
    removeQuietly(file);
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        removeQuietly(file.string() + suffix);
    }
}

// Makes a rename in `folder` durable; best effort, as the copy itself is already complete.
void syncFolder(const std::filesystem::path& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

constexpr const char* journalSuffixes[] = {"-journal", "-wal", "-shm"};

// SQLite reports a copy that ran out of room as a failed write unless the error was ENOSPC itself;
// what the system said names the true cause.
void throwIfDiskFull(const sqlite::Connection& destination, const DatabaseError& failed)
{
    const int code = failed.code();
    if (code != SQLITE_IOERR && code != SQLITE_FULL) {
        return;
    }
    const int error = sqlite3_system_errno(destination.handle());
    if (code == SQLITE_FULL || DiskError::kindOf(error) == DiskError::Kind::full) {
        throw DiskError(DiskError::Kind::full, failed.detail());
    }
}

bool backupEntryExists(const std::filesystem::path& path)
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// Makes way for a copy at `target`. A database there that has journal files beside it is closed
// properly first (a stale log folded into it, a hot journal rolled back), which only succeeds when
// no other program has it open; then its journal files go, so that none of them can take over the
// copy that replaces it.
void clearBackupTarget(const std::filesystem::path& target)
{
    bool hasJournals = false;
    for (const char* suffix : journalSuffixes) {
        hasJournals = hasJournals || backupEntryExists(target.string() + suffix);
    }
    if (!hasJournals) {
        return;
    }
    std::error_code ignored;
    if (std::filesystem::is_regular_file(target, ignored)) {
        std::optional<std::string> mode;
        try {
            auto old = sqlite::Connection::open(target);
            old.execute("SELECT count(*) FROM sqlite_master");
            mode = old.fetchOne<std::string>("PRAGMA journal_mode = DELETE");
            old.close();
        } catch (const DatabaseError& error) {
            if (error.code() == SQLITE_BUSY || error.code() == SQLITE_LOCKED) {
                mode = "busy";
            }
            // Otherwise it is no database: the journal files beside it belong to nothing.
        }
        if (mode && *mode != "delete") {
            throw StoreError(StoreError::BackupTargetInUse{target.filename().string()});
        }
    }
    for (const char* suffix : journalSuffixes) {
        removeQuietly(target.string() + suffix);
    }
}

} // namespace

ArchiveSource AppDatabase::archiveSource(const Uuid& fiscalYearId) const
{
    return varnolt::read(*this, [&](sqlite::Connection& db) {
        ArchiveSource source;
        auto company = fetchOne<Company>(db, "SELECT * FROM company LIMIT 1");
        if (!company) {
            throw BookkeepingError(BookkeepingError::NotFound{});
        }
        auto year = fetchByKey<FiscalYear>(db, fiscalYearId);
        if (!year) {
            throw BookkeepingError(BookkeepingError::NotFound{});
        }
        source.company = std::move(*company);
        source.year = *year;
        source.years = fetchAll<FiscalYear>(db, "SELECT * FROM fiscalYear ORDER BY start");

        std::optional<FiscalYear> previous;
        for (auto it = source.years.rbegin(); it != source.years.rend(); ++it) {
            if (it->start < source.year.start) {
                previous = *it;
                break;
            }
        }
        source.ledger = ledgerSnapshot(db, source.year.id);
        if (previous) {
            source.previous = SIEExport::Year{*previous, ledgerSnapshot(db, previous->id)};
        }
        source.vouchers = fetchVoucherDetails(
            db,
            "SELECT * FROM voucher WHERE fiscalYearId = ? ORDER BY series, number",
            fiscalYearId);
        source.vat = vatSnapshot(db, source.year.id);
        source.templates =
            fetchAll<BookingTemplate>(db, "SELECT * FROM bookingTemplate ORDER BY sortOrder");
        source.auditEvents =
            fetchAll<AuditEvent>(db, "SELECT * FROM auditEvent ORDER BY timestamp, rowid");
        for (auto& summary : invoiceSummaries(db, std::nullopt, std::nullopt)) {
            if (summary.invoice().isIssued() && source.year.contains(summary.invoice().issueDate)) {
                source.invoices.push_back(std::move(summary));
            }
        }
        source.tax = validYearEndTax(db, source.year.id);
        return source;
    });
}

void AppDatabaseAccess::copyDatabase(sqlite::Pool& pool,
                                     const std::filesystem::path& to,
                                     const std::function<void()>& copied)
{
    // The file at `to` (perhaps the only earlier backup) stays untouched until a complete copy
    // stands beside it; the rename then replaces it in one step.
    const std::filesystem::path target = std::filesystem::absolute(to);
    const std::filesystem::path folder = target.parent_path();
    const std::filesystem::path temporary = folder / unfinished::temporaryName(target);
    // Noted before it exists, so that a start of any of the programs removes it should this one be
    // killed before the copy is in place.
    const unfinished::Note note(temporary);
    std::error_code error;
    if (!createPrivateFile(temporary, error)) {
        throw std::filesystem::filesystem_error(
            "could not create the backup file",
            temporary,
            error ? error : std::make_error_code(std::errc::file_exists));
    }
    // Kept open to make the copy durable before it takes the backup's name.
    const int copy = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const auto knownSound = [&pool] {
        return pool.read(
            [](sqlite::Connection& connection) { return bookstrust::pagesKnownSound(connection); });
    };
    const auto quickCheck = [](sqlite::Connection& connection) {
        return connection.fetchOne<std::string>("PRAGMA quick_check").value_or("");
    };
    try {
        {
            // SQLite's backup reports every page it fails to read or write, and a read of the copy
            // right after comes from the system's cache, not the disk: a check of the copy finds
            // only what the source's pages held. So the source is checked, beside the copy on a
            // reader of its own, and only where no Varnolt program found its pages sound.
            std::future<std::string> sourceCheck;
            if (!knownSound()) {
                sourceCheck = std::async(std::launch::async,
                                         [&pool, &quickCheck] { return pool.read(quickCheck); });
            }
            auto destination = sqlite::Connection::open(temporary);
            try {
                pool.backup(destination);
            } catch (const DatabaseError& failed) {
                throwIfDiskFull(destination, failed);
                throw;
            }
            // The copy carries the source's WAL flag; as a plain rollback-journal file it stays
            // one self-contained file, also when it is opened later.
            destination.execute("PRAGMA journal_mode = DELETE");
            if (copied) {
                copied();
            }
            // Found sound only after the check began: the copy's snapshot may be older.
            std::string verdict = "ok";
            if (sourceCheck.valid()) {
                verdict = sourceCheck.get();
            } else if (!knownSound()) {
                verdict = quickCheck(destination);
            }
            if (verdict != "ok") {
                throw DatabaseError(SQLITE_CORRUPT,
                                    "the books failed their quick check: " + verdict);
            }
            destination.close();
        }
        // Durable before it takes a backup's name.
        if (copy < 0 || ::fsync(copy) != 0) {
            if (copy >= 0 && DiskError::kindOf(errno) == DiskError::Kind::full) {
                throw DiskError(DiskError::Kind::full, std::strerror(errno));
            }
            throw std::filesystem::filesystem_error(
                "could not sync the backup file",
                temporary,
                std::error_code(errno, std::generic_category()));
        }
        clearBackupTarget(target);
        std::filesystem::rename(temporary, target);
    } catch (...) {
        removeDatabaseFile(temporary);
        if (copy >= 0) {
            ::close(copy);
        }
        throw;
    }
    ::close(copy);
    syncFolder(folder);
}

void AppDatabase::backup(const std::filesystem::path& to) const
{
    try {
        AppDatabaseAccess::copyDatabase(AppDatabaseAccess::writer(*this), to);
    } catch (const std::filesystem::filesystem_error& error) {
        // A disk without room for the copy's file (no blocks, inodes or quota left) is full.
        if (DiskError::kindOf(error.code().value()) == DiskError::Kind::full) {
            throw DiskError(DiskError::Kind::full, error.what());
        }
        throw;
    }
}

void AppDatabase::logExport(const std::string& summary) const
{
    varnolt::write(*this, [&](sqlite::Connection& db) {
        appendAudit(*this, db, AuditKind::exported, summary, std::nullopt);
    });
}

} // namespace varnolt

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/books/AuditEvent.h"
#include "core/books/BookkeepingError.h"
#include "database/AppDatabase.h"
#include "database/ArchiveSource.h"
#include "database/internal/Access.h"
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
        source.vat = vatSnapshot(db, source.ledger.lines());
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

void AppDatabase::backup(const std::filesystem::path& to) const
{
    // The file at `to` (perhaps the only earlier backup) stays untouched until a complete copy
    // stands beside it; the rename then replaces it in one step.
    const std::filesystem::path target = std::filesystem::absolute(to);
    const std::filesystem::path temporary =
        target.parent_path()
        / ("." + target.filename().string() + "-" + Uuid::random().text() + ".tmp");
    std::error_code error;
    if (!createPrivateFile(temporary, error)) {
        throw std::filesystem::filesystem_error(
            "could not create the backup file",
            temporary,
            error ? error : std::make_error_code(std::errc::file_exists));
    }
    try {
        auto destination = sqlite::Connection::open(temporary);
        AppDatabaseAccess::writer(*this).backup(destination);
        // The copy carries the source's WAL flag; as a plain rollback-journal file it stays one
        // self-contained file, also when it is opened later.
        destination.execute("PRAGMA journal_mode = DELETE");
        destination.close();
        std::filesystem::rename(temporary, target);
    } catch (...) {
        removeDatabaseFile(temporary);
        throw;
    }
    syncFolder(target.parent_path());
}

void AppDatabase::logExport(const std::string& summary) const
{
    varnolt::write(*this, [&](sqlite::Connection& db) {
        appendAudit(*this, db, AuditKind::exported, summary, std::nullopt);
    });
}

} // namespace varnolt

#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/foundation/Instant.h"
#include "database/AppDatabase.h"
#include "database/internal/Guards.h"
#include "database/internal/sqlite/Pool.h"

namespace varnolt {

// What the database layer itself (its operations, its tests) reaches behind AppDatabase's public
// face: the writer, and handles made from a pool of its own.
struct AppDatabaseAccess
{
    // The pool every read, write and observation of the handle runs on.
    static sqlite::Pool& writer(const AppDatabase& database) noexcept;
    static const Clock& clock(const AppDatabase& database) noexcept;
    // What the handle and its copies remember of the checks of the guard triggers.
    static GuardsWatch& guards(const AppDatabase& database) noexcept;

    // A handle on `writer`: creates the attachments folder (with missing parents), then applies
    // every pending migration. `clock` is the only source of the current time for everything
    // done through the handle and must outlive every copy.
    // `migrated`, when given, is called after each migration applied, `beforeCommit` before each
    // commits (see migrate()).
    static AppDatabase fromPool(std::shared_ptr<sqlite::Pool> writer,
                                std::filesystem::path attachmentsDirectory,
                                const Clock& clock = systemClock(),
                                const std::function<void()>& migrated = {},
                                const std::function<void()>& beforeCommit = {});

    // Removes unfinished copies from `backupFolder`; then, when the database has applied some
    // migrations but not all, copies it (copyDatabase) into AppDatabase::backupFilename(now, last
    // applied id) in `backupFolder` (created when missing), then deletes all but the `keep` newest
    // of our backup files there. Files not named as our backups are neither counted nor touched.
    // `copied` as copyDatabase's.
    static void backUpBeforeMigrating(sqlite::Pool& pool,
                                      const std::filesystem::path& backupFolder,
                                      std::size_t keep,
                                      const Clock& clock = systemClock(),
                                      const std::function<void()>& copied = {});

    // Copies the whole database of `pool`, from one read snapshot, into `to`: written under a
    // temporary name beside it, synced and only then renamed, so a kill at any moment leaves
    // either no file or a complete one at `to`. SQLite's backup copies page by page and reports
    // every failed read or write, so the copy needs no check of its own; the books' pages get
    // PRAGMA quick_check on a reader beside the copy where no Varnolt program found them sound (a
    // kept finding at their schema version), and a failure throws (SQLITE_CORRUPT) and keeps no
    // copy. `copied`, when given, is called once the pages are copied, before the check's result
    // is awaited. A file already at `to` stays as it was until then (see AppDatabase::backup).
    // The copy's temporary is noted while it lives, so that the next start of any program removes
    // it should this one be killed (UnfinishedFiles.h); the copy itself removes no other file of
    // the folder. Not to be called inside a write on `pool`: the check reads beside it.
    static void copyDatabase(sqlite::Pool& pool,
                             const std::filesystem::path& to,
                             const std::function<void()>& copied = {});

    // Runs between the commit of an attachment's deletion and the removal of its file (tests place
    // an import of the same bytes there). Not for production code; empty to remove.
    static void setAttachmentFileRemovalProbe(std::function<void()> probe);
};

} // namespace varnolt

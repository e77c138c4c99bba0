#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/books/Attachment.h"
#include "core/books/AuditEvent.h"
#include "core/books/BookingTemplate.h"
#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Ledger.h"
#include "core/books/Voucher.h"
#include "core/formats/BankStatementParser.h"
#include "core/formats/SIEImport.h"
#include "core/foundation/Day.h"
#include "core/foundation/Error.h"
#include "core/foundation/Instant.h"
#include "core/foundation/Money.h"
#include "core/foundation/Uuid.h"
#include "core/invoicing/Customer.h"
#include "core/invoicing/Invoice.h"
#include "core/invoicing/InvoiceSummary.h"
#include "core/invoicing/LatePayment.h"
#include "core/invoicing/SupplierBill.h"
#include "core/reports/LedgerSums.h"
#include "core/vat/VatBox.h"
#include "core/vat/VatCode.h"
#include "core/vat/VatReturn.h"
#include "core/yearend/FixedAsset.h"
#include "database/ArchiveSource.h"
#include "database/BankImport.h"
#include "database/BankSnapshot.h"
#include "database/BooksCheck.h"
#include "database/DatabaseObservation.h"
#include "database/FirstPages.h"
#include "database/GuardsCheck.h"
#include "database/LedgerSums.h"
#include "database/PassedOverRows.h"
#include "database/VoucherSearch.h"
#include "database/YearEndStatus.h"
#include "platform/ChangeNotifier.h"
#include "platform/Environment.h"

namespace varnolt {

struct UniformType;

struct StoreErrorCases
{
    // A company id is the name of one folder in the library: only a UUID is accepted, so that no
    // id can name another place ("", ".", "..", a path).
    struct InvalidCompanyId
    {
        std::string id;
        bool operator==(const InvalidCompanyId&) const = default;
    };

    // A switch that grants access could not be turned off: its marker file is still there.
    struct SwitchNotTurnedOff
    {
        std::string markerFile;
        bool operator==(const SwitchNotTurnedOff&) const = default;
    };

    // A file name that cannot name a stored file (it holds a NUL character).
    struct InvalidFilename
    {
        std::string filename;
        bool operator==(const InvalidFilename&) const = default;
    };

    // The database records a migration this program does not know: a newer version wrote it.
    // It is left as it is.
    struct DatabaseTooNew
    {
        bool operator==(const DatabaseTooNew&) const = default;
    };

    // The company's database file is an SQLite database of another program. It is left as it is.
    struct NotACompanyDatabase
    {
        bool operator==(const NotACompanyDatabase&) const = default;
    };

    // The company's database file cannot be read as a database (damaged, cut short, or not a
    // database at all). It is left as it is. `hasBackups`: "Backups" in the company's folder holds
    // files, so the advice points there (else to a copy saved from Export och arkiv); the same for
    // the cases below.
    struct DamagedDatabase
    {
        bool hasBackups = false;
        // Found while the company was open: what was written before that stays in the file.
        bool whileOpen = false;
        bool operator==(const DamagedDatabase&) const = default;
    };

    // The company's database file is empty while its folder holds stored documents or backups:
    // making a new company there would hide them. It is left as it is.
    struct EmptyDatabaseBesideDocuments
    {
        bool hasBackups = false;
        bool operator==(const EmptyDatabaseBesideDocuments&) const = default;
    };

    // A write-ahead log that no program has open lies beside a sound database file it does not
    // belong to (folded in, it damages the file or gives another database or company) and could
    // not be set aside just now. Both are left as they are; the advice moves the log only.
    struct LogDoesNotFitDatabase
    {
        bool hasBackups = false;
        bool operator==(const LogDoesNotFitDatabase&) const = default;
    };

    // The company's database file is missing while its write-ahead log, which may hold the latest
    // bookkeeping, is still there. The log is left as it is.
    struct LogWithoutDatabase
    {
        bool hasBackups = false;
        bool operator==(const LogWithoutDatabase&) const = default;
    };

    // Something that is not a file (a folder) lies where the company's database belongs.
    struct DatabaseIsNotAFile
    {
        bool operator==(const DatabaseIsNotAFile&) const = default;
    };

    // The company's folder or database file cannot be read by this user.
    struct CompanyFolderUnreadable
    {
        bool operator==(const CompanyFolderUnreadable&) const = default;
    };

    // The company's books could not be read just now, for a reason that says nothing about the
    // file (too many open files, no memory, an I/O error, a lock held past the wait, an unusable
    // temporary folder ...): trying again later may succeed. `reason` is Swedish.
    struct BooksNotReadableNow
    {
        std::string reason;
        bool operator==(const BooksNotReadableNow&) const = default;
    };

    // The company's database file or folder cannot be written by this user.
    struct DatabaseReadOnly
    {
        bool operator==(const DatabaseReadOnly&) const = default;
    };

    // The company's database file has more than one name (a hard link): SQLite names the log and
    // the shared memory after the name, so two programs writing through two names would each
    // believe it holds the write lock. Nothing is read from it or written into it.
    struct DatabaseHasSeveralNames
    {
        bool operator==(const DatabaseHasSeveralNames&) const = default;
    };

    // While the company was open, its folder's "varnolt.sqlite" stopped naming the file that was
    // opened (moved away, removed, or another file put in its place): nothing more is written
    // into either file or read from the old one.
    struct DatabaseReplacedWhileOpen
    {
        bool operator==(const DatabaseReplacedWhileOpen&) const = default;
    };

    // The database file in a company's folder holds the books of another company than the
    // folder's own (another company's file copied in): it is left as it is. `company` names the
    // books in the file; `folderCompany` the company the folder was found holding (empty when not
    // known); `folder` is this folder; `companyFolder` the company's own folder, or, with
    // `ownFolderUnknown`, the other folder holding the same company when neither is known as its
    // own (empty when none is known). With `throughLink`, the folder is a symbolic link to
    // `companyFolder`, the company's own folder: no file is to be moved, only the link.
    struct BooksOfAnotherCompany
    {
        std::string company;
        std::string folderCompany;
        bool hasBackups = false;
        std::string folder{};
        std::string companyFolder{};
        bool ownFolderUnknown = false;
        bool throughLink = false;
        bool operator==(const BooksOfAnotherCompany&) const = default;
    };

    // A copy of the database would replace a database file that another program has open.
    struct BackupTargetInUse
    {
        std::string filename;
        bool operator==(const BackupTargetInUse&) const = default;
    };
};

using StoreErrorCase = std::variant<StoreErrorCases::InvalidCompanyId,
                                    StoreErrorCases::SwitchNotTurnedOff,
                                    StoreErrorCases::InvalidFilename,
                                    StoreErrorCases::DatabaseTooNew,
                                    StoreErrorCases::NotACompanyDatabase,
                                    StoreErrorCases::DamagedDatabase,
                                    StoreErrorCases::EmptyDatabaseBesideDocuments,
                                    StoreErrorCases::LogDoesNotFitDatabase,
                                    StoreErrorCases::LogWithoutDatabase,
                                    StoreErrorCases::DatabaseIsNotAFile,
                                    StoreErrorCases::CompanyFolderUnreadable,
                                    StoreErrorCases::BooksNotReadableNow,
                                    StoreErrorCases::DatabaseReadOnly,
                                    StoreErrorCases::DatabaseHasSeveralNames,
                                    StoreErrorCases::DatabaseReplacedWhileOpen,
                                    StoreErrorCases::BooksOfAnotherCompany,
                                    StoreErrorCases::BackupTargetInUse>;

// Refusals of the company store. Errors of the file system and of SQLite are passed on unchanged
// (std::filesystem::filesystem_error, DatabaseError).
class StoreError : public CasedError<StoreErrorCase>
{
public:
    using InvalidCompanyId = StoreErrorCases::InvalidCompanyId;
    using SwitchNotTurnedOff = StoreErrorCases::SwitchNotTurnedOff;
    using InvalidFilename = StoreErrorCases::InvalidFilename;
    using DatabaseTooNew = StoreErrorCases::DatabaseTooNew;
    using NotACompanyDatabase = StoreErrorCases::NotACompanyDatabase;
    using DamagedDatabase = StoreErrorCases::DamagedDatabase;
    using EmptyDatabaseBesideDocuments = StoreErrorCases::EmptyDatabaseBesideDocuments;
    using LogDoesNotFitDatabase = StoreErrorCases::LogDoesNotFitDatabase;
    using LogWithoutDatabase = StoreErrorCases::LogWithoutDatabase;
    using DatabaseIsNotAFile = StoreErrorCases::DatabaseIsNotAFile;
    using CompanyFolderUnreadable = StoreErrorCases::CompanyFolderUnreadable;
    using BooksNotReadableNow = StoreErrorCases::BooksNotReadableNow;
    using DatabaseReadOnly = StoreErrorCases::DatabaseReadOnly;
    using DatabaseHasSeveralNames = StoreErrorCases::DatabaseHasSeveralNames;
    using DatabaseReplacedWhileOpen = StoreErrorCases::DatabaseReplacedWhileOpen;
    using BooksOfAnotherCompany = StoreErrorCases::BooksOfAnotherCompany;
    using BackupTargetInUse = StoreErrorCases::BackupTargetInUse;

    explicit StoreError(StoreErrorCase errorCase);

    // A refusal of the whole open file, for every read and write of it alike: found damaged,
    // replaced or given a second name while open. The company session tells it once per opening.
    [[nodiscard]] bool refusesTheOpenFile() const noexcept;
};

// One step of a schema upgrade, in the order an opening takes them.
struct UpgradeStep
{
    enum class Kind {
        backup,      // the books copied into Backups as they were
        backupCheck, // the copy checked, where the books were not known sound
        migration,   // one migration, named by `migration`
        guardsCheck, // the upgraded file's guards compared with the migrations
    };

    Kind kind = Kind::backup;
    // The migration's id for a migration; empty otherwise.
    std::string migration{};

    friend bool operator==(const UpgradeStep&, const UpgradeStep&) = default;
};

// How far opening a company has come: written by the thread that opens, read from any. `steps`
// stays 0 while nothing needs upgrading; `plan` names each step and is written once, before
// `steps`, so whoever reads `steps` above 0 may read it.
struct OpeningProgress
{
    std::atomic<int> done{0};
    std::atomic<int> steps{0};
    std::vector<UpgradeStep> plan{};
};

// An account whose opening balance in the following year the closing of a year changes: what the
// year holds today and what the closing carries in its place (zero where there is no balance).
struct OpeningBalanceChange
{
    std::int64_t account = 0;
    // The account's name in the chart; empty for a number the chart lacks.
    std::string name;
    Money current;
    Money carried;

    friend bool operator==(const OpeningBalanceChange&, const OpeningBalanceChange&) = default;
};

// The handle of one open company database and its folder of stored source documents. A value:
// copies share one writer, whose connections close when the last copy goes. Every read, write and
// observation of bookkeeping data goes through it, one transaction per operation.
//
// A company folder holds "varnolt.sqlite" (WAL), "Underlag" (the stored documents) and, once a
// migration needed one, "Backups". The books are the owner's alone: whatever the umask, the
// folders the store creates get mode 0700, the database files and backups it creates 0600 and the
// stored documents 0400.
class AppDatabase
{
public:
    // The cross-process signal a writer posts after changing a company database from outside the
    // app (the MCP server, the relay connection).
    static constexpr std::string_view externalChangeNotification =
        "com.tumre.varnolt.databaseChanged";
    // Backups kept per company after each backup.
    static constexpr std::size_t keptBackups = 5;
    // The database's file in a company folder; SQLite keeps its "-wal" and "-shm" beside it.
    static constexpr std::string_view databaseFilename = "varnolt.sqlite";

    // The data root: VARNOLT_DATA_DIRECTORY when set and not empty, else the user's data folder
    // plus "Varnolt". Computed on every call; creates nothing.
    [[nodiscard]] static std::filesystem::path
    directory(const Environment& environment = Environment::process());

    // Writes this process has begun on any company file and not yet committed or rolled back,
    // those waiting for another program's lock included, and those handed to a background lane
    // that have not begun yet (HandedOverWrite): what ending the process now would cut off of
    // the user's changes. Varnolt's own upkeep (UpkeepWrites) is not counted.
    [[nodiscard]] static int writesUnderway() noexcept;

    // Every write of this handle and its copies ends uncommitted from now on, for good: one
    // waiting for another program's lock gives up, one whose statements ran rolls back, one not
    // begun (queued in a background lane) is refused; each fails with SQLITE_INTERRUPT, so none
    // is told as saved. For leaving the company while a write waits.
    void cutOffWrites() const noexcept;

    // Opens the company database in `folder`: creates the folder, opens a WAL pool on
    // "varnolt.sqlite" with a 10 second busy timeout, backs the database up into "Backups" when it
    // is about to be migrated (keeping keptBackups), creates "Underlag" and migrates. A current
    // database is opened without any write. A database written by a newer version is refused
    // (StoreError::DatabaseTooNew) before anything is written, migrated or backed up. Only a
    // Varnolt database is opened: another program's SQLite file, a damaged one, one that is empty
    // beside stored documents or backups, a folder in the file's place, an unreadable folder or a
    // write-protected file is refused with its StoreError and left as it was, -wal and -shm too;
    // so is a file with more than one name (a hard link) and one holding another company's books
    // than the folder's. While the handle lives, every read and write first sees that the path
    // still names the opened file alone (companyfile::OpenedFile). A missing file, or one empty in
    // every way in a folder without documents, becomes a new database.
    //
    // `progress`, when given, names and counts the steps of a schema upgrade as they are done (the
    // backup, its check, each migration, the guards' check), for a window that shows them.
    [[nodiscard]] static AppDatabase onDisk(const std::filesystem::path& folder,
                                            const Clock& clock = systemClock(),
                                            OpeningProgress* progress = nullptr);

    // The backup file name for a backup taken at `time` of a database about to apply
    // `nextMigration`: "varnolt-…-före-015_…" holds the books as they were before 015.
    [[nodiscard]] static std::string backupFilename(Instant time, std::string_view nextMigration);

    // A read-only handle on a database file (a backup, an archive copy): never migrates, creates
    // nothing, fails at once on a lock. Its attachments folder is "Underlag" beside the file and
    // need not exist. Throws when the file is missing or not a database.
    [[nodiscard]] static AppDatabase openReadOnly(const std::filesystem::path& file,
                                                  const Clock& clock = systemClock());

    // An empty, fully migrated private database in memory, with an attachments folder
    // "Varnolt-<UUID>" in the temporary folder that is removed when the last copy goes.
    [[nodiscard]] static AppDatabase
    inMemory(const Environment& environment = Environment::process(),
             const Clock& clock = systemClock());

    // Posts externalChangeNotification to every process of the user that observes it, this one
    // included. Needs no open database and never fails.
    static void announceExternalChange(const Environment& environment = Environment::process());

    // Calls `callback` (on a thread of its own) after every announceExternalChange() of any
    // process, until the observation ends. Throws when the observation cannot be set up.
    [[nodiscard]] static ChangeNotifier::Observation
    observeExternalChange(std::function<void()> callback,
                          const Environment& environment = Environment::process());

    // Another process changed the database: every running observation on this handle fetches
    // again. Runs one write transaction that changes no row.
    void refreshAfterExternalChange() const;
    // The same for a signal that may follow this process's own writes (the signal reaches its
    // poster too): only when another connection has committed to the file since this handle
    // opened or last refreshed this way. Writes through this handle, or a copy of it, have reached
    // its observations already, each only those that read what it changed. Checks the guards
    // first when the schema changed (checkGuardsIfSchemaChanged) and returns what that found.
    // Throws StoreError::DatabaseReplacedWhileOpen or DatabaseHasSeveralNames when the folder's
    // path no longer names the opened file alone; every read and write of the handle is refused
    // then as well.
    GuardsCheck refreshIfChangedElsewhere() const;

    // The guard triggers compared with the text the migrations gave them (Guards.cpp): each one
    // that is missing or changed is put back, all in one write with a booksChecked audit row,
    // looked at again inside it so that two programs put them back once. Every opening runs it
    // (guardsCheckedAtOpening). A failure to write is told in the result, not thrown.
    [[nodiscard]] GuardsCheck checkGuards() const;
    // checkGuards() when the file's schema changed (PRAGMA schema_version) since the guards were
    // last found whole, for a program that runs on while another changes the file; else finds
    // nothing. Costs one read of the file's header when nothing changed.
    [[nodiscard]] GuardsCheck checkGuardsIfSchemaChanged() const;
    // What the check at the opening of this handle found and did.
    [[nodiscard]] GuardsCheck guardsCheckedAtOpening() const;

    // Appends an aiAccess audit event with this summary and entity id, in one write transaction.
    void logAIAccess(std::string_view summary, const std::optional<std::string>& entity) const;

    // Writes of the AI tools (AIAccess.cpp): each change and its aiAccess audit row (with this
    // summary) commit together, so a change is never kept without its row, nor the other way.

    // saveDraft() plus the row, entity the voucher's id.
    void saveDraftLoggingAIAccess(const VoucherDetail& detail, std::string_view summary) const;
    // Deletes the draft plus the row, entity its id; false, writing nothing, when there is no such
    // voucher. Refuses a posted voucher (alreadyPosted).
    bool deleteDraftLoggingAIAccess(const Uuid& id, std::string_view summary) const;

    // Reads of the AI tools (VoucherSearch.cpp, AccountBalances.cpp): each from one read, reading
    // no more than its answer needs.

    // The year's vouchers with their lines and attachments, newest date first and, on one date,
    // newest created first (ties keep observeVouchers() order): the first `search.limit` that the
    // search keeps. Reads no further than that, so a short list of a big year stays quick.
    [[nodiscard]] std::vector<VoucherDetail> latestVouchers(const Uuid& fiscalYearId,
                                                            const VoucherSearch& search) const;
    // The year's balances per account: exactly LedgerSnapshot::balances() of
    // observeLedger(fiscalYearId), for callers that need nothing else. It adds up the sums kept
    // per day and account, so no line is read and a big year costs little memory and time.
    [[nodiscard]] std::vector<AccountBalance> accountBalances(const Uuid& fiscalYearId) const;

    // The beginnings of long lists (FirstPages.cpp), each from one read that stops early: a screen
    // of a big year shows them while its observation reads the rest.

    // The first `count` vouchers of observeVouchers(fiscalYearId), with the corrections that tell
    // their status.
    [[nodiscard]] VoucherPage firstVouchers(const Uuid& fiscalYearId, std::size_t count) const;
    // The year's first `count` posted vouchers in the order they were posted (an absent posting
    // time first; equal times in observeVouchers() order), with their lines and attachments. A
    // voucher that does not read is passed over where a PassedOverRows listens, else it fails
    // the read.
    [[nodiscard]] std::vector<VoucherDetail> firstPostedVouchers(const Uuid& fiscalYearId,
                                                                 std::size_t count) const;
    // observeLedger(fiscalYearId)'s snapshot with the first `lines` lines of the general ledger
    // only (all of them when the year has fewer): the lowest-numbered accounts whole, and of the
    // account that reaches `lines` its first lines in the ledger's order.
    [[nodiscard]] LedgerBeginning ledgerBeginning(const Uuid& fiscalYearId,
                                                  std::size_t lines) const;
    // The newest `count` events of observeAuditLog(), in its order, passed over as it does.
    [[nodiscard]] Listed<AuditEvent> latestAuditEvents(std::size_t count) const;

    // The attachment store (AttachmentStore.cpp). Documents are stored once per content, named by
    // their SHA-256 and lower-cased extension, read-only; a row never exists without its file.

    // Reads the whole file and imports it under its name, typed by its extension.
    AttachmentImport importAttachment(const std::filesystem::path& file) const;
    // Imports these bytes in one write transaction; a duplicate of a stored checksum returns the
    // stored attachment and stores nothing.
    AttachmentImport importAttachment(std::span<const std::uint8_t> data,
                                      std::string_view filename,
                                      const UniformType& contentType) const;
    // The attachment with this id, absent when there is none.
    [[nodiscard]] std::optional<Attachment> attachment(const Uuid& id) const;
    // Where the attachment's file is stored (not checked for existence).
    [[nodiscard]] std::filesystem::path fileURL(const Attachment& attachment) const;
    // Deletes the attachment's row with an audit event (refused for a posted voucher's document);
    // then removes its file unless an import has stored the same bytes again meanwhile. An unknown
    // id does nothing.
    void deleteAttachment(const Uuid& id) const;

    [[nodiscard]] const std::filesystem::path& attachmentsDirectory() const noexcept;
    [[nodiscard]] const Clock& clock() const noexcept;

    // Launch: one appLaunched audit row ("Startade Varnolt <version>") each time the app opens
    // the database, at start-up and at every switch of company.
    void logLaunch() const;

    // Vouchers: drafts, posting and corrections (Vouchers.cpp, Corrections.cpp). Posting numbers
    // a voucher with the next gap-free number of its fiscal year and series; a posted voucher is
    // corrected only by a reversing voucher.

    // Saves the detail as a numberless draft with exactly its listed attachments. No audit row.
    void saveDraft(const VoucherDetail& detail) const;
    // Deletes a draft (its documents return to the inbox); an unknown id does nothing.
    void deleteDraft(const Uuid& id) const;
    // Saves the detail as a draft and posts it, in one transaction; returns the posted voucher.
    Voucher post(const VoucherDetail& detail) const;
    // Posts the stored draft; returns the posted voucher.
    Voucher post(const Uuid& id) const;
    // Links the attachment `id` to the voucher `to`; logged when the voucher is posted.
    void addAttachment(const Uuid& id, const Uuid& to) const;
    // The account of the newest posted, uncorrected voucher of this counterparty (the name, or
    // the name and a space starting it, ignoring ASCII case) on the debit or the credit side,
    // never 1500-1999 or 2400-2699; absent for a blank name.
    [[nodiscard]] std::optional<std::int64_t> lastUsedAccount(std::string_view counterparty,
                                                              bool debit) const;
    // Posts the reversal of the posted voucher `id`, dated `on`, and undoes the supplier-bill,
    // bank and year-end accrual links to it; returns the reversing voucher.
    Voucher reverse(const Uuid& id, Day on) const;

    // Observations of the books (Ledger.cpp). Each drops a value equal to the one before.

    // The company row; absent before set-up.
    [[nodiscard]] DatabaseObservation<std::optional<Company>> observeCompany() const;
    // Every fiscal year, latest start first.
    [[nodiscard]] DatabaseObservation<std::vector<FiscalYear>> observeFiscalYears() const;
    // The whole chart, active and inactive, by number.
    [[nodiscard]] DatabaseObservation<std::vector<Account>> observeAccounts() const;
    // The year's vouchers with lines and attachments: posted ones by series and number, then the
    // drafts by series, date and creation.
    [[nodiscard]] DatabaseObservation<std::vector<VoucherDetail>>
    observeVouchers(const Uuid& fiscalYearId) const;
    // The same list for a screen that shows it: a voucher that does not read (another program
    // wrote it in a form this one does not read) is passed over and named (Listed).
    [[nodiscard]] DatabaseObservation<Listed<VoucherDetail>>
    observeVoucherList(const Uuid& fiscalYearId) const;
    // The year's drafts as observeVouchers() lists them, with lines and attachments. A draft
    // that does not read is passed over (Listed).
    [[nodiscard]] DatabaseObservation<Listed<VoucherDetail>>
    observeDrafts(const Uuid& fiscalYearId) const;
    // One voucher; absent when it does not (or no longer) exist.
    [[nodiscard]] DatabaseObservation<std::optional<VoucherDetail>>
    observeVoucher(const Uuid& id) const;
    // The year's opening balances by account.
    [[nodiscard]] DatabaseObservation<AccountAmounts>
    observeOpeningBalances(const Uuid& fiscalYearId) const;
    // The ledger snapshot of the year.
    [[nodiscard]] DatabaseObservation<LedgerSnapshot> observeLedger(const Uuid& fiscalYearId) const;
    // The year's posted amounts summed per day and account (LedgerSums.cpp), with the chart and
    // the opening balances: what the trial balance, the statements and the overview's figures
    // need. The sums are kept as vouchers are posted, so no line is read. Its balances are those
    // of observeLedger().
    [[nodiscard]] DatabaseObservation<LedgerSums> observeLedgerSums(const Uuid& fiscalYearId) const;
    // Every day and account of every year whose kept sum disagrees with its posted lines; empty
    // when the kept sums are sound.
    [[nodiscard]] std::vector<LedgerSumDisagreement> checkLedgerSums() const;
    // The check that follows the opening of a company, for a thread of its own (BooksCheck.cpp):
    // on one read snapshot it runs SQLite's PRAGMA integrity_check, compares the kept sums with
    // the posted lines in SQL, looks for posted vouchers that do not balance or have no lines,
    // gaps in the voucher series, audit rows of postings whose voucher is gone, closed years
    // whose closing balances are not the next year's opening balances, and runs the foreign-key
    // check. A file that fails SQLite's check is damaged: this process writes nothing more into
    // it and reads no figure from it (StoreError::DamagedDatabase). Kept sums that disagree are
    // rebuilt from the lines in one write with a booksChecked audit row, looked at again inside
    // it so that two programs rebuild once; the commit makes every observation fetch again. The
    // rest is only reported: nothing is written. Until a check has found the kept sums equal to
    // the lines (or rebuilt them), and again after the file's schema changed, every figure is
    // summed from the posted lines instead. Once `stop` is asked to stop, the check ends soon
    // with SQLite's interruption (a DatabaseError) and leaves the books as they were.
    [[nodiscard]] BooksCheck checkBooks(const std::stop_token& stop = {}) const;
    // Whether no check of the books has run in this process since the file was opened or its
    // schema last changed (another program took a guard away, or one was put back): the figures
    // are summed from the lines until one has.
    [[nodiscard]] bool booksCheckDue() const;
    // Whether the figures read now come from kept sums a check found equal to the posted lines
    // (this process's check, or a Varnolt program's kept finding that fits the file as it lies);
    // false while they are summed from the lines unchecked, as after another program's write.
    [[nodiscard]] bool keptSumsTrusted() const;
    // Every booking template, active and inactive, by sortOrder.
    [[nodiscard]] DatabaseObservation<std::vector<BookingTemplate>> observeTemplates() const;
    // The whole audit log, newest first. An event that does not read is passed over (Listed).
    [[nodiscard]] DatabaseObservation<Listed<AuditEvent>> observeAuditLog() const;

    // Company set-up and company details (CompanySetup.cpp). Only the cash method can be stored;
    // the legal form is fixed once the company row exists; a database holds one company.

    // Stores a new company with its first fiscal year (a limited company also gets its accounts
    // and templates). Refuses the invoice method and a first year the legal form does not allow
    // before writing anything, and a second company.
    void setUp(const Company& company, const FiscalYear& firstYear) const;
    // Saves changed company details with an audit row listing each changed field; an unchanged
    // company writes nothing.
    void save(const Company& company) const;

    // Customers and invoices (Customers.cpp, Invoices.cpp, InvoiceSummaries.cpp): the customer
    // register, invoice and credit-note drafts, issuing with the next number of the one series
    // they share, payments booked by the company's accounting method, and the summaries.

    // Inserts or updates the customer. No audit row.
    void save(const Customer& customer) const;
    // Every customer, active or not, by name in Swedish order ignoring case; a customer that
    // does not read is passed over (Listed).
    [[nodiscard]] DatabaseObservation<Listed<Customer>> observeCustomers() const;
    // Stores the detail as a numberless draft with the company as seller and exactly its lines
    // (positions 0, 1, … in the given order). Refused for an issued invoice. No audit row.
    void saveInvoiceDraft(const InvoiceDetail& detail) const;
    // Deletes a draft with its lines; an unknown id does nothing; refused for an issued invoice.
    void deleteInvoiceDraft(const Uuid& id) const;
    // An unsaved draft credit note of the whole issued invoice: its lines with negated
    // quantities, the invoice's buyer, the company as seller, dated today.
    InvoiceDetail makeCreditNote(const Uuid& invoiceId) const;
    // Issues the draft with the current company and customer, after validation, with the next
    // invoice number; books what the accounting method books at issue (nothing under the cash
    // method) and appends invoiceIssued. Returns the issued invoice.
    Invoice issueInvoice(const Uuid& id) const;
    // Stores the draft as saveInvoiceDraft() does and issues it, in one transaction: a refused
    // issue stores nothing, not even the draft.
    Invoice issueInvoice(const InvoiceDetail& draft) const;
    // Issues the stored draft `seen.invoice.id` as issueInvoice(id) does, only while it holds what
    // `seen` shows (showsTheSame in SeenDraft.h); otherwise refuses with InvoiceDraftChangedError
    // and changes nothing, and with AlreadyIssued when it was issued meanwhile.
    Invoice issueSeenInvoiceDraft(const InvoiceDetail& seen) const;
    // Stores the PDF of an issued invoice as its document, once: a second call does nothing. The
    // import and the link are two writes.
    void storeInvoiceDocument(const Uuid& invoiceId, std::span<const std::uint8_t> pdf) const;
    // Books a payment (positive) of an issued invoice or a refund (negative) of a credit note
    // into `paymentAccount`, no more than the family has open; returns the posted voucher.
    Voucher registerPayment(const Uuid& invoiceId,
                            Money amount,
                            Day date,
                            std::int64_t paymentAccount) const;
    // The summary of one invoice or credit note; absent when there is none.
    [[nodiscard]] std::optional<InvoiceSummary> invoiceSummary(const Uuid& id) const;
    // Every invoice and credit note: numbered ones by number descending, then the drafts.
    [[nodiscard]] DatabaseObservation<std::vector<InvoiceSummary>> observeInvoices() const;
    // Every registered payment, also those whose voucher was corrected.
    [[nodiscard]] DatabaseObservation<std::vector<InvoicePayment>> observeInvoicePayments() const;

    // Supplier bills (SupplierBills.cpp). Nothing is booked until a bill is paid.

    // Registers or changes a bill. No audit row.
    void save(const SupplierBill& bill) const;
    // Deletes a bill; an unknown id does nothing.
    void deleteSupplierBill(const Uuid& id) const;
    // Posts the caller's payment voucher and marks the unpaid bill paid by it.
    Voucher postSupplierBillPayment(const VoucherDetail& detail, const Uuid& billId) const;
    // Unpaid bills first, each part by due date; a bill that does not read is passed over
    // (Listed).
    [[nodiscard]] DatabaseObservation<Listed<SupplierBill>> observeSupplierBills() const;

    // Bank transactions (Bank.cpp, BankSnapshot.cpp): statement rows imported once each, then
    // booked, matched, linked or ignored.

    // Reads a statement file into the bank account `account`: decodes it, takes `layout` (the
    // one detected when absent), parses it and stores the rows whose fingerprint is new, in one
    // write. A last row the file may end inside, with no balance chain to vouch for it, is
    // stored only when `takesUnconfirmedRow` (the user compared it with the bank); such a row
    // taken earlier gets the bank's values from the one row of a later file it may be. Throws
    // BankImportError for a file without a header row of date and amount, and
    // BankStatementError when no row can be read.
    BankStatementImport importBankTransactions(std::span<const std::uint8_t> file,
                                               int account,
                                               const std::optional<BankStatementLayout>& layout,
                                               bool takesUnconfirmedRow = false) const;
    // Posts the voucher that books the unhandled transaction (paying the supplier bill when one
    // is given) and links the transaction to it.
    Voucher postBankTransaction(const VoucherDetail& detail,
                                const Uuid& transactionId,
                                const std::optional<Uuid>& supplierBillId) const;
    // Registers the unhandled transaction as a payment of the invoice (its amount, date and
    // account) and links the transaction to the payment voucher.
    Voucher registerPayment(const Uuid& invoiceId, const Uuid& from) const;
    // Links the unhandled transaction to the voucher `to`; without one, unlinks it.
    void link(const Uuid& transactionId, const std::optional<Uuid>& to) const;
    // Sets or clears the transaction's ignored flag; an unknown id does nothing.
    void setIgnored(bool ignored, const Uuid& transactionId) const;
    // The bank screen's snapshot; every refetch is delivered, also an equal one.
    [[nodiscard]] DatabaseObservation<BankSnapshot> observeBank() const;

    // Payment reminders (Reminders.cpp). A reminder books nothing.

    // Records the reminder of an issued invoice as given and appends reminderSent. Refuses a
    // negative interest rate, interest or fee.
    InvoiceReminder createReminder(const InvoiceReminder& reminder) const;
    // Stores the reminder's letter, once: an unknown reminder or one that has its letter does
    // nothing. The import and the link are two writes.
    void storeReminderDocument(const Uuid& reminderId,
                               std::span<const std::uint8_t> pdf,
                               std::string_view filename) const;
    // Every reminder, by date.
    [[nodiscard]] DatabaseObservation<std::vector<InvoiceReminder>> observeReminders() const;

    // Fiscal years, accounts and booking templates (FiscalYears.cpp, Accounts.cpp,
    // Templates.cpp). Fiscal years and accounts are never deleted: a year is closed, an account
    // switched off.

    // Adds a fiscal year that the company's legal form allows and that overlaps no existing year.
    void create(const FiscalYear& year) const;
    // Adds an account (1000-8999), renames it or switches it on or off; an unchanged account
    // writes nothing.
    void save(const Account& account) const;
    // Adds or changes a template after validating it; a new template goes last whatever its
    // sortOrder. An unchanged template writes nothing.
    void save(const BookingTemplate& bookingTemplate) const;
    // Deletes a template; an unknown id does nothing.
    void deleteTemplate(const Uuid& id) const;

    // Opening balances (OpeningBalances.cpp): the balances of the balance-sheet accounts on a
    // year's first day, debit positive, summing to zero. Refused once the year before is closed.

    // Replaces every opening balance of the year; accounts left out get none.
    void setOpeningBalances(const AccountAmounts& balances, const Uuid& fiscalYearId) const;
    // Replaces the year's opening balances with the SIE file's balances for that year (its own
    // opening balances when the file is of that year, its closing balances when it is of the year
    // before; any other year is refused), first adding the accounts they need that the chart lacks.
    // A file without balances for the year is refused (SIEImportError::NoOpeningBalances).
    void importOpeningBalances(const SIEImport& file, const Uuid& fiscalYearId) const;

    // Inbox and attachment list (Inbox.cpp). Both drop duplicates.

    // The documents that nothing refers to yet, newest import first; a document that does not
    // read is passed over (Listed).
    [[nodiscard]] DatabaseObservation<Listed<Attachment>> observeInbox() const;
    // Every document with its voucher and any other owner, newest import first. A document (or
    // its voucher) that does not read is passed over (Listed).
    [[nodiscard]] DatabaseObservation<Listed<AttachmentListItem>> observeAttachments() const;

    // VAT codes, settlement and declaration (Vat.cpp). A period is settled by a posted voucher in
    // series M and declared with the whole-krona amounts of its boxes.

    // Adds or changes a VAT code after checking that all codes together, active or not, still
    // give each account one box; an unchanged code writes nothing.
    void save(const VatCode& code) const;
    // Every VAT code by sortOrder.
    [[nodiscard]] DatabaseObservation<std::vector<VatCode>> observeVatCodes() const;
    // The VAT data of the year: its posted lines, the codes, every settlement and every return.
    [[nodiscard]] DatabaseObservation<VatSnapshot> observeVat(const Uuid& fiscalYearId) const;
    // Every declared return by start.
    [[nodiscard]] DatabaseObservation<std::vector<VatReturn>> observeVatReturns() const;
    // Posts the period's settlement voucher (series M, on the period's last day, in the fiscal
    // year containing that day) and records it as a settlement of the period.
    Voucher bookVatSettlement(const DayInterval& period) const;
    // Records the period's return as declared with these amounts; declaring a period of the same
    // start again replaces its end, amounts and time.
    void markVatDeclared(const DayInterval& period,
                         const std::map<VatBox, std::int64_t>& boxes) const;

    // Fixed-asset register and depreciation (FixedAssets.cpp). A depreciation counts while its
    // voucher has no posted correction; the figures it rests on are fixed while it counts.

    // Adds or changes an asset; refuses a negative cost or useful life, and a change of cost,
    // account, acquisition day or useful life once a depreciation counts. An unchanged asset
    // writes nothing.
    void save(const FixedAsset& asset) const;
    // Deletes an asset that has never been depreciated; an unknown id does nothing.
    void deleteAsset(const Uuid& id) const;
    // The register by acquisition day, each asset with its depreciations that count.
    [[nodiscard]] DatabaseObservation<std::vector<FixedAssetStatus>> observeAssets() const;
    // Posts one voucher (series B, on the year's last day) with the year's depreciation of every
    // asset not yet depreciated in it, and records each asset's amount.
    Voucher bookDepreciation(const Uuid& fiscalYearId) const;

    // Year end (YearEndStatus.cpp, CorporateTax.cpp, YearEndAccruals.cpp, Closing.cpp). Every
    // booking builds the year's status in its own transaction and posts in series B on the
    // year's last day.

    // The year's checklist data; every fetch is delivered, also an equal one. Its ledger holds one
    // line per account, the year's change dated the year's last day, made from the kept sums: the
    // balances are observeLedger()'s, the lines are not.
    [[nodiscard]] DatabaseObservation<YearEndStatus> observeYearEnd(const Uuid& fiscalYearId) const;
    // Books a limited company's corporate tax and tax allocation reserve, the difference to what
    // the ledger holds, and stores the inputs; absent when nothing had to be posted. A year whose
    // tax is booked is refused, unless it was stored without a voucher and the result has moved
    // since.
    std::optional<Voucher> bookCorporateTax(const Uuid& fiscalYearId,
                                            Money standardIncome,
                                            Money deficitBroughtForward,
                                            Money allocation) const;
    // Books the customer invoices open at the year's end (cash method) as one accrual.
    Voucher bookReceivablesAtYearEnd(const Uuid& fiscalYearId) const;
    // Books the supplier bills unpaid at the year's end as one accrual, each through the
    // template chosen for it (bill id to template id).
    Voucher bookPayablesAtYearEnd(const Uuid& fiscalYearId,
                                  const std::map<Uuid, Uuid>& templates) const;
    // Books the result, closes the year, creates the next year when missing (never one that
    // overlaps a stored year), carries the closing balances into it and reverses the year's
    // accruals on its first day; returns the next year.
    FiscalYear closeFiscalYear(const Uuid& id) const;
    // What closing the year would do to the following year's opening balances, as the closing
    // computes them: the accounts whose balance changes, in account order. Empty while the
    // following year is missing, closed or without opening balances, and for a closed year: then
    // the closing replaces nothing anyone entered. Throws BookkeepingError::NotFound without the
    // company or the year.
    [[nodiscard]] std::vector<OpeningBalanceChange>
    openingBalancesReplacedByClosing(const Uuid& fiscalYearId) const;

    // Archive source, database copy and export log (Archive.cpp).

    // Everything the yearly archive of the year prints and exports, from one read.
    [[nodiscard]] ArchiveSource archiveSource(const Uuid& fiscalYearId) const;
    // The year's SIE file as bytes, exactly SIEExport::data() of SIEExport::text() over
    // archiveSource(fiscalYearId), read for the file alone in one read (SIEFile.cpp): a year that
    // holds a good part of the books in one pass over the lines table (its lines held in a compact
    // form until they are written), a smaller one voucher by voucher as SQLite joins them, nothing
    // held. Throws BookkeepingError::NotFound without a company or that year.
    [[nodiscard]] std::string
    sieFile(const Uuid& fiscalYearId, Day generated, std::string_view programVersion) const;
    // Copies the whole database with the online backup into a new file beside `to`, then renames
    // it over `to`: a file already there stays as it was until the copy is complete. A database
    // file already at `to` is replaced only when no other program has it open
    // (StoreError::BackupTargetInUse otherwise); its -wal, -shm and -journal go with it, so the
    // copy never opens with another file's log. Temporary files that an earlier copy into the same
    // folder left behind (it failed or was killed) are removed first.
    void backup(const std::filesystem::path& to) const;
    // Appends an exported audit row with this summary.
    void logExport(const std::string& summary) const;

private:
    // The database layer's own way in (database/internal/Access.h).
    friend struct AppDatabaseAccess;

    struct State;
    explicit AppDatabase(std::shared_ptr<const State> state);

    std::shared_ptr<const State> m_state;
};

} // namespace varnolt

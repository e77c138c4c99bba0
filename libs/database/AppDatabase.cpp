#include "database/AppDatabase.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/books/AuditEvent.h"
#include "database/HandedOverWrite.h"
#include "database/Migrations.h"
#include "database/internal/Access.h"
#include "database/internal/BooksTrust.h"
#include "database/internal/CompanyFile.h"
#include "database/internal/CompanyFileRefusals.h"
#include "database/internal/Frame.h"
#include "database/internal/Guards.h"
#include "database/internal/KeptVerdicts.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Pool.h"
#include "database/internal/tables/BooksTables.h"
#include "platform/DataRoot.h"
#include "platform/PrivateFiles.h"
#include <unistd.h>

namespace varnolt {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view quitFirst =
    "Avsluta först Varnolt och alla AI-program som använder företaget. ";

// What the user can do about a company database that cannot be used: only a copy that exists is
// named, and the log and shared memory go aside with the file, so that neither is folded into the
// copy put back.
std::string
restoreAdvice(bool hasBackups, bool databaseExists = true, const std::string& folder = {})
{
    const std::string where =
        folder.empty() ? std::string("företagets mapp") : "mappen ”" + folder + "”";
    // A program that still has the file open would go on writing into the file moved away, or
    // fold its log into the copy put back.
    const std::string aside =
        std::string(quitFirst)
        + (databaseExists ? "Flytta sedan undan varnolt.sqlite ur " + where
                                + ", tillsammans med varnolt.sqlite-wal och varnolt.sqlite-shm "
                                  "om de finns, och "
                          : "Flytta sedan undan varnolt.sqlite-wal och varnolt.sqlite-shm ur "
                                + where + " och ");
    if (hasBackups) {
        return aside
               + "kopiera dit den senaste säkerhetskopian ur mappen Backups i samma "
                 "mapp med namnet varnolt.sqlite.";
    }
    return aside
           + "lägg dit en säkerhetskopia av databasen som du har sparat under Export "
             "och arkiv, med namnet varnolt.sqlite.";
}

// Names the folder that holds the copy and tells what to do there; the company's own folder is
// named too, so that nothing is moved out of it.
std::string booksOfAnotherCompany(const StoreErrorCases::BooksOfAnotherCompany& c)
{
    const std::string file = "Filen varnolt.sqlite "
                             + (c.folder.empty() ? std::string("i den här företagsmappen")
                                                 : "i företagsmappen ”" + c.folder + "”");
    const std::string notShown = "så att samma företag inte visas två gånger och ";
    if (c.throughLink) {
        // The books are the company's own, in its own folder: nothing is to be moved.
        return "Företagsmappen ”" + c.folder + "” är en länk till företagsmappen ”"
               + c.companyFolder + "”, där bokföringen för "
               + (c.company.empty() ? std::string("det företaget") : c.company)
               + " ligger. Varnolt öppnar den inte genom länken, så att samma företag inte visas "
                 "två gånger. Inget har ändrats. Ta bort länken ”"
               + c.folder
               + "” om du inte behöver den: bara länken, inte mappen den pekar på eller något i "
                 "den.";
    }
    if (c.ownFolderUnknown && !c.companyFolder.empty()) {
        return file + " innehåller bokföringen för " + c.company
               + ", som också finns i företagsmappen ”" + c.companyFolder
               + "”, och det går inte att se vilken av mapparna som är företagets egen. Varnolt "
                 "öppnar den inte i någon av dem, "
               + notShown + "ingen mapps egen bokföring döljs. Båda har lämnats orörda. "
               + std::string(quitFirst)
               + "Flytta sedan undan varnolt.sqlite ur den av de två mapparna som har fått en "
                 "kopia, tillsammans med varnolt.sqlite-wal och varnolt.sqlite-shm om de finns, "
                 "och lägg dit den mappens egen bokföring om den har någon: den senaste "
                 "säkerhetskopian ur mappen Backups i samma mapp, eller en säkerhetskopia som du "
                 "har sparat under Export och arkiv, med namnet varnolt.sqlite.";
    }
    std::string text;
    if (!c.companyFolder.empty()) {
        text = file + " är en kopia av bokföringen för " + c.company
               + ", vars egen företagsmapp är ”" + c.companyFolder + "”";
        text += c.folderCompany.empty() ? ". "
                                        : ", men den här mappen hör till " + c.folderCompany + ". ";
        text += "Varnolt öppnar inte kopian, " + notShown
                + "mappens egen bokföring inte döljs. Kopian har lämnats orörd. ";
    } else {
        text = file + " innehåller bokföringen för " + c.company;
        text += c.folderCompany.empty() ? ", som redan finns i en annan företagsmapp. "
                                        : ", men mappen hör till " + c.folderCompany + ". ";
        text += "Varnolt öppnar den inte här, " + notShown
                + "mappens egen bokföring inte döljs. Den har lämnats orörd. ";
    }
    return text + restoreAdvice(c.hasBackups, true, c.folder);
}

std::string storeErrorMessage(const StoreErrorCase& errorCase)
{
    return std::visit(
        [](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, StoreErrorCases::InvalidCompanyId>) {
                return "Ogiltigt företags-id: ”" + c.id + "”.";
            } else if constexpr (std::is_same_v<T, StoreErrorCases::SwitchNotTurnedOff>) {
                return "Inställningen kunde inte stängas av: filen ”" + c.markerFile
                       + "” gick inte att ta bort.";
            } else if constexpr (std::is_same_v<T, StoreErrorCases::InvalidFilename>) {
                return "Ogiltigt filnamn: ”" + c.filename + "”.";
            } else if constexpr (std::is_same_v<T, StoreErrorCases::DatabaseTooNew>) {
                return "Databasen är skapad av en nyare version av Varnolt och kan inte öppnas "
                       "här. Uppdatera programmet.";
            } else if constexpr (std::is_same_v<T, StoreErrorCases::NotACompanyDatabase>) {
                return "Filen varnolt.sqlite i företagets mapp är inte en Varnolt-databas utan "
                       "hör till ett annat program. Den har lämnats orörd. "
                       + std::string(quitFirst)
                       + "Flytta sedan filen därifrån eller lägg tillbaka företagets databas från "
                         "en säkerhetskopia.";
            } else if constexpr (std::is_same_v<T, StoreErrorCases::DamagedDatabase>) {
                if (c.whileOpen) {
                    return "Företagets databas är skadad: SQLite:s kontroll av filen hittade fel. "
                           "Varnolt skriver inte längre något i den och visar inga siffror ur "
                           "den. "
                           + restoreAdvice(c.hasBackups);
                }
                return "Företagets databas är skadad eller är inte en Varnolt-databas. Den har "
                       "lämnats orörd. "
                       + restoreAdvice(c.hasBackups);
            } else if constexpr (std::is_same_v<T, StoreErrorCases::EmptyDatabaseBesideDocuments>) {
                return "Företagets databas är tom, men mappen innehåller underlag eller "
                       "säkerhetskopior. Den har lämnats orörd. "
                       + restoreAdvice(c.hasBackups);
            } else if constexpr (std::is_same_v<T, StoreErrorCases::LogDoesNotFitDatabase>) {
                // The file is sound: only the log goes out of the way, never the books.
                return "Loggfilen varnolt.sqlite-wal bredvid företagets databas hör inte till den "
                       "och skulle skada eller byta ut bokföringen om den fördes in i den. Den "
                       "kunde inte flyttas undan just nu, så Varnolt öppnar inte företaget medan "
                       "den ligger där. Databasen varnolt.sqlite är hel och har lämnats orörd; "
                       "flytta inte den. "
                       + std::string(quitFirst)
                       + "Flytta sedan undan varnolt.sqlite-wal och varnolt.sqlite-shm ur "
                         "företagets mapp och öppna företaget igen.";
            } else if constexpr (std::is_same_v<T, StoreErrorCases::LogWithoutDatabase>) {
                return "Företagets databas varnolt.sqlite saknas, men dess loggfil "
                       "varnolt.sqlite-wal finns kvar i mappen. Inget har ändrats. Lägg tillbaka "
                       "varnolt.sqlite om du har flyttat den, eller gör så här: "
                       + restoreAdvice(c.hasBackups, false);
            } else if constexpr (std::is_same_v<T, StoreErrorCases::DatabaseIsNotAFile>) {
                return "Där företagets databas varnolt.sqlite ska ligga finns en mapp eller något "
                       "annat som inte är en fil. Inget har ändrats. Flytta undan det och försök "
                       "igen.";
            } else if constexpr (std::is_same_v<T, StoreErrorCases::CompanyFolderUnreadable>) {
                return "Företagets mapp eller databas kan inte läsas: ditt konto saknar "
                       "behörighet. "
                       "Inget har ändrats. Ge ditt konto läs- och skrivrätt till mappen och försök "
                       "igen.";
            } else if constexpr (std::is_same_v<T, StoreErrorCases::BooksNotReadableNow>) {
                return "Bokföringen kunde inte läsas just nu: " + c.reason
                       + ". Försök igen om en stund.";
            } else if constexpr (std::is_same_v<T, StoreErrorCases::DatabaseHasSeveralNames>) {
                return "Företagets databasfil varnolt.sqlite har fler än ett namn (en hård länk, "
                       "som en del program för säkerhetskopior och synkning gör). Varnolt läser "
                       "och skriver inte i den, eftersom två program som skriver i den genom "
                       "olika namn kan skada den. "
                       + std::string(quitFirst)
                       + "Ta sedan bort det andra namnet, eller ersätt det med en riktig kopia av "
                         "filen, och öppna företaget igen.";
            } else if constexpr (std::is_same_v<T, StoreErrorCases::DatabaseReplacedWhileOpen>) {
                return "Filen varnolt.sqlite i företagets mapp är inte längre den fil som Varnolt "
                       "öppnade: den har flyttats, tagits bort, ersatts av en annan fil eller "
                       "skrivits över av ett annat program medan företaget var öppet. Varnolt "
                       "skriver inte längre något i någon av filerna "
                       "och visar inga siffror ur den gamla. Avsluta Varnolt och alla AI-program "
                       "som använder "
                       "företaget och öppna det sedan igen.";
            } else if constexpr (std::is_same_v<T, StoreErrorCases::BooksOfAnotherCompany>) {
                return booksOfAnotherCompany(c);
            } else if constexpr (std::is_same_v<T, StoreErrorCases::DatabaseReadOnly>) {
                return "Företagets databas är skrivskyddad och kan inte öppnas för bokföring. "
                       "Inget har ändrats. Ge ditt konto skrivrätt till filen varnolt.sqlite och "
                       "till mappen den ligger i.";
            } else {
                static_assert(std::is_same_v<T, StoreErrorCases::BackupTargetInUse>);
                return "Filen ”" + c.filename
                       + "” används av ett annat program och kan inte ersättas. Stäng programmet "
                         "eller välj ett annat filnamn.";
            }
        },
        errorCase);
}

constexpr std::string_view backupPrefix = "varnolt-";
constexpr std::string_view backupMiddle = "-före-";
constexpr std::string_view backupExtension = ".sqlite";
constexpr std::size_t timestampLength = 17; // 2026-03-05T141503

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "yyyy-MM-ddTHHmmss"
bool isBackupTimestamp(std::string_view text)
{
    constexpr std::string_view shape = "0000-00-00T000000";
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '0' ? !isDigit(text[i]) : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

bool isMigrationIdText(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'
               || c == '-';
    });
}

// Only files we named ourselves take part in pruning: anything else the user put in "Backups"
// (a copy, a renamed backup) is theirs.
bool isBackupFilename(std::string_view name)
{
    if (!name.starts_with(backupPrefix) || !name.ends_with(backupExtension)) {
        return false;
    }
    name.remove_prefix(backupPrefix.size());
    name.remove_suffix(backupExtension.size());
    if (name.size() < timestampLength + backupMiddle.size()
        || !isBackupTimestamp(name.substr(0, timestampLength))) {
        return false;
    }
    name.remove_prefix(timestampLength);
    if (!name.starts_with(backupMiddle)) {
        return false;
    }
    name.remove_prefix(backupMiddle.size());
    return isMigrationIdText(name);
}

void pruneBackups(const fs::path& folder, std::size_t keep)
{
    std::vector<std::pair<std::string, fs::path>> backups;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        std::error_code error;
        if (isBackupFilename(name) && entry.is_regular_file(error) && !entry.is_symlink(error)) {
            backups.emplace_back(std::move(name), entry.path());
        }
    }
    std::sort(backups.begin(), backups.end(), [](const auto& a, const auto& b) {
        return a.first > b.first;
    });
    for (std::size_t i = keep; i < backups.size(); ++i) {
        std::error_code ignored;
        fs::remove(backups[i].second, ignored);
    }
}

bool isWriteRefusal(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// A database the user cannot write would open and then fail at the first write (or when switching
// to WAL) with the engine's words; refused up front instead.
void refuseReadOnlyDatabase(const fs::path& folder, const fs::path& file)
{
    for (const fs::path& path : {file, folder}) {
        if (::access(path.c_str(), W_OK) != 0 && isWriteRefusal(errno)) {
            throw StoreError(StoreError::DatabaseReadOnly{});
        }
    }
}

std::string ownWriteLockHeldText(const fs::path& file)
{
    return "Låsfilen ”" + companyfile::OwnWriteLock::of(file).string()
           + "” hålls av ett annat program, som inte släpper den. Varnolt sparar ändå, men väntar "
             "inte längre på den och kan därför inte hålla reda på vilka ändringar i "
             "bokföringen som är dess egna, så bokföringen kontrolleras oftare än annars. Avsluta "
             "program som kan ha fastnat med företaget öppet.";
}

// What became of the file before this opening that the user is to be told once: a log set aside
// (also written in the books' history), and a folder of kept findings that cannot be written.
void tellWhatBefellTheFile(const AppDatabase& database,
                           const fs::path& folder,
                           const fs::path& file)
{
    const std::vector<std::string> notices = companyfile::takeNotices(folder);
    if (!notices.empty()) {
        try {
            write(database, [&](sqlite::Connection& connection) {
                for (const std::string& notice : notices) {
                    appendAudit(
                        database, connection, AuditKind::booksChecked, notice, std::nullopt);
                }
            });
        } catch (...) {
            // Told to the user all the same.
        }
        for (const std::string& notice : notices) {
            bookstrust::tellOnce(file, notice, notice);
        }
    }
    if (const auto unwritable = companyfile::checksFolderUnwritable(file)) {
        bookstrust::tellOnce(file,
                             "kontrollmappen",
                             "Mappen ”" + unwritable->first.string()
                                 + "”, där Varnolt sparar vad kontrollerna av bokföringen har "
                                   "visat, går inte att skriva i ("
                                 + unwritable->second
                                 + "). Bokföringen fungerar som vanligt, men varje program som "
                                   "öppnar företaget kontrollerar den på nytt. Ge ditt konto "
                                   "skrivrätt till mappen.");
    }
}

} // namespace

StoreError::StoreError(StoreErrorCase errorCase)
    : CasedError(errorCase, storeErrorMessage(errorCase))
{}

bool StoreError::refusesTheOpenFile() const noexcept
{
    if (const auto* damaged = getIf<DamagedDatabase>()) {
        return damaged->whileOpen;
    }
    return is<DatabaseReplacedWhileOpen>() || is<DatabaseHasSeveralNames>();
}

struct AppDatabase::State
{
    std::shared_ptr<sqlite::Pool> writer;
    fs::path attachmentsDirectory;
    const Clock* clock = nullptr;
    // The private folder of an in-memory database, which nobody else can find again.
    bool ownsAttachmentsDirectory = false;
    mutable GuardsWatch guards;
    // The company file the handle opened; absent in memory and for a file opened read-only.
    mutable std::shared_ptr<const companyfile::OpenedFile> openedFile;

    State(std::shared_ptr<sqlite::Pool> writer,
          fs::path attachmentsDirectory,
          const Clock& clock,
          bool ownsAttachmentsDirectory)
        : writer(std::move(writer))
        , attachmentsDirectory(std::move(attachmentsDirectory))
        , clock(&clock)
        , ownsAttachmentsDirectory(ownsAttachmentsDirectory)
    {}

    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State()
    {
        // The log and shared memory named after the path may be another file's now.
        if (openedFile && openedFile->keepLogOnClose()) {
            try {
                writer->keepLogOnClose();
            } catch (...) {
                // Closed as SQLite closes it.
            }
        }
        writer.reset();
        if (ownsAttachmentsDirectory) {
            std::error_code ignored;
            fs::remove_all(attachmentsDirectory, ignored);
        }
    }
};

AppDatabase::AppDatabase(std::shared_ptr<const State> state)
    : m_state(std::move(state))
{}

AppDatabase AppDatabaseAccess::fromPool(std::shared_ptr<sqlite::Pool> writer,
                                        fs::path attachmentsDirectory,
                                        const Clock& clock,
                                        const std::function<void()>& migrated,
                                        const std::function<void()>& beforeCommit)
{
    auto state = std::make_shared<const AppDatabase::State>(
        std::move(writer), std::move(attachmentsDirectory), clock, false);
    migrate(*state->writer, std::nullopt, migrated, beforeCommit);
    // Only once the file has opened sound: a damaged company's folder gets nothing new.
    createPrivateDirectories(state->attachmentsDirectory);
    return AppDatabase(std::move(state));
}

sqlite::Pool& AppDatabaseAccess::writer(const AppDatabase& database) noexcept
{
    return *database.m_state->writer;
}

const Clock& AppDatabaseAccess::clock(const AppDatabase& database) noexcept
{
    return *database.m_state->clock;
}

GuardsWatch& AppDatabaseAccess::guards(const AppDatabase& database) noexcept
{
    return database.m_state->guards;
}

fs::path AppDatabase::directory(const Environment& environment)
{
    return DataRoot::directory(environment);
}

int AppDatabase::writesUnderway() noexcept
{
    return sqlite::Pool::writesUnderway();
}

void AppDatabase::cutOffWrites() const noexcept
{
    AppDatabaseAccess::writer(*this).cutOffWrites();
}

AppDatabase
AppDatabase::onDisk(const fs::path& folder, const Clock& clock, OpeningProgress* progress)
{
    createPrivateDirectories(folder);
    const fs::path file = companyfile::databaseFile(folder);
    // Nothing may open a file that is not ours: SQLite would write to it.
    companyfile::Inspection inspection = companyfile::examine(folder);
    companyfile::refuseUnusable(inspection, folder);
    if (inspection.state == companyfile::State::absent
        || inspection.state == companyfile::State::blank) {
        // A new database: the company set up in it is the folder's from now on.
        companyfile::unbindCompany(folder);
    }
    if (inspection.state == companyfile::State::absent) {
        // SQLite creates its -wal and -shm files with the database file's mode. When the file
        // cannot be made here, opening it reports why.
        std::error_code made;
        createPrivateFile(file, made);
        if (made == std::errc::file_exists) {
            // Another program made it since it was looked at: what the pool opens is looked at.
            inspection = companyfile::examine(folder);
            companyfile::refuseUnusable(inspection, folder);
        }
    }
    if (const companyfile::State state = inspection.state; state != companyfile::State::absent) {
        // A newer version's database stays as that version left it: the pool below would switch
        // it to WAL, back it up and migrate it.
        if (state == companyfile::State::ours && companyfile::recordsUnknownMigrations(folder)) {
            throw StoreError(StoreError::DatabaseTooNew{});
        }
        refuseReadOnlyDatabase(folder, file);
    }
    sqlite::Configuration configuration;
    configuration.busyTimeout = std::chrono::seconds(10);
    // A file that this process found damaged gets nothing more written into it and nothing more
    // read from it; nothing read before this opening's check of the books is trusted. Known while
    // the pool lives.
    // The same for a file the path no longer names, or names among others: before every read
    // and write, and once more as a write commits.
    // A file whose time moved without a copy back from its log (a touch, or bytes written over
    // it) is asked of SQLite; sound, it is vouched for, so no write checks it again.
    const auto opening = std::make_shared<companyfile::OpenedFile>(
        file, [file] { return bookstrust::soundAfterOutsideWrite(file); });
    const std::shared_ptr<const companyfile::OpenedFile> opened = opening;
    configuration.beforeWrite = [file, opened, hold = bookstrust::open(file)](
                                    const std::stop_token& stop, bool inTransaction) {
        opened->refuseUnlessInPlace();
        bookstrust::refuseDamaged(file);
        // A file another program changed is checked before a write transaction takes any lock,
        // on a read snapshot of its own: readers and other programs never wait for that check.
        if (inTransaction) {
            bookstrust::beforeOwnWrite(file, stop);
        }
    };
    configuration.beforeRead = [file, opened] {
        opened->refuseUnlessInPlace();
        bookstrust::refuseDamaged(file);
    };
    configuration.beforeCommit = [opened] {
        opened->refuseUnlessInPlace();
    };
    // The state each own write leaves is kept, under the own-write lock (BooksTrust.h).
    configuration.holdWhileWriting = [file](const std::function<bool()>& giveUp) {
        auto lock = std::make_shared<companyfile::OwnWriteLock>(
            file, true, std::chrono::seconds(10), giveUp);
        if (lock->heldElsewhere()) {
            bookstrust::tellOnce(file, "skrivningslås", ownWriteLockHeldText(file));
        }
        return std::static_pointer_cast<void>(std::move(lock));
    };
    configuration.writeBegins =
        [](sqlite::Connection& connection, bool inTransaction, int startedOver) {
            bookstrust::ownWriteBegins(connection, inTransaction, startedOver);
        };
    configuration.afterCommit = [opened, file](sqlite::Connection& connection) {
        opened->lookAfterOwnWrite();
        bookstrust::ownWriteCommitted(file, connection.takeLastCommitFrames());
    };
    configuration.damageFound = [file, opened] {
        bookstrust::damageFound(
            file, [&opened] { return opened->viewIsStale(); }, [&opened] { opened->markStale(); });
    };
    configuration.closing = [file, opened](sqlite::Connection& writer,
                                           const std::function<void()>& close) {
        bookstrust::closing(
            file, writer, opened->keepLogOnClose(), opened->setLogAsideOnClose(), close);
    };
    auto pool = sqlite::Pool::open(file, configuration);
    pool->writeWithoutTransaction(
        [&opening](sqlite::Connection& connection) { opening->confirm(connection); });
    const auto before = pool->writeWithoutTransaction([](sqlite::Connection& connection) {
        return std::pair{pendingMigrations(connection), !completedMigrations(connection).empty()};
    });
    const std::vector<std::string>& pending = before.first;
    const bool backsUp = before.second;
    const bool migrating = !pending.empty();
    std::function<void()> stepDone;
    if (progress && migrating) {
        // The backup and its check are steps of their own: on large books each takes as long as a
        // migration. The steps end in this order: the first migration commits after the backup.
        std::vector<UpgradeStep> plan;
        if (backsUp) {
            plan.push_back({UpgradeStep::Kind::backup});
            plan.push_back({UpgradeStep::Kind::backupCheck});
        }
        for (const std::string& id : pending) {
            plan.push_back({UpgradeStep::Kind::migration, id});
        }
        plan.push_back({UpgradeStep::Kind::guardsCheck});
        progress->plan = std::move(plan);
        progress->steps = static_cast<int>(progress->plan.size());
        stepDone = [progress] {
            ++progress->done;
        };
    }
    const std::shared_ptr<sqlite::Pool> writer = pool;
    const auto backUp = [&pool = *writer, &folder, &clock, stepDone, backsUp] {
        int counted = 0;
        const auto count = [&] {
            if (stepDone && counted < 2) {
                ++counted;
                stepDone();
            }
        };
        AppDatabaseAccess::backUpBeforeMigrating(
            pool, folder / "Backups", keptBackups, clock, count);
        // The copy and its check, also when another program's upgrade left nothing to copy.
        while (backsUp && stepDone && counted < 2) {
            count();
        }
    };
    // The backup copies one read snapshot from before the upgrade, so on large books it runs on a
    // thread of its own while the first migration works beside it: that migration waits for it
    // before it commits, and a failed backup rolls it back, so nothing is upgraded without a
    // backup. Declared after `writer`, so it is waited for on every way out.
    std::future<void> backup;
    if (migrating) {
        backup = std::async(std::launch::async, backUp);
    } else {
        backUp();
    }
    const auto backedUp = [&backup] {
        if (backup.valid()) {
            backup.get();
        }
    };
    AppDatabase database = AppDatabaseAccess::fromPool(
        std::move(pool), folder / "Underlag", clock, stepDone, backedUp);
    database.m_state->openedFile = opened;
    backedUp();
    if (migrating) {
        // The new schema, and with it the file's mark, goes into the file itself, so that another
        // program that looks at the file without reading its log sees it is ours.
        try {
            writer->writeWithoutTransaction([](sqlite::Connection& connection) {
                connection.execute("PRAGMA wal_checkpoint(PASSIVE)");
            });
        } catch (...) {
            // Only an early fold; SQLite folds the log in by itself later.
        }
    }
    // From here every write of the handle first sees to it that nothing but the migrations'
    // triggers acts in it, and counts itself so that a write by another program can be told.
    frameWrites(*writer, database.m_state->guards, clock);
    // Another program may have dropped, changed or added a trigger since the last opening: unless a
    // Varnolt program found them whole at the schema version the file has now, which no other
    // program's change keeps.
    const auto known = writer->read([](sqlite::Connection& connection) {
        return std::pair{bookstrust::guardsKnownWhole(connection),
                         bookstrust::schemaVersion(connection)};
    });
    GuardsWatch& watch = database.m_state->guards;
    GuardsCheck guards;
    if (known.first) {
        watch.checkedSchemaVersion = known.second;
    } else {
        guards = database.checkGuards();
        if (guards.foundNothing() || guards.restored) {
            const std::int64_t checkedAt = watch.checkedSchemaVersion;
            writer->read([checkedAt](sqlite::Connection& connection) {
                if (bookstrust::schemaVersion(connection) == checkedAt) {
                    bookstrust::guardsWhole(connection);
                }
            });
        }
    }
    {
        const std::lock_guard lock(watch.lock);
        watch.atOpening = std::move(guards);
    }
    tellWhatBefellTheFile(database, folder, file);
    if (stepDone) {
        stepDone();
    }
    return database;
}

std::string AppDatabase::backupFilename(Instant time, std::string_view nextMigration)
{
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss clock{seconds - day};
    char stamp[32];
    std::snprintf(stamp,
                  sizeof stamp,
                  "%04d-%02u-%02uT%02d%02d%02d",
                  static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    std::string name(backupPrefix);
    name += stamp;
    name += backupMiddle;
    name += nextMigration;
    name += backupExtension;
    return name;
}

void AppDatabaseAccess::backUpBeforeMigrating(sqlite::Pool& pool,
                                              const fs::path& backupFolder,
                                              std::size_t keep,
                                              const Clock& clock,
                                              const std::function<void()>& copied)
{
    const auto completed =
        pool.read([](sqlite::Connection& connection) { return completedMigrations(connection); });
    if (completed.empty()) {
        return;
    }
    const auto pending =
        pool.read([](sqlite::Connection& connection) { return firstPendingMigration(connection); });
    if (!pending) {
        return;
    }
    createPrivateDirectories(backupFolder);
    // Named after the first migration still to come: "-före-015_…" is the state before 015.
    const fs::path backup = backupFolder / AppDatabase::backupFilename(clock.now(), *pending);
    copyDatabase(pool, backup, copied);
    pruneBackups(backupFolder, keep);
}

AppDatabase AppDatabase::openReadOnly(const fs::path& file, const Clock& clock)
{
    sqlite::Configuration configuration;
    configuration.readOnly = true;
    auto pool = sqlite::Pool::openSingle(file, configuration);
    return AppDatabase(std::make_shared<const State>(
        std::move(pool), file.parent_path() / "Underlag", clock, false));
}

AppDatabase AppDatabase::inMemory(const Environment& environment, const Clock& clock)
{
    const fs::path folder =
        DataRoot::temporaryDirectory(environment) / ("Varnolt-" + Uuid::random().text());
    // The state exists before anything can fail, so a failed migration removes the folder too.
    auto state = std::make_shared<const State>(sqlite::Pool::openInMemory(), folder, clock, true);
    createPrivateDirectories(folder);
    migrate(*state->writer);
    return AppDatabase(std::move(state));
}

void AppDatabase::announceExternalChange(const Environment& environment)
{
    try {
        ChangeNotifier::forUser(environment).post(externalChangeNotification);
    } catch (...) {
        // Announcing is a courtesy to other processes; the write it follows has succeeded.
    }
}

ChangeNotifier::Observation AppDatabase::observeExternalChange(std::function<void()> callback,
                                                               const Environment& environment)
{
    return ChangeNotifier::forUser(environment)
        .observe(externalChangeNotification, std::move(callback));
}

void AppDatabase::refreshAfterExternalChange() const
{
    const UpkeepWrites upkeep;
    auto& pool = *m_state->writer;
    // After the writes already running; no transaction, so it waits for no check of the file.
    pool.writeWithoutTransaction([&](sqlite::Connection&) { pool.markChanged(); });
}

GuardsCheck AppDatabase::refreshIfChangedElsewhere() const
{
    try {
        // A file the path no longer names (or names among others) is told at the first look.
        if (m_state->openedFile) {
            m_state->openedFile->refuseUnlessInPlace();
        }
        // Before the observations fetch again: none may read what a dropped guard let in.
        GuardsCheck guards = checkGuardsIfSchemaChanged();
        (void)m_state->writer->markChangedIfWrittenElsewhere();
        return guards;
    } catch (const StoreError& error) {
        // Every observation reads again and is refused: no screen goes on showing the file.
        if (error.refusesTheOpenFile()) {
            m_state->writer->markChanged();
        }
        throw;
    }
}

void AppDatabase::logAIAccess(std::string_view summary,
                              const std::optional<std::string>& entity) const
{
    write(*this, [&](sqlite::Connection& connection) {
        appendAudit(*this, connection, AuditKind::aiAccess, std::string(summary), entity);
    });
}

const fs::path& AppDatabase::attachmentsDirectory() const noexcept
{
    return m_state->attachmentsDirectory;
}

const Clock& AppDatabase::clock() const noexcept
{
    return *m_state->clock;
}

} // namespace varnolt

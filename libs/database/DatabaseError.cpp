/*
 * Turns SQLite result codes and errno values into the Swedish texts people read, while keeping the
 * engine's own words for the log. A DatabaseError takes its message from userText(), which asks
 * DiskError about disk trouble first, and falls back to the engine's description when no sentence
 * fits. reason() is a separate mapping that has a clause for any code. DiskError and
 * RecordNotFoundError choose their sentences by kind of trouble and by table name.
 */
#include "database/DatabaseError.h"

#include <cerrno>
#include <string_view>
#include <utility>

#include <sqlite3.h>

namespace varnolt {

namespace {

std::string engineDescription(int extendedCode, const std::string& message, const std::string& sql)
{
    // The low byte of an extended code is the primary one: 1811 & 0xff gives 19, so a trigger's
    // refusal is shown as error 19.
    std::string text = "SQLite error " + std::to_string(extendedCode & 0xff) + ": " + message;
    if (!sql.empty()) {
        text += " - while executing `" + sql + "`";
    }
    return text;
}

} // namespace

// The order matters. The base class is initialised first, while the parameters are still intact;
// they are then moved into the members, so m_detail has to be built from the members. That relies
// on m_detail being declared last in the class.
DatabaseError::DatabaseError(int extendedCode, std::string errorMessage, std::string sql)
    : VarnoltError(
        userText(extendedCode).value_or(engineDescription(extendedCode, errorMessage, sql)))
    , m_extendedCode(extendedCode)
    , m_errorMessage(std::move(errorMessage))
    , m_sql(std::move(sql))
    , m_detail(engineDescription(m_extendedCode, m_errorMessage, m_sql))
{}

std::optional<std::string> DatabaseError::userText(int extendedCode)
{
    // Full disk, write protection and I/O errors are answered here and never reach the switch,
    // which is why it has no cases for them.
    if (const auto trouble = DiskError::kindOfSQLite(extendedCode & 0xff)) {
        return DiskError::text(*trouble);
    }
    switch (extendedCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "Databasen används just nu av ett annat program. Vänta en stund och försök igen.";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return "Databasfilen är skadad eller är inte en Varnolt-databas. Avsluta först Varnolt och "
               "alla AI-program som använder företaget. Flytta sedan undan filen, tillsammans med "
               "filerna -wal och -shm bredvid den, och lägg dit en säkerhetskopia.";
    case SQLITE_CANTOPEN:
        // Only the extended code tells a folder from other failures to open; both share the
        // primary code SQLITE_CANTOPEN.
        if (extendedCode == SQLITE_CANTOPEN_ISDIR) {
            return "Där databasfilen ska ligga finns en mapp. Flytta undan mappen och försök igen.";
        }
        return "Databasfilen kan inte öppnas. Kontrollera att mappen finns och att ditt konto får "
               "läsa och skriva i den.";
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "Ditt konto saknar behörighet till databasfilen. Ge det läs- och skrivrätt till "
               "företagets mapp och försök igen.";
    default:
        // Constraint errors, among others, end here, and the constructor then uses the engine's
        // description, with a trigger's message in it.
        return std::nullopt;
    }
}

std::string DatabaseError::reason(int extendedCode)
{
    // Extended codes come first because they say more. One that is not listed falls through to the
    // switch on its primary code: an I/O error other than those named here still gets the general
    // disk clause.
    switch (extendedCode) {
    case SQLITE_CANTOPEN_ISDIR:
        return "där databasfilen ska ligga finns en mapp";
    case SQLITE_IOERR_READ:
    case SQLITE_IOERR_SHORT_READ:
        return "ett läsfel på disken";
    case SQLITE_IOERR_WRITE:
    case SQLITE_IOERR_FSYNC:
        return "ett skrivfel på disken";
    case SQLITE_IOERR_NOMEM:
        return "minnet räcker inte";
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_ROWID:
        return "det finns redan en post med samma värde";
    case SQLITE_CONSTRAINT_FOREIGNKEY:
        return "en post som ändringen hänvisar till finns inte";
    case SQLITE_CONSTRAINT_NOTNULL:
        return "ett värde som krävs saknas";
    case SQLITE_CONSTRAINT_CHECK:
    case SQLITE_CONSTRAINT_DATATYPE:
        return "ett värde är inte tillåtet";
    case SQLITE_CONSTRAINT_TRIGGER:
        return "ett skydd i databasen stoppade ändringen";
    default:
        break;
    }
    switch (extendedCode & 0xff) {
    // A table or column gone is what the user can meet (another program's change); a query of
    // ours that SQLite cannot read is ours to mend either way.
    case SQLITE_ERROR:
        return "databasen kunde inte svara på Varnolts fråga; ett annat program kan ha ändrat dess "
               "uppbyggnad";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "ett annat program håller databasen låst";
    case SQLITE_NOMEM:
        return "minnet räcker inte";
    case SQLITE_IOERR:
        return "ett läs- eller skrivfel på disken";
    case SQLITE_CORRUPT:
        return "databasfilen är skadad";
    case SQLITE_NOTADB:
        return "filen är inte en databas";
    case SQLITE_CANTOPEN:
        return "en fil kunde inte öppnas (för många öppna filer eller ingen åtkomst)";
    case SQLITE_FULL:
        return "disken är full";
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "behörighet saknas";
    case SQLITE_READONLY:
        return "en fil är skrivskyddad";
    case SQLITE_PROTOCOL:
        return "ett annat program ändrade databasen samtidigt";
    case SQLITE_INTERRUPT:
        return "arbetet avbröts";
    case SQLITE_ABORT:
        return "ändringen avbröts";
    case SQLITE_SCHEMA:
        return "databasens uppbyggnad ändrades under tiden";
    case SQLITE_TOOBIG:
        return "en uppgift är för stor för databasen";
    case SQLITE_CONSTRAINT:
        return "ändringen bryter mot en regel i databasen";
    case SQLITE_MISMATCH:
        return "ett värde har fel slag";
    case SQLITE_NOLFS:
        return "filen är för stor för systemet";
    // These point to a fault in the program rather than in the file or the disk, so the code
    // number is included in the text.
    case SQLITE_FORMAT:
    case SQLITE_RANGE:
    case SQLITE_MISUSE:
    case SQLITE_INTERNAL:
        return "ett fel i programmet (felkod " + std::to_string(extendedCode & 0xff) + ")";
    default:
        // Keeps the promise of a text for every code, including those SQLite may add later.
        return "databasen svarade med felkod " + std::to_string(extendedCode & 0xff);
    }
}

DiskError::DiskError(Kind kind, std::string detail)
    : VarnoltError(text(kind))
    , m_kind(kind)
    , m_detail(std::move(detail))
{}

std::string DiskError::text(Kind kind)
{
    switch (kind) {
    case Kind::full:
        return "Disken är full. Inget sparades.";
    case Kind::readOnly:
        return "Företagets filer är skrivskyddade. Inget sparades.";
    case Kind::failed:
        // Leaves the switch for the general sentence below, which also gives the function a return
        // value after the last case.
        break;
    }
    return "Det gick inte att skriva till disken. Den kan vara full eller skrivskyddad. Inget "
           "sparades.";
}

std::optional<DiskError::Kind> DiskError::kindOf(int error)
{
    switch (error) {
    case ENOSPC:
    // A file size limit or a used-up quota stops growth just as a full disk does, so both share
    // its sentence.
    case EFBIG:
    case EDQUOT:
        return Kind::full;
    case EROFS:
    // Missing permission is reported as write protection, because the files cannot be written in
    // either case.
    case EACCES:
    case EPERM:
        return Kind::readOnly;
    case EIO:
        return Kind::failed;
    default:
        return std::nullopt;
    }
}

std::optional<DiskError::Kind> DiskError::kindOfSQLite(int code)
{
    // Expects a primary code. An extended one such as SQLITE_IOERR_WRITE (778) matches nothing
    // here, so callers mask it with 0xff first, which gives 10, SQLITE_IOERR.
    switch (code) {
    case SQLITE_FULL:
        return Kind::full;
    case SQLITE_READONLY:
        return Kind::readOnly;
    case SQLITE_IOERR:
        return Kind::failed;
    default:
        return std::nullopt;
    }
}

namespace {

// What a record of `table` is called when it is gone: what was deleted, where the table tells it.
std::string notFoundText(std::string_view table)
{
    // What the user chose or had open was deleted meanwhile, here or in another program.
    if (table == "voucher")
        return "Verifikationen finns inte längre: den har tagits bort under tiden. Inget har "
               "ändrats.";
    if (table == "customer")
        return "Kunden finns inte längre: den har tagits bort under tiden. Välj en annan kund. "
               "Inget har sparats.";
    return "Posten finns inte längre i databasen.";
}

} // namespace

// The base class is initialised before the members, so notFoundText() reads the table name before
// it is moved away.
RecordNotFoundError::RecordNotFoundError(std::string table, std::string key)
    : VarnoltError(notFoundText(table))
    , m_table(std::move(table))
    , m_key(std::move(key))
{}

} // namespace varnolt

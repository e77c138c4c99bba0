/*
 * Builds a table that pairs errors with the exact Swedish text a translator must give for each.
 * The errors are stored rather than thrown, as exception pointers, so that unrelated types, down
 * to a plain int, fit in one list and a test can pass each to the code it checks. Nothing is
 * translated here: a sentence reworded in the translator has to be reworded in this table too. One
 * error comes from a real file system call; the others are constructed with chosen codes and
 * texts.
 */
#pragma once

#include <cerrno>
#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/foundation/Error.h"
#include "database/AppDatabase.h"
#include "database/DatabaseError.h"

// The errors a user or an AI client can meet and the Swedish sentence each must become, for every
// caller of the translator: the app's alert, a tool call of varnolt-mcp and a relayed call. None
// holds the engine's or the system's own words: those go to the log.
namespace varnolt::testing {

// An error of ours whose text took in another's words.
class WrappingError : public VarnoltError
{
public:
    // Being a VarnoltError, it reaches a translator as one of the program's own errors, while its
    // text may carry the engine's or the system's words. The rows that use it therefore require
    // the text to be examined, not just the type.
    explicit WrappingError(std::string message)
        : VarnoltError(std::move(message))
    {}
};

// One row of the table. It is filled by braces in the order of its members, so reordering them
// would break or mix up the rows.
struct UserMessageCase
{
    std::string name;
    // Keeps the error alive with its full type. Copying a row shares the same exception object
    // instead of copying it.
    std::exception_ptr error;
    // The complete text, punctuation included: the row with the system's words ends without a full
    // stop, while others have one.
    std::string expected;
};

// Each call makes the errors anew and touches the file system once, for the name that is too long.
// Rows that look alike differ on purpose. The full disk and the used-up quota are separate system
// errors with one expected sentence. The three StoreError rows vary the named companies, folders
// and flags: the first calls the file a copy, the second names the company the folder belongs to,
// and the third, with its last flag true, says that the company's own folder cannot be told.
inline std::vector<UserMessageCase> userMessageCases()
{
    namespace fs = std::filesystem;
    // A real failure whose what() names the folders it lies in.
    const std::string longName(300, 'x');
    // Stays null unless the call below throws, and a null pointer cannot be rethrown, so the row
    // "name too long" relies on that failure.
    std::exception_ptr tooLong;
    try {
        // Common Linux file systems allow 255 bytes in a name, so 300 are refused and no folder is
        // left behind. The error holds the whole path, but the expected sentence names only its
        // last part, without the temporary folder.
        fs::create_directories(fs::temp_directory_path() / longName);
    } catch (...) {
        // Keeps the exception beyond this handler, with its type, path and error code.
        tooLong = std::current_exception();
    }
    // Shared by the rows with codes 11 and 26: a malformed database and a file that is no database
    // call for the same steps.
    const std::string damaged = "Databasfilen är skadad eller är inte en Varnolt-databas. "
                                "Avsluta först Varnolt och alla AI-program som använder "
                                "företaget. Flytta sedan undan filen, tillsammans med filerna "
                                "-wal och -shm bredvid den, och lägg dit en säkerhetskopia.";
    // A copy of another company's books: the folders are named, and nothing hidden.
    const std::string alfa = "”Alfa AB” (556677-8899)";
    // Used by the three StoreError rows, and ends in a space because another sentence follows. As
    // a std::string it also lets the literals around it be joined with +. `damaged` and the row
    // "another engine error" spell the same sentence out, so a new wording must be entered there
    // as well.
    const std::string quitFirst =
        "Avsluta först Varnolt och alla AI-program som använder företaget. ";
    // The codes 1811, 2067 and 787 are extended SQLite codes whose low byte is the same: 1811 = 7
    // * 256 + 19, 2067 = 8 * 256 + 19 and 787 = 3 * 256 + 19. The expected texts still differ, so
    // 19 alone cannot decide: the trigger's own Swedish text passes unchanged, while the other two
    // get a sentence for their kind of constraint. ENOENT's text is asked of the system, so that
    // row follows the platform's wording. The last two rows are the fallbacks: a standard
    // exception whose text must not show, and a thrown value that is no exception.
    return {
        {"busy",
         std::make_exception_ptr(DatabaseError(5, "database is locked", "BEGIN IMMEDIATE")),
         "Databasen används just nu av ett annat program. Vänta en stund och försök igen."},
        {"damaged",
         std::make_exception_ptr(
             DatabaseError(11, "database disk image is malformed", "SELECT * FROM voucher")),
         damaged},
        {"not a database",
         std::make_exception_ptr(DatabaseError(26, "file is not a database")),
         damaged},
        {"no permission to the database",
         std::make_exception_ptr(DatabaseError(3, "access permission denied")),
         "Ditt konto saknar behörighet till databasfilen. Ge det läs- och skrivrätt till "
         "företagets mapp och försök igen."},
        {"no permission to a folder",
         std::make_exception_ptr(
             fs::filesystem_error("cannot create directories",
                                  fs::path("/home/anna/.local/share/Varnolt/Företag/A1"),
                                  std::make_error_code(std::errc::permission_denied))),
         "Behörighet saknas till filen eller mappen (A1)."},
        {"full disk in the database",
         std::make_exception_ptr(DatabaseError(13, "database or disk is full", "COMMIT")),
         "Disken är full. Inget sparades."},
        // No blocks or no inodes left alike.
        {"full disk in a file",
         std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::no_space_on_device), "write")),
         "Disken är full. Inget sparades."},
        {"quota used up",
         std::make_exception_ptr(
             fs::filesystem_error("cannot copy",
                                  fs::path("/tmp/a.pdf"),
                                  std::error_code(EDQUOT, std::generic_category()))),
         "Disken är full. Inget sparades."},
        {"name too long", tooLong, "Sökvägen är för lång (" + longName + ")."},
        {"trigger refusal",
         std::make_exception_ptr(DatabaseError(1811,
                                               "Bokförda verifikationer kan inte ändras.",
                                               "UPDATE voucher SET text = ? WHERE id = ?")),
         "Bokförda verifikationer kan inte ändras."},
        {"another constraint",
         std::make_exception_ptr(
             DatabaseError(2067, "UNIQUE constraint failed: account.number", "INSERT")),
         "Ändringen sparades inte: det finns redan en post med samma värde."},
        {"a reference to a row gone",
         std::make_exception_ptr(DatabaseError(787, "FOREIGN KEY constraint failed", "UPDATE")),
         "Ändringen sparades inte: en post som ändringen hänvisar till finns inte."},
        {"ours wrapping the engine's constraint",
         std::make_exception_ptr(WrappingError(
             "Importen misslyckades: SQLite error 19: FOREIGN KEY constraint failed - while "
             "executing `UPDATE x`")),
         "Ändringen sparades inte: ändringen bryter mot en regel i databasen."},
        {"ours wrapping another engine error",
         std::make_exception_ptr(WrappingError("SQLite error 5: database is locked")),
         "Företagets databas kunde inte läsas eller skrivas."},
        // Qt's file errors repeat the system's text.
        {"ours with the system's words in it",
         std::make_exception_ptr(WrappingError("Det gick inte att läsa a.zip: "
                                               + std::generic_category().message(ENOENT))),
         "Det gick inte att läsa a.zip: filen eller mappen finns inte"},
        {"a voucher deleted meanwhile",
         std::make_exception_ptr(RecordNotFoundError("voucher", "id = 1")),
         "Verifikationen finns inte längre: den har tagits bort under tiden. Inget har ändrats."},
        {"a customer deleted meanwhile",
         std::make_exception_ptr(RecordNotFoundError("customer", "id = 1")),
         "Kunden finns inte längre: den har tagits bort under tiden. Välj en annan kund. Inget "
         "har sparats."},
        {"another engine error",
         std::make_exception_ptr(DatabaseError(1, "no such table: x", "SELECT * FROM x")),
         "Företagets databas kunde inte läsas eller skrivas: databasen kunde inte svara på "
         "Varnolts fråga; ett annat program kan ha ändrat dess uppbyggnad. Avsluta först Varnolt "
         "och alla AI-program som använder företaget. Lägg sedan dit en säkerhetskopia från före "
         "ändringen."},
        {"network refused",
         std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::connection_refused), "connect")),
         "Servern tog inte emot anslutningen."},
        {"network silent",
         std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::timed_out), "connect")),
         "Servern svarade inte i tid."},
        {"ours as it is", std::make_exception_ptr(ArithmeticError()), "Beloppet är för stort."},
        {"a copy of another company's books",
         std::make_exception_ptr(StoreError(StoreError::BooksOfAnotherCompany{
             alfa, "", true, "/data/Företag/B1", "/data/Företag/A1", false})),
         "Filen varnolt.sqlite i företagsmappen ”/data/Företag/B1” är en kopia av bokföringen "
         "för ”Alfa AB” (556677-8899), vars egen företagsmapp är ”/data/Företag/A1”. Varnolt "
         "öppnar inte kopian, så att samma företag inte visas två gånger och mappens egen "
         "bokföring inte döljs. Kopian har lämnats orörd. "
             + quitFirst
             + "Flytta sedan undan varnolt.sqlite ur mappen ”/data/Företag/B1”, tillsammans med "
               "varnolt.sqlite-wal och varnolt.sqlite-shm om de finns, och kopiera dit den "
               "senaste säkerhetskopian ur mappen Backups i samma mapp med namnet "
               "varnolt.sqlite."},
        {"another company's books in a folder kept for another",
         std::make_exception_ptr(StoreError(StoreError::BooksOfAnotherCompany{
             alfa, "”Beta AB” (556677-8899)", false, "/data/Företag/B1", "", false})),
         "Filen varnolt.sqlite i företagsmappen ”/data/Företag/B1” innehåller bokföringen för "
         "”Alfa AB” (556677-8899), men mappen hör till ”Beta AB” (556677-8899). Varnolt öppnar "
         "den inte här, så att samma företag inte visas två gånger och mappens egen bokföring "
         "inte döljs. Den har lämnats orörd. "
             + quitFirst
             + "Flytta sedan undan varnolt.sqlite ur mappen ”/data/Företag/B1”, tillsammans med "
               "varnolt.sqlite-wal och varnolt.sqlite-shm om de finns, och lägg dit en "
               "säkerhetskopia av databasen som du har sparat under Export och arkiv, med namnet "
               "varnolt.sqlite."},
        {"one company's books in two folders",
         std::make_exception_ptr(StoreError(StoreError::BooksOfAnotherCompany{
             alfa, "", true, "/data/Företag/B1", "/data/Företag/A1", true})),
         "Filen varnolt.sqlite i företagsmappen ”/data/Företag/B1” innehåller bokföringen för "
         "”Alfa AB” (556677-8899), som också finns i företagsmappen ”/data/Företag/A1”, och det "
         "går inte att se vilken av mapparna som är företagets egen. Varnolt öppnar den inte i "
         "någon av dem, så att samma företag inte visas två gånger och ingen mapps egen "
         "bokföring döljs. Båda har lämnats orörda. "
             + quitFirst
             + "Flytta sedan undan varnolt.sqlite ur den av de två mapparna som har fått en "
               "kopia, tillsammans med varnolt.sqlite-wal och varnolt.sqlite-shm om de finns, och "
               "lägg dit den mappens egen bokföring om den har någon: den senaste "
               "säkerhetskopian ur mappen Backups i samma mapp, eller en säkerhetskopia som du "
               "har sparat under Export och arkiv, med namnet varnolt.sqlite."},
        {"memory", std::make_exception_ptr(std::bad_alloc()), "Datorns minne räckte inte till."},
        {"any other",
         std::make_exception_ptr(std::runtime_error("basic_string::_M_create")),
         "Ett oväntat fel inträffade."},
        {"not an exception", std::make_exception_ptr(42), "Ett okänt fel inträffade."},
    };
}

} // namespace varnolt::testing

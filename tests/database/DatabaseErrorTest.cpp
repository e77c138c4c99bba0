/*
 * Checks the three texts that a database error carries: what(), detail() for the log, and the
 * sentence userMessage() makes for the user. The first tests build errors from a code, a message
 * and a statement and compare the texts case by case. The later ones provoke real errors through a
 * Connection, from a folder in the file's place, a trigger, a syntax error and a constraint, to
 * see that the engine's codes and messages reach the exception. The expected strings are exact, so
 * a change of wording in the error class has to be made here too.
 */
#include "database/DatabaseError.h"

#include <filesystem>
#include <string>

#include <sqlite3.h>

#include "database/UserMessage.h"
#include "database/internal/sqlite/Connection.h"
#include "support/TestSupport.h"

namespace varnolt::sqlite {
namespace {

TEST(DatabaseErrorTest, DescriptionKeepsTheFormTheAppCutsMessagesOutOf)
{
    // The extended code is 1811, that is 7 * 256 + 19. Its low byte, 19, is the primary code that
    // code() returns and the text shows, while extendedCode() keeps the whole number.
    const DatabaseError error(SQLITE_CONSTRAINT_TRIGGER,
                              "Bokförda verifikationer kan inte ändras.",
                              "UPDATE voucher SET text = ?");
    EXPECT_STREQ(error.what(),
                 "SQLite error 19: Bokförda verifikationer kan inte ändras. - while executing "
                 "`UPDATE voucher SET text = ?`");
    EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_TRIGGER);
    EXPECT_EQ(error.errorMessage(), "Bokförda verifikationer kan inte ändras.");
    EXPECT_EQ(error.sql(), "UPDATE voucher SET text = ?");
    // For this code, what() and detail() are the same. They part for the codes in the next test,
    // where what() is already the Swedish sentence.
    EXPECT_EQ(error.detail(), error.what());
    // The trigger's text is written for the user, so it is cut out between the code in front and
    // the statement behind and shown unchanged.
    EXPECT_EQ(userMessage(error), "Bokförda verifikationer kan inte ändras.");
}

// The engine's troubles a user can meet are said in Swedish, with what to do; the code and the
// engine's words stay for the log.
TEST(DatabaseErrorTest, TroublesAUserCanMeetAreSaidInSwedish)
{
    // One row holds the code given to the error, the engine's message given with it, and the
    // sentence expected from both what() and userMessage(). Primary and extended codes are mixed,
    // since an extended code can have a sentence of its own: a folder in the file's place reads
    // differently from other failures to open.
    struct Case
    {
        int code;
        const char* message;
        const char* said;
    } cases[] = {
        {SQLITE_BUSY,
         "database is locked",
         "Databasen används just nu av ett annat program. Vänta en stund och försök igen."},
        {SQLITE_CORRUPT,
         "database disk image is malformed",
         "Databasfilen är skadad eller är inte en Varnolt-databas. Avsluta först Varnolt och "
         "alla AI-program som använder företaget. Flytta sedan undan filen, tillsammans med "
         "filerna -wal och -shm bredvid den, och lägg dit en säkerhetskopia."},
        {SQLITE_NOTADB,
         "file is not a database",
         "Databasfilen är skadad eller är inte en Varnolt-databas. Avsluta först Varnolt och "
         "alla AI-program som använder företaget. Flytta sedan undan filen, tillsammans med "
         "filerna -wal och -shm bredvid den, och lägg dit en säkerhetskopia."},
        {SQLITE_CANTOPEN,
         "unable to open database file",
         "Databasfilen kan inte öppnas. Kontrollera att mappen finns och att ditt konto får läsa "
         "och skriva i den."},
        {SQLITE_CANTOPEN_ISDIR,
         "the path names a folder, not a file",
         "Där databasfilen ska ligga finns en mapp. Flytta undan mappen och försök igen."},
        {SQLITE_FULL, "database or disk is full", "Disken är full. Inget sparades."},
        {SQLITE_READONLY_DBMOVED,
         "attempt to write a readonly database",
         "Företagets filer är skrivskyddade. Inget sparades."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const DatabaseError error(c.code, c.message, "BEGIN IMMEDIATE");
        EXPECT_STREQ(error.what(), c.said);
        EXPECT_EQ(userMessage(error), c.said);
        EXPECT_EQ(error.extendedCode(), c.code);
        // The log text shows the primary code, taken from the low byte. SQLITE_CANTOPEN_ISDIR is
        // 526, or 2 * 256 + 14, and so appears as error 14; extendedCode() above keeps the 526.
        EXPECT_EQ(error.detail(),
                  "SQLite error " + std::to_string(c.code & 0xff) + ": " + c.message
                      + " - while executing `BEGIN IMMEDIATE`");
    }
    // Anything else keeps the engine's form; the user gets a general sentence with a Swedish
    // reason, never the engine's words.
    const DatabaseError other(SQLITE_MISMATCH, "datatype mismatch");
    // No statement was passed, so the text ends after the message, without the "while executing"
    // part.
    EXPECT_STREQ(other.what(), "SQLite error 20: datatype mismatch");
    EXPECT_EQ(userMessage(other),
              "Företagets databas kunde inte läsas eller skrivas: ett värde har fel slag.");
}

// Every result code a user can meet has its short Swedish reason, and what the user reads of an
// error with it holds none of the engine's English words; they stay in detail() for the log.
TEST(DatabaseErrorTest, EveryCodeHasASwedishReasonAndTheUserReadsNoEnglish)
{
    // Extended codes stand beside their primary ones to pin down when they differ.
    // SQLITE_BUSY_SNAPSHOT shares the reason of SQLITE_BUSY, SQLITE_IOERR_READ has a narrower one
    // than SQLITE_IOERR, and SQLITE_IOERR_NOMEM gets the reason for lack of memory rather than one
    // about the disk.
    struct Case
    {
        int code;
        const char* reason;
    } cases[] = {
        {SQLITE_ERROR,
         "databasen kunde inte svara på Varnolts fråga; ett annat program kan ha ändrat dess "
         "uppbyggnad"},
        {SQLITE_INTERNAL, "ett fel i programmet (felkod 2)"},
        {SQLITE_PERM, "behörighet saknas"},
        {SQLITE_ABORT, "ändringen avbröts"},
        {SQLITE_BUSY, "ett annat program håller databasen låst"},
        {SQLITE_BUSY_SNAPSHOT, "ett annat program håller databasen låst"},
        {SQLITE_LOCKED, "ett annat program håller databasen låst"},
        {SQLITE_NOMEM, "minnet räcker inte"},
        {SQLITE_READONLY, "en fil är skrivskyddad"},
        {SQLITE_READONLY_DBMOVED, "en fil är skrivskyddad"},
        {SQLITE_INTERRUPT, "arbetet avbröts"},
        {SQLITE_IOERR, "ett läs- eller skrivfel på disken"},
        {SQLITE_IOERR_READ, "ett läsfel på disken"},
        {SQLITE_IOERR_SHORT_READ, "ett läsfel på disken"},
        {SQLITE_IOERR_WRITE, "ett skrivfel på disken"},
        {SQLITE_IOERR_FSYNC, "ett skrivfel på disken"},
        {SQLITE_IOERR_LOCK, "ett läs- eller skrivfel på disken"},
        {SQLITE_IOERR_NOMEM, "minnet räcker inte"},
        {SQLITE_CORRUPT, "databasfilen är skadad"},
        {SQLITE_CORRUPT_INDEX, "databasfilen är skadad"},
        {SQLITE_FULL, "disken är full"},
        {SQLITE_CANTOPEN, "en fil kunde inte öppnas (för många öppna filer eller ingen åtkomst)"},
        {SQLITE_CANTOPEN_ISDIR, "där databasfilen ska ligga finns en mapp"},
        {SQLITE_PROTOCOL, "ett annat program ändrade databasen samtidigt"},
        {SQLITE_SCHEMA, "databasens uppbyggnad ändrades under tiden"},
        {SQLITE_TOOBIG, "en uppgift är för stor för databasen"},
        {SQLITE_CONSTRAINT, "ändringen bryter mot en regel i databasen"},
        {SQLITE_CONSTRAINT_UNIQUE, "det finns redan en post med samma värde"},
        {SQLITE_CONSTRAINT_PRIMARYKEY, "det finns redan en post med samma värde"},
        {SQLITE_CONSTRAINT_FOREIGNKEY, "en post som ändringen hänvisar till finns inte"},
        {SQLITE_CONSTRAINT_NOTNULL, "ett värde som krävs saknas"},
        {SQLITE_CONSTRAINT_CHECK, "ett värde är inte tillåtet"},
        {SQLITE_MISMATCH, "ett värde har fel slag"},
        {SQLITE_MISUSE, "ett fel i programmet (felkod 21)"},
        {SQLITE_NOLFS, "filen är för stor för systemet"},
        {SQLITE_AUTH, "behörighet saknas"},
        {SQLITE_RANGE, "ett fel i programmet (felkod 25)"},
        {SQLITE_NOTADB, "filen är inte en databas"},
    };

    // Using the engine's own text as the message makes the search below meaningful: if any path
    // passed the message through to the user, the same words would be found in the result.
    for (const auto& c : cases) {
        // The engine's own text for the code, as sqlite3_errmsg() gives it.
        const std::string english = sqlite3_errstr(c.code);
        SCOPED_TRACE(english);
        EXPECT_EQ(DatabaseError::reason(c.code), c.reason);
        // The statement is there so that the "while executing" part exists in the log text and its
        // absence from the user's text proves something.
        const DatabaseError error(c.code, english, "SELECT 1");
        const std::string said = userMessage(error);
        EXPECT_EQ(said.find(english), std::string::npos) << said;
        EXPECT_EQ(said.find("SQLite"), std::string::npos) << said;
        EXPECT_EQ(said.find("while executing"), std::string::npos) << said;
        // The log keeps the engine's words.
        EXPECT_NE(error.detail().find(english), std::string::npos);
    }
}

TEST(DatabaseErrorTest, AFolderWhereTheFileShouldBeIsSaidAsSuch)
{
    varnolt::testing::TempDir folder;
    // Creates a directory under the database's own file name, so the path exists but cannot be
    // opened as a file.
    std::filesystem::create_directories(folder / "varnolt.sqlite");
    Configuration readOnly;
    readOnly.readOnly = true;
    // Both ways of opening are tried, as a read-only open must report the folder with the same
    // extended code as a writing one.
    for (const Configuration& configuration : {Configuration{}, readOnly}) {
        EXPECT_THAT([&] { Connection::open(folder / "varnolt.sqlite", configuration); },
                    ::testing::Throws<DatabaseError>(
                        ::testing::Property(&DatabaseError::extendedCode, SQLITE_CANTOPEN_ISDIR)));
    }
}

TEST(DatabaseErrorTest, ATriggersRefusalComesWithItsCodesAndTheTrimmedStatement)
{
    Connection connection = Connection::openInMemory();
    // The only row is already posted, so the trigger's WHEN condition holds for the update below
    // and RAISE(ABORT) stops it with the Swedish text.
    connection.execute(R"(
        CREATE TABLE voucher (id INTEGER PRIMARY KEY, status TEXT NOT NULL);
        CREATE TRIGGER voucherPostedIsFinal BEFORE UPDATE ON voucher WHEN OLD.status = 'posted'
        BEGIN SELECT RAISE(ABORT, 'Bokförda verifikationer kan inte ändras.'); END;
        INSERT INTO voucher (status) VALUES ('posted');
    )");
    try {
        // The spaces in front and the semicolon and newline behind must be gone from the reported
        // statement. The placeholder stays a question mark, so the bound value does not appear in
        // the text.
        connection.execute("  UPDATE voucher SET status = ?;\n", "draft");
        // Reached only if nothing was thrown; without it, a missing trigger would let the test
        // pass unnoticed.
        FAIL() << "the trigger did not refuse";
    } catch (const DatabaseError& error) {
        EXPECT_STREQ(error.what(),
                     "SQLite error 19: Bokförda verifikationer kan inte ändras. - while executing "
                     "`UPDATE voucher SET status = ?`");
        EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_TRIGGER);
    }
}

TEST(DatabaseErrorTest, SyntaxAndConstraintErrors)
{
    Connection connection = Connection::openInMemory();
    connection.execute("CREATE TABLE account (number INTEGER PRIMARY KEY, name TEXT NOT NULL)");
    // The misspelled keyword fails when the statement is prepared, which gives the generic code 1
    // and the engine's message in the form kept for the log.
    EXPECT_THAT([&] { connection.execute("SELEKT 1"); },
                ::testing::ThrowsMessage<DatabaseError>(
                    "SQLite error 1: near \"SELEKT\": syntax error - while executing `SELEKT 1`"));
    try {
        // The number is bound but the name is a literal NULL, so the NOT NULL rule on name is the
        // one broken. The engine names table and column in its message, and errorMessage() keeps
        // that unchanged.
        connection.execute("INSERT INTO account (number, name) VALUES (?, NULL)", 1930);
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
        EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_NOTNULL);
        EXPECT_EQ(error.errorMessage(), "NOT NULL constraint failed: account.name");
    }
}

} // namespace
} // namespace varnolt::sqlite

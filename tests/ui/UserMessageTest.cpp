/*
 * Checks the Swedish a user reads when something fails, from the translating functions up to the
 * alert on a screen. Errors go in as exceptions, SQLite descriptions or Qt error codes, and come
 * out as a sentence or a clause; the words of SQLite, the system and Qt are expected to be left
 * out, not quoted. The cases stand in tables, and the last test runs a shared table through
 * ErrorAlert, which needs a running QApplication.
 */
#include "ui/UserMessage.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QNetworkReply>
#include <QWidget>

#include "core/foundation/Money.h"
#include "database/DatabaseError.h"
#include "support/TestSupport.h"
#include "support/UserMessageCases.h"
#include "ui/ErrorAlert.h"
#include "ui/FileExport.h"

namespace varnolt {
namespace {

// The low byte of an extended SQLite code is its primary code: 1811 = 7 * 256 + 19 and 2067 = 8 *
// 256 + 19, so both are constraint failures. The full value matters, since a trigger's text is
// shown as written while a duplicate value gets a sentence of its own.
constexpr int triggerConstraint = 1811;
constexpr int uniqueConstraint = 2067;
constexpr int busy = 5;
constexpr int full = 13;
constexpr int sqlError = 1;

// Texts are compared whole, so a stray piece of foreign text such as "boom" or "no such table: x"
// fails its row. A trigger's Swedish text is kept, even when another error has wrapped it in a
// description.
TEST(UserMessageTest, EveryErrorBecomesASwedishSentenceWithoutForeignText)
{
    struct Case
    {
        const char* name;
        // An exception_ptr can hold any thrown type, which lets the int 42 stand in the same table
        // as the exceptions.
        std::exception_ptr error;
        std::string expected;
    } cases[] = {
        {"ours as it is", std::make_exception_ptr(ArithmeticError()), "Beloppet är för stort."},
        {"a trigger's own text",
         std::make_exception_ptr(DatabaseError(
             triggerConstraint, "Bokförda verifikationer kan inte ändras", "UPDATE x")),
         "Bokförda verifikationer kan inte ändras"},
        {"another constraint",
         std::make_exception_ptr(
             DatabaseError(uniqueConstraint, "UNIQUE constraint failed: a.b", "INSERT")),
         "Ändringen sparades inte: det finns redan en post med samma värde."},
        {"a database that fails",
         std::make_exception_ptr(DatabaseError(busy, "database is locked", "BEGIN")),
         "Databasen används just nu av ett annat program. Vänta en stund och försök igen."},
        {"a database that fails otherwise",
         std::make_exception_ptr(DatabaseError(sqlError, "no such table: x", "SELECT")),
         "Företagets databas kunde inte läsas eller skrivas: databasen kunde inte svara på "
         "Varnolts fråga; ett annat program kan ha ändrat dess uppbyggnad. Avsluta först Varnolt "
         "och alla AI-program som använder företaget. Lägg sedan dit en säkerhetskopia från före "
         "ändringen."},
        {"a full disk is already Swedish",
         std::make_exception_ptr(DatabaseError(full, "database or disk is full")),
         DiskError::text(DiskError::Kind::full)},
        {"ours wrapping a constraint",
         std::make_exception_ptr(FileExportError(
             "Importen misslyckades: SQLite error 19: Dubblett - while executing `X`")),
         "Dubblett"},
        // The file's name, not its folders nor the system's words.
        {"the file system",
         std::make_exception_ptr(std::filesystem::filesystem_error(
             "kan inte kopiera",
             std::filesystem::path("/saknas/a"),
             std::make_error_code(std::errc::no_such_file_or_directory))),
         "Filen eller mappen finns inte (a)."},
        {"a system call",
         std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::no_space_on_device))),
         DiskError::text(DiskError::Kind::full)},
        {"memory", std::make_exception_ptr(std::bad_alloc()), "Datorns minne räckte inte till."},
        {"any other",
         std::make_exception_ptr(std::runtime_error("boom")),
         "Ett oväntat fel inträffade."},
        {"not an exception", std::make_exception_ptr(42), "Ett okänt fel inträffade."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(userMessage(c.error), c.expected);
    }
    // Nothing failed, so there is nothing to say; null does not count as an unknown error.
    EXPECT_EQ(userMessage(std::exception_ptr{}), "");
}

// The rows fix both ends of the cut. It starts after "SQLite error 19: ", also behind a lead, and
// stops at the first " - while executing ", so "A - while executing B - while executing `SQL`"
// leaves "A". Without that exact start the description comes back unchanged.
TEST(UserMessageTest, ConstraintTextIsCutOutOfADescription)
{
    struct Case
    {
        const char* name;
        const char* description;
        // Empty for the row where the statement follows the code directly: the result is then an
        // empty text, not the whole description.
        const char* expected;
    } cases[] = {
        {"plain Swedish message",
         "Verifikationen balanserar inte.",
         "Verifikationen balanserar inte."},
        {"trigger message with statement",
         "SQLite error 19: Bokförda verifikationer kan inte ändras - while executing `UPDATE x`",
         "Bokförda verifikationer kan inte ändras"},
        {"no statement part", "SQLite error 19: Låst period", "Låst period"},
        {"empty message", "SQLite error 19:  - while executing `DELETE FROM a`", ""},
        {"cut at the first statement marker",
         "SQLite error 19: A - while executing B - while executing `SQL`",
         "A"},
        {"other code shown whole",
         "SQLite error 5: database is locked - while executing `BEGIN`",
         "SQLite error 5: database is locked - while executing `BEGIN`"},
        {"after a lead",
         "Importen misslyckades: SQLite error 19: Dubblett - while executing `X`",
         "Dubblett"},
        {"no colon after the code",
         "SQLite error 19 - while executing `X`",
         "SQLite error 19 - while executing `X`"},
        {"case matters", "sqlite error 19: x", "sqlite error 19: x"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(constraintText(c.description), c.expected);
    }
}

// What lies at the path decides between clauses that share an error code: three writes fail with
// OpenError, yet each has its own reason. The folder is therefore a real one, with a file in it.
TEST(UserMessageTest, FailedWritesReadsAndRequestsSayWhyInSwedish)
{
    testing::TempDir folder;
    const QString here = QString::fromStdString(folder.path().string());
    // Stands in a folder's place for one write and is the existing file for the last read.
    testing::writeFile(folder.path() / "fil.txt", "x");

    struct Case
    {
        const char* name;
        QString path;
        QFileDevice::FileError error;
        QString expected;
    } writes[] = {
        {"no folder",
         here + QStringLiteral("/saknas/a.pdf"),
         QFileDevice::OpenError,
         QStringLiteral("mappen finns inte")},
        {"a file where a folder should be",
         here + QStringLiteral("/fil.txt/a.pdf"),
         QFileDevice::OpenError,
         QStringLiteral("en del av sökvägen är inte en mapp")},
        {"a folder of that name",
         here,
         QFileDevice::OpenError,
         QStringLiteral("det finns en mapp med det namnet")},
        {"a full disk",
         here + QStringLiteral("/a.pdf"),
         QFileDevice::ResourceError,
         QStringLiteral("disken är full")},
    };

    // Qt's own words go to the log, never into the clause.
    for (const auto& c : writes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writeFailureReason(c.path, c.error, QStringLiteral("No such file or directory")),
                  c.expected);
    }
    // A disk without room, however the system says so (no inodes left when a file is made, a used
    // quota), whatever Qt calls the failure.
    for (const int error : {ENOSPC, EDQUOT, EFBIG}) {
        SCOPED_TRACE(error);
        // The folder exists and the code is only OpenError, so the full disk shows in the error
        // text alone. That text is made from the errno value at run time, which keeps it in step
        // with the platform's wording.
        EXPECT_EQ(
            writeFailureReason(here + QStringLiteral("/a.pdf"),
                               QFileDevice::OpenError,
                               QString::fromStdString(std::generic_category().message(error))),
            QStringLiteral("disken är full"));
    }

    const Case reads[] = {
        {"no file",
         here + QStringLiteral("/saknas.json"),
         QFileDevice::OpenError,
         QStringLiteral("filen finns inte")},
        {"a folder", here, QFileDevice::OpenError, QStringLiteral("det är en mapp, inte en fil")},
        {"a readable file that failed",
         here + QStringLiteral("/fil.txt"),
         QFileDevice::ReadError,
         QStringLiteral("filen kunde inte läsas")},
    };
    for (const auto& c : reads) {
        SCOPED_TRACE(c.name);
        // "Fel" is passed as Qt's text and must not turn up in the clause; the comparison is
        // exact, so it would fail the row.
        EXPECT_EQ(readFailureReason(c.path, c.error, QStringLiteral("Fel")), c.expected);
    }

    EXPECT_EQ(networkFailureReason(QNetworkReply::HostNotFoundError,
                                   QStringLiteral("Host ec.europa.eu not found")),
              QStringLiteral("servern hittades inte, kontrollera internetanslutningen"));
    // A cancelled request is told to the user as a server that did not answer in time.
    EXPECT_EQ(networkFailureReason(QNetworkReply::OperationCanceledError, QString()),
              QStringLiteral("servern svarade inte i tid"));
}

// The app's caller of the translator: the alert a screen shows for a failure.
TEST(UserMessageTest, TheAlertSaysEveryErrorAUserCanMeetInSwedish)
{
    // Declared before the alert that is given its address, so the screen is destroyed after it.
    QWidget screen;
    screen.show();
    ErrorAlert alert(&screen);
    // One alert takes all the errors in turn, so each text must replace the one before it.
    for (const auto& c : testing::userMessageCases()) {
        SCOPED_TRACE(c.name);
        alert.setError(c.error);
        // An ASSERT, because the next line reads through the pointer.
        ASSERT_NE(alert.box(), nullptr);
        EXPECT_EQ(alert.box()->text().toStdString(), c.expected);
    }
    alert.clear();
}

} // namespace
} // namespace varnolt

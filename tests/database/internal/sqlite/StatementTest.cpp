/*
 * Checks prepared statements from binding to reading: typed values go in by position or name, a
 * step produces a row, and columns come back as strictly checked C++ types. Other tests cover the
 * connection's side: statements kept for reuse, what a change observer or read recorder hears,
 * scripts of several statements, and stopping a running query. `ChangeLog` and a set of names
 * collect those reports, and are detached from the connection before they go out of scope. The
 * last test checks the order and names of the embedded migration files.
 */
#include "database/internal/sqlite/Statement.h"

#include <algorithm>
#include <limits>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "core/foundation/Error.h"
#include "core/foundation/Text.h"
#include "database/DatabaseError.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/EmbeddedSql.h"
#include "support/TestSupport.h"

namespace varnolt::sqlite {
namespace {

using varnolt::testing::TempDir;

// One nullable column for each member of `Row`, so a single table covers values as well as NULL
// for the types under test.
constexpr auto createValues = R"(
    CREATE TABLE value (
        id INTEGER PRIMARY KEY,
        whole INTEGER,
        real REAL,
        text TEXT,
        bytes BLOB,
        flag BOOLEAN,
        uuid BLOB
    )
)";

// Several of the bytes contain hexadecimal letters, so the uppercase and lowercase texts differ
// and the test of either case has something to tell apart.
const Uuid someUuid(Uuid::Bytes{0x12,
                                0x3e,
                                0x45,
                                0x67,
                                0xe8,
                                0x9b,
                                0x12,
                                0xd3,
                                0xa4,
                                0x56,
                                0x42,
                                0x66,
                                0x14,
                                0x17,
                                0x40,
                                0x00});

// All members are optional, so one row can also be entirely NULL, and an empty text or blob
// remains distinct from a missing one.
struct Row
{
    std::optional<std::int64_t> whole;
    std::optional<double> real;
    std::optional<std::string> text;
    std::optional<Blob> bytes;
    std::optional<bool> flag;
    std::optional<Uuid> uuid;

    // Compares member by member and exactly, doubles included: SQLite stores a REAL as an 8-byte
    // float, so 0.1 must come back with the same bits.
    bool operator==(const Row&) const = default;
};

// Binds by position, so the arguments must keep the order of the column list. An empty optional is
// stored as NULL.
void insert(Connection& connection, const Row& row)
{
    connection.execute(
        "INSERT INTO value (whole, real, text, bytes, flag, uuid) VALUES (?, ?, ?, ?, ?, ?)",
        row.whole,
        row.real,
        row.text,
        row.bytes,
        row.flag,
        row.uuid);
}

// Expects exactly one row in the table. Columns are fetched by index and by name in turn, and
// "BYTES" shows that a name matches whatever its case. The checks are EXPECT because ASSERT cannot
// be used in a function that returns a value.
Row readBack(Connection& connection)
{
    Statement statement =
        connection.prepare("SELECT whole, real, text, bytes, flag, uuid FROM value");
    EXPECT_TRUE(statement.step());
    Row row{statement.column<std::optional<std::int64_t>>(0),
            statement.column<std::optional<double>>("real"),
            statement.column<std::optional<std::string>>(2),
            statement.column<std::optional<Blob>>("BYTES"),
            statement.column<std::optional<bool>>(4),
            statement.column<std::optional<Uuid>>("uuid")};
    // The row has been copied into `row` by now; SQLite's pointers to text and blob data do not
    // outlive the next step.
    EXPECT_FALSE(statement.step());
    return row;
}

TEST(StatementTest, TypedValuesSurviveAWriteAndAReadOnANewConnection)
{
    // The cases are the limits of a 64-bit integer, empty against missing values, and all NULL.
    // The text "a\0b" has length 3, so it survives only if its length is bound and read back;
    // stopping at the zero byte would give "a". `Blob(1000, 0xab)` needs round brackets, as braces
    // would make a blob of two bytes.
    const Row cases[] = {
        {std::numeric_limits<std::int64_t>::max(),
         0.1,
         "Kvitto på 1 250,00 kr – Åre",
         Blob{0, 1, 255},
         true,
         someUuid},
        {std::numeric_limits<std::int64_t>::min(), -1e300, "", Blob{}, false, Uuid{}},
        {0, 0.0, std::string("a\0b", 3), Blob(1000, 0xab), false, someUuid},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row& row : cases) {
        SCOPED_TRACE(row.text.value_or("(null row)"));
        TempDir folder;
        {
            Connection connection = Connection::open(folder / "db.sqlite");
            connection.execute(createValues);
            insert(connection, row);
            // Closed before the file is opened again, so the values must come from disk and not
            // from this connection.
            connection.close();
        }
        Connection reopened = Connection::open(folder / "db.sqlite");
        EXPECT_EQ(readBack(reopened), row);
        // An empty blob stays a blob, not NULL.
        if (row.bytes && row.bytes->empty()) {
            EXPECT_EQ(reopened.fetchOne<std::string>("SELECT typeof(bytes) FROM value"), "blob");
        }
    }
}

TEST(StatementTest, BindsByNameWithOrWithoutPrefix)
{
    Connection connection = Connection::openInMemory();
    // Four places but three parameters: both uses of `:amount` share one number, so a single bind
    // fills columns 0 and 3 and `parameterCount` gives 3.
    Statement statement = connection.prepare("SELECT :amount, @text, $uuid, :amount");
    statement.bind("amount", 125000).bind("@text", std::string_view("moms")).bind("uuid", someUuid);
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(statement.column<int>(0), 125000);
    EXPECT_EQ(statement.column<std::string>(1), "moms");
    EXPECT_EQ(statement.column<Uuid>(2), someUuid);
    EXPECT_EQ(statement.column<std::int64_t>(3), 125000);
    EXPECT_EQ(statement.parameterCount(), 3);

    // A name the statement lacks must raise an error; ignored, it would leave the intended
    // parameter NULL.
    try {
        statement.bind("missing", 1);
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_RANGE);
    }
}

TEST(StatementTest, ReadsAUuidFromItsBytesOrItsTextInEitherCase)
{
    Connection connection = Connection::openInMemory();
    std::string lower = someUuid.text();
    std::transform(lower.begin(), lower.end(), lower.begin(), text::asciiLowercased);
    Statement statement = connection.prepare("SELECT ?, ?, ?");
    // The same UUID is bound in three forms, one blob and two texts, and all of them must read
    // back as equal values.
    statement.bindAll(someUuid, someUuid.text(), lower);
    ASSERT_TRUE(statement.step());
    for (int column = 0; column < 3; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(statement.column<Uuid>(column), someUuid);
    }
    // The first row holds text and the second a blob, so the form has to be recognised for each
    // row, not once per column.
    EXPECT_EQ(connection.fetchAll<Uuid>("SELECT ? UNION ALL SELECT ?", someUuid.text(), someUuid),
              (std::vector<Uuid>{someUuid, someUuid}));
}

TEST(StatementTest, ReusesAStatementAfterReset)
{
    Connection connection = Connection::openInMemory();
    connection.execute("CREATE TABLE account (number INTEGER PRIMARY KEY, name TEXT NOT NULL)");
    Statement insertAccount =
        connection.prepare("INSERT INTO account (number, name) VALUES (?, ?)");
    for (auto [number, name] :
         {std::pair{1930, "Företagskonto"}, std::pair{2641, "Debiterad ingående moms"}}) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset at the end of each round is what lets the next one bind.
        insertAccount.bindAll(number, name);
        insertAccount.execute();
        insertAccount.reset();
    }
    // An INTEGER PRIMARY KEY is the row id itself, so the last id is the account number 2641.
    // `changes` counts the latest insert alone, 1 and not 2.
    EXPECT_EQ(connection.lastInsertRowId(), 2641);
    EXPECT_EQ(connection.changes(), 1);
    EXPECT_EQ(connection.fetchAll<std::string>("SELECT name FROM account ORDER BY number"),
              (std::vector<std::string>{"Företagskonto", "Debiterad ingående moms"}));
    // No matching row is an ordinary result, an empty optional, and not an error.
    EXPECT_EQ(connection.fetchOne<std::string>("SELECT name FROM account WHERE number = ?", 9999),
              std::nullopt);
}

// Records what a connection reports to its change observer.
struct ChangeLog : ChangeObserver
{
    // Keeps repeats and their order, so a table reported twice fails a comparison with a single
    // name. Tests clear it before each use they examine.
    std::vector<std::string> tables;

    // Stores a copy of the name, so the log does not depend on the view after the call.
    void tableWillChange(std::string_view table) override { tables.emplace_back(table); }

    void databaseWillChange() override {}

    void transactionDidCommit() override {}

    void transactionDidRollback() override {}
};

TEST(StatementTest, AKeptStatementIsResetUnboundAndReportsItsTableOnEveryUse)
{
    Connection connection = Connection::openInMemory();
    connection.execute("CREATE TABLE account (number INTEGER PRIMARY KEY, name TEXT)");
    ChangeLog log;
    connection.setChangeObserver(&log);
    constexpr auto rename = "UPDATE account SET name = ? WHERE number = ?";

    // An update that matches no row changes nothing, yet a new statement reports its table at
    // preparation; a kept one must report it again on reuse, or an observer would miss it.
    for (int use = 0; use < 2; ++use) {
        SCOPED_TRACE(use);
        log.tables.clear();
        // A reference, since the connection keeps the statement; fetching the same text again must
        // give the same object.
        Statement& statement = connection.cachedStatement(rename);
        EXPECT_EQ(statement.parameterCount(), 2);
        // Only the number is bound. The table is still empty, so the update matches nothing and
        // the report cannot come from a changed row.
        statement.bind(2, 1930);
        statement.execute();
        EXPECT_EQ(log.tables, std::vector<std::string>{"account"});
    }
    // Bindings from the last use are gone: the name binds NULL.
    connection.execute("INSERT INTO account (number, name) VALUES (1930, 'Bank')");
    Statement& again = connection.cachedStatement(rename);
    EXPECT_EQ(&again, &connection.cachedStatement(rename));
    again.bind(2, 1930);
    again.execute();
    // True needs both a row with number 1930 and a NULL name: a missing row would give an empty
    // optional, and a leftover name would give false.
    EXPECT_EQ(connection.fetchOne<bool>("SELECT name IS NULL FROM account WHERE number = 1930"),
              true);
    // `log` is declared after the connection and so is destroyed before it; detaching it first
    // keeps the connection from holding a dangling pointer.
    connection.setChangeObserver(nullptr);
    connection.close();
}

TEST(StatementTest, TheSameTextPreparedAgainReusesTheStatementAndReportsWhatItDoes)
{
    Connection connection = Connection::openInMemory();
    connection.execute("CREATE TABLE account (number INTEGER PRIMARY KEY, name TEXT)");
    constexpr auto rename = "UPDATE account SET name = ? WHERE number = ?";
    // The statement is dropped on return, which gives it back for reuse. The handle serves only
    // for telling statements apart and must not be used to run anything.
    auto handleOf = [&](const char* sql) {
        return connection.prepare(sql).handle();
    };

    // An observer set after a preparation never heard of it: that statement is not reused.
    handleOf(rename);
    ChangeLog log;
    connection.setChangeObserver(&log);
    // The observer is in place now, so this preparation reports the table once, and its statement
    // is the one expected back below.
    const auto renaming = handleOf(rename);
    EXPECT_EQ(log.tables, std::vector<std::string>{"account"});
    for (int use = 0; use < 2; ++use) {
        SCOPED_TRACE(use);
        log.tables.clear();
        Statement statement = connection.prepare(rename);
        EXPECT_EQ(statement.handle(), renaming);
        // An update that matches no row changes nothing, yet it must be reported as it would be
        // when prepared anew.
        statement.bind(2, 1930);
        statement.execute();
        EXPECT_EQ(log.tables, std::vector<std::string>{"account"});
    }
    {
        // A nested use of the same text gets a statement of its own.
        Statement outer = connection.prepare(rename);
        // `outer` is still alive and holds the kept statement, so handing it out twice would let
        // the two uses disturb each other's bindings and position.
        Statement inner = connection.prepare(rename);
        EXPECT_EQ(outer.handle(), renaming);
        EXPECT_NE(inner.handle(), renaming);
    }

    // Bindings of the last use are gone: the name binds NULL.
    connection.execute("INSERT INTO account (number, name) VALUES (1930, 'Bank')");
    // Leaves "Kassa" as the last name bound. The next use binds the number alone, so a leftover
    // binding would keep the name "Kassa" where NULL is expected.
    connection.execute(rename, "Kassa", 1930);
    {
        Statement statement = connection.prepare(rename);
        statement.bind(2, 1930);
        statement.execute();
    }
    EXPECT_EQ(connection.fetchOne<bool>("SELECT name IS NULL FROM account WHERE number = 1930"),
              true);

    // While reads are recorded the statement is prepared anew, so the recorder sees its tables.
    constexpr auto number = "SELECT number FROM account WHERE number = ?";
    // Run once before recording starts, so that a reusable statement for this text exists and
    // could wrongly be taken for the recorded read.
    EXPECT_EQ(connection.fetchOne<std::int64_t>(number, 1930), 1930);
    std::set<std::string> read;
    connection.setReadRecorder(&read);
    EXPECT_EQ(connection.fetchOne<std::int64_t>(number, 1930), 1930);
    // Detached before the set is examined, so no later read can add to it.
    connection.setReadRecorder(nullptr);
    EXPECT_EQ(read, std::set<std::string>{"account"});

    connection.setChangeObserver(nullptr);
    connection.close();
}

TEST(StatementTest, ReadingAColumnIsStrictAndNamesTheColumn)
{
    Connection connection = Connection::openInMemory();
    // Each column is a value that some case below must refuse: NULL, text, two bytes where a UUID
    // needs 16, an integer above the 32-bit limit of 2147483647, and a real that is no whole
    // number.
    Statement statement = connection.prepare("SELECT NULL AS missing, 'text' AS word, x'0102' AS "
                                             "shortUuid, 3000000000 AS big, 1.5 AS half");
    ASSERT_TRUE(statement.step());

    // Holds the read as a function, so that it runs inside the matcher, where its exception can be
    // examined.
    struct Case
    {
        const char* name;
        std::function<void()> read;
        const char* message;
    };

    const Case cases[] = {
        {"NULL into an integer",
         [&] { (void)statement.column<std::int64_t>("missing"); },
         "column \"missing\" holds NULL, expected an integer"},
        {"text into an integer",
         [&] { statement.column<std::int64_t>(1); },
         "column \"word\" holds text, expected an integer"},
        {"short blob into a Uuid",
         [&] { statement.column<Uuid>(2); },
         "column \"shortUuid\" holds a blob, expected a 16-byte blob or a UUID text"},
        {"text that is no UUID into a Uuid",
         [&] { statement.column<Uuid>(1); },
         "column \"word\" holds text, expected a 16-byte blob or a UUID text"},
        {"out of range for int",
         [&] { statement.column<int>(3); },
         "column \"big\" holds an integer, expected an integer in range"},
        {"real into an integer",
         [&] { statement.column<std::int64_t>(4); },
         "column \"half\" holds a real, expected an integer"},
        {"unknown column",
         [&] { (void)statement.column<std::int64_t>("nothing"); },
         "no column \"nothing\" in `SELECT NULL AS missing, 'text' AS word, x'0102' AS shortUuid, "
         "3000000000 AS big, 1.5 AS half`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(c.read, varnolt::testing::ThrowsMessage<DecodingError>(c.message));
    }
    // Strictness has one exception here: an integer may be read as a double. `valueAt` and
    // `columnType` report what is stored, so NULL does not make them throw.
    EXPECT_EQ(statement.column<double>(3), 3000000000.0);
    EXPECT_EQ(statement.valueAt(0), DatabaseValue(nullptr));
    EXPECT_EQ(statement.valueAt(4), DatabaseValue(1.5));
    EXPECT_EQ(statement.columnType(2), ValueType::Blob);
}

TEST(StatementTest, OneStatementAtATimeButExecuteRunsAScript)
{
    Connection connection = Connection::openInMemory();
    // Nothing of the refused text may run. The script further down creates the same two tables and
    // would fail if table a already existed.
    EXPECT_THAT(
        [&] { connection.prepare("CREATE TABLE a (x); CREATE TABLE b (y)"); },
        ::testing::Throws<DatabaseError>(::testing::Property(&DatabaseError::code, SQLITE_MISUSE)));
    // Trailing semicolons, white space and comments are fine.
    EXPECT_NO_THROW(connection.prepare("SELECT 1; -- done\n"));

    connection.execute(R"(
        -- two tables
        CREATE TABLE a (x);
        CREATE TABLE b (y);
        INSERT INTO a VALUES (1);
    )");
    // Counts two tables, so the script went on past its leading comment and its first statement.
    EXPECT_EQ(connection.fetchOne<int>("SELECT count(*) FROM sqlite_master WHERE type = 'table'"),
              2);

    // A failing statement in a script names itself, not the whole script.
    EXPECT_THAT(
        [&] { connection.execute("INSERT INTO a VALUES (2); INSERT INTO nowhere VALUES (3);"); },
        varnolt::testing::ThrowsMessage<DatabaseError>(
            "SQLite error 1: no such table: nowhere - while executing `INSERT INTO nowhere VALUES "
            "(3)`"));
}

// A read that would never end ends once its stop is asked for, whether that comes before it
// starts or while it runs; the connection works as before afterwards.
TEST(StatementTest, AStatementEndsWhenItsStopIsRequested)
{
    Connection connection = Connection::openInMemory();
    // The recursion has no limit, and count(*) gives no row before its input ends. The query
    // therefore stays within a single step, and the stop has to reach it there.
    const std::string endless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                                "SELECT count(*) FROM n";
    const auto interrupted = ::testing::Throws<DatabaseError>(
        ::testing::Property(&DatabaseError::code, SQLITE_INTERRUPT));
    for (const bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst);
        std::stop_source stop;
        if (stopFirst)
            stop.request_stop();
        // With `stopFirst` the stop is already requested and this second request does nothing.
        // Otherwise the thread may ask before the query starts or during it, and either must end
        // in SQLITE_INTERRUPT.
        std::thread asker([&] { stop.request_stop(); });
        EXPECT_THAT(
            [&] {
                // Lives only inside this callback, so it is gone before the connection is used for
                // the next query.
                const StopWhenRequested guard(connection, stop.get_token());
                connection.fetchOne<std::int64_t>(endless);
            },
            interrupted);
        // The thread refers to `stop`, so it must finish before the round ends and `stop` is
        // destroyed.
        asker.join();
        // The same recursion with an end: the last row that still adds another is 99999, so it
        // counts 1 to 100000. A stop that lingered on the connection would interrupt it.
        EXPECT_EQ(connection.fetchOne<std::int64_t>(
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                      "WHERE i < 100000) SELECT count(*) FROM n"),
                  100000);
    }
}

TEST(StatementTest, EmbeddedMigrationFilesAreSortedAndNamedWithoutExtension)
{
    const auto files = embeddedMigrationFiles();
    // An empty list passes, as no particular file is required.
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].id);
        EXPECT_FALSE(files[i].id.ends_with(".sql"));
        EXPECT_FALSE(files[i].sql.empty());
        if (i > 0) {
            // Strictly less, so two files with the same id fail as well. Comparing neighbours is
            // enough to prove the order of the whole list.
            EXPECT_LT(files[i - 1].id, files[i].id);
        }
    }
}

} // namespace
} // namespace varnolt::sqlite

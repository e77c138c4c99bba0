// Another program on a company file, as the sqlite3 command line is: plain SQLite, foreign keys
// off, none of Varnolt's functions.
//   other_program [--gate] <database file> <sql>
// runs the statements; with --gate it first defines varnolt_ledger_sum_gate() itself, as a
// program could that copies the name. Exit status 0 when they ran, 1 with SQLite's error on
// standard error, 2 on wrong use.
//   other_program --check <database file>
// runs PRAGMA integrity_check as a plain reader that never copies the log back: exit status 0 for
// "ok", 3 for any other finding, 1 when SQLite cannot read the file.
//   other_program --company <database file>
// prints the company row's name as such a reader reads it with the log beside the file.
//   other_program --leave-log <database file> <sql>
// runs the statements in the log's mode and ends without copying the log back, as a program that
// was killed leaves it.

#include <cstdio>
#include <string_view>

#include <sqlite3.h>

namespace {

void openGate(sqlite3_context* context, int /*argc*/, sqlite3_value** /*argv*/)
{
    sqlite3_result_int(context, 1);
}

int check(const char* file)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return 1;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* statement = nullptr;
    int status = 1;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
        const int stepped = sqlite3_step(statement);
        if (stepped == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(statement, 0);
            status = text != nullptr
                             && std::string_view(reinterpret_cast<const char*>(text)) == "ok"
                             && sqlite3_step(statement) == SQLITE_DONE
                         ? 0
                         : 3;
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return status;
}

int companyName(const char* file)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return 1;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* statement = nullptr;
    int status = 1;
    if (sqlite3_prepare_v2(db, "SELECT name FROM company", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW) {
        std::printf("%s\n", reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        status = 0;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return status;
}

int leaveLog(const char* file, const char* sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        return 1;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    const int result = sqlite3_exec(
        db, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;", nullptr, nullptr, nullptr);
    const int ran = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return result == SQLITE_OK && ran == SQLITE_OK ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "--check") {
        return check(argv[2]);
    }
    if (argc == 3 && std::string_view(argv[1]) == "--company") {
        return companyName(argv[2]);
    }
    if (argc == 4 && std::string_view(argv[1]) == "--leave-log") {
        return leaveLog(argv[2], argv[3]);
    }
    const bool gate = argc == 4 && std::string_view(argv[1]) == "--gate";
    if (argc != 3 && !gate) {
        std::fputs("usage: other_program [--gate] <database file> <sql>\n", stderr);
        return 2;
    }
    const char* file = argv[gate ? 2 : 1];
    const char* sql = argv[gate ? 3 : 2];
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", db != nullptr ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return 1;
    }
    sqlite3_busy_timeout(db, 10000);
    if (gate) {
        sqlite3_create_function_v2(db,
                                   "varnolt_ledger_sum_gate",
                                   0,
                                   SQLITE_UTF8 | SQLITE_INNOCUOUS,
                                   nullptr,
                                   openGate,
                                   nullptr,
                                   nullptr,
                                   nullptr);
    }
    char* error = nullptr;
    const int result = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (result != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", error != nullptr ? error : sqlite3_errstr(result));
    }
    sqlite3_free(error);
    sqlite3_close(db);
    return result == SQLITE_OK ? 0 : 1;
}

// varnolt-mcp on one company while another program (plain SQLite, as the sqlite3 command line)
// changes the file beside it: nothing of the other program's acts inside Varnolt's writes, no
// figure comes from kept sums it changed, and what it did is named.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "McpProcess.h"
#include "database/CompanyLibrary.h"
#include "mcp/JSONValue.h"
#include "support/ChildProcess.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;
using varnolt::testing::McpProcess;
using varnolt::testing::serverEnvironment;
using varnolt::testing::TempDir;

// Another program's triggers: one that moves 1930's kept sums through a gate it opens itself as
// a draft is saved, one that rewrites a draft line's account.
constexpr const char* foreignTriggers =
    "CREATE TRIGGER other_sums AFTER INSERT ON voucherLine BEGIN "
    "INSERT INTO ledgerSumWrite VALUES (1); "
    "UPDATE ledgerDaySum SET amount = amount + 100000 WHERE account = 1930; "
    "DELETE FROM ledgerSumWrite; END; "
    "CREATE TRIGGER other_account AFTER INSERT ON voucherLine WHEN NEW.account = 1930 BEGIN "
    "UPDATE voucherLine SET account = 1910 WHERE id = NEW.id; END;";

// Rent of 1000 kronor paid from 1930.
VoucherDetail rent(const Uuid& fiscalYearId)
{
    VoucherDetail detail;
    detail.voucher.id = Uuid::random();
    detail.voucher.fiscalYearId = fiscalYearId;
    detail.voucher.date = *Day::parse("2025-02-03");
    detail.voucher.text = "Hyra";
    detail.voucher.counterparty = "Hyresvärden";
    detail.voucher.createdAt = systemClock().now();
    for (const auto& [account, kronor] : {std::pair{5010, 1000}, std::pair{1930, -1000}}) {
        VoucherLine line;
        line.id = Uuid::random();
        line.voucherId = detail.voucher.id;
        line.position = static_cast<std::int64_t>(detail.lines.size());
        line.account = account;
        line.amount = Money::kronor(kronor);
        detail.lines.push_back(line);
    }
    return detail;
}

// A draft every test saves the same way.
constexpr const char* officeDraft =
    R"({"date":"2025-03-01","counterparty":"Kontorsbutiken","text":"Kontorsmaterial",)"
    R"("lines":[{"account":6110,"amount":"100"},{"account":1930,"amount":"-100"}]})";

// A company with one posted voucher that varnolt-mcp may open, and the other program beside it.
class OtherProgram
{
public:
    TempDir dir;
    CompanyLibrary library{dir / "data"};
    std::string id;

    OtherProgram()
    {
        std::filesystem::create_directories(dir / "runtime");
        id = library.create();
        const AppDatabase database = library.open(id);
        database.setUp(testing::exampleCompany(), FiscalYear::calendarYear(2025));
        library.setAllowsAIAccess(true);
        database.post(rent(database.observeFiscalYears().current().front().id));
    }

    std::filesystem::path file() const
    {
        return library.folder(id) / AppDatabase::databaseFilename;
    }

    std::map<std::string, std::string> environment() const { return serverEnvironment(dir.path()); }

    // The other program's exit status for `sql`; with `gate`, it defines the gate's function.
    int other(const std::string& sql, bool gate = false) const
    {
        std::vector<std::string> arguments;
        if (gate)
            arguments.emplace_back("--gate");
        arguments.push_back(file().string());
        arguments.push_back(sql);
        return testing::ChildProcess(VARNOLT_OTHER_PROGRAM, arguments).wait();
    }

    // SQLite's own check of the file as a plain reader sees it (0: "ok").
    int integrity() const
    {
        return testing::ChildProcess(VARNOLT_OTHER_PROGRAM, {"--check", file().string()}).wait();
    }

    // Every text of a tool's answer, the answer's own first.
    std::vector<std::string>
    call(McpProcess& server, const std::string& tool, const std::string& arguments = "{}")
    {
        return callOn(server, id, tool, arguments);
    }

    // The same for the company `companyId`, or for none when it is empty.
    std::vector<std::string> callOn(McpProcess& server,
                                    const std::string& companyId,
                                    const std::string& tool,
                                    const std::string& arguments = "{}")
    {
        std::string args = companyId.empty() ? "{" : R"({"company_id":")" + companyId + "\"";
        if (arguments != "{}")
            args += (companyId.empty() ? "" : ",") + arguments.substr(1, arguments.size() - 2);
        args += "}";
        server.write(R"({"jsonrpc":"2.0","id":)" + std::to_string(++m_calls)
                     + R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)"
                     + args + "}}\n");
        const JSONValue answer = JSONValue::parse(server.readLine().value_or("{}"));
        std::vector<std::string> texts;
        const JSONValue* result = answer["result"];
        const JSONValue* content = result ? (*result)["content"] : nullptr;
        if (content == nullptr || content->array() == nullptr) {
            ADD_FAILURE() << answer.encoded();
            return texts;
        }
        for (const JSONValue& item : *content->array())
            texts.push_back(item["text"] && item["text"]->string() ? *item["text"]->string() : "");
        // What follows the answer are the notices of the books checks, to any call.
        if (texts.size() > 1)
            m_notices.insert(m_notices.end(), texts.begin() + 1, texts.end());
        return texts;
    }

    // 1930's closing balance as get_account_balances answers it.
    std::string bank(McpProcess& server)
    {
        const std::vector<std::string> texts = call(server, "get_account_balances");
        if (texts.empty())
            return "(no answer)";
        // A refusal, as "(its text)".
        if (!texts.front().starts_with("{"))
            return "(" + texts.front() + ")";
        const JSONValue balances = JSONValue::parse(texts.front());
        if (const JSONValue* accounts = balances["accounts"]; accounts && accounts->array())
            for (const JSONValue& row : *accounts->array())
                if (row["account"] && row["account"]->encoded() == "1930" && row["closing"])
                    return row["closing"]->string() ? *row["closing"]->string() : "(no closing)";
        return "(no 1930)";
    }

    // The next notice of a books check, to any call so far or to balances asked for until one
    // arrives (the check runs beside the calls); every answer meanwhile gives 1930 as `closing`.
    std::string nextNotice(McpProcess& server, const std::string& closing)
    {
        EXPECT_TRUE(testing::eventually(
            [&] {
                if (!m_notices.empty())
                    return true;
                EXPECT_EQ(bank(server), closing);
                return !m_notices.empty();
            },
            std::chrono::seconds(60),
            std::chrono::milliseconds(50)));
        if (m_notices.empty())
            return {};
        std::string notice = m_notices.front();
        m_notices.erase(m_notices.begin());
        return notice;
    }

    // The company's entry in list_companies, as "state: problem" for books that cannot be opened
    // and as "name" for readable ones; "(not listed)" when it is missing.
    std::string listed(McpProcess& server, const std::string& companyId)
    {
        const std::vector<std::string> texts = callOn(server, "", "list_companies");
        if (texts.empty())
            return "(no answer)";
        const JSONValue companies = JSONValue::parse(texts.front());
        if (companies.array() != nullptr)
            for (const JSONValue& entry : *companies.array()) {
                if (!entry["id"] || !entry["id"]->string() || *entry["id"]->string() != companyId)
                    continue;
                if (entry["state"] && entry["state"]->string())
                    return *entry["state"]->string() + ": "
                           + (entry["problem"] && entry["problem"]->string()
                                  ? *entry["problem"]->string()
                                  : "");
                return entry["name"] && entry["name"]->string() ? *entry["name"]->string() : "";
            }
        return "(not listed)";
    }

    // How many drafts the file holds, read by a Varnolt program.
    std::size_t drafts() const
    {
        const AppDatabase database = library.open(id);
        std::size_t count = 0;
        for (const auto& year : database.observeFiscalYears().current())
            for (const auto& detail : database.observeVouchers(year.id).current())
                count += detail.voucher.isPosted() ? 0 : 1;
        return count;
    }

    std::vector<AuditEvent> booksCheckedRows() const
    {
        std::vector<AuditEvent> rows;
        for (const AuditEvent& event : library.open(id).observeAuditLog().current())
            if (event.kind == AuditKind::booksChecked)
                rows.push_back(event);
        return rows;
    }

private:
    int m_calls = 0;
    std::vector<std::string> m_notices;
};

// Another program's triggers, added before the server opens the company or while it runs, are
// dropped before the server's first write, named in its notice and in one audit row; the draft is
// saved as sent and the balances stay the lines'.
TEST(OtherProgramTest, ItsTriggersNeverRunInsideTheServersWrites)
{
    for (const bool whileRunning : {false, true}) {
        SCOPED_TRACE(whileRunning ? "while the server runs" : "before the opening");
        OtherProgram company;
        if (!whileRunning) {
            ASSERT_EQ(company.other(foreignTriggers), 0);
        }
        McpProcess server(company.environment());
        EXPECT_EQ(company.bank(server), "-1000.00");
        if (whileRunning) {
            ASSERT_EQ(company.other(foreignTriggers), 0);
        }

        const auto saved = company.call(server, "create_voucher_draft", officeDraft);
        ASSERT_FALSE(saved.empty());
        EXPECT_THAT(company.nextNotice(server, "-1000.00"),
                    HasSubstr("Ett annat program hade lagt till 2 utlösare (triggers) i "
                              "företagets databas: other_account och other_sums; de skulle ha "
                              "körts i Varnolts egna skrivningar. Varnolt har tagit bort dem; det "
                              "står i behandlingshistoriken. Bokföringen kontrolleras på nytt."));
        EXPECT_EQ(server.finish(), 0);

        const AppDatabase database = company.library.open(company.id);
        EXPECT_TRUE(database.checkGuards().foundNothing());
        const auto rows = company.booksCheckedRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].summary,
                  "Tog bort utlösare som ett annat program hade lagt till (other_account och "
                  "other_sums)");
        const FiscalYear year = database.observeFiscalYears().current().front();
        std::vector<std::int64_t> draftAccounts;
        for (const auto& detail : database.observeVouchers(year.id).current())
            if (!detail.voucher.isPosted())
                for (const auto& line : detail.lines)
                    draftAccounts.push_back(line.account);
        EXPECT_EQ(draftAccounts, (std::vector<std::int64_t>{6110, 1930}));
        EXPECT_EQ(database.checkBooks(), BooksCheck{});
    }
}

// A program that defines the gate's function itself moves a kept sum beside the running server:
// no answer comes from that sum, the check rebuilds it and says so. Left in the log of a server
// that was killed, the same change is the books check's to tell at the next opening, never a log
// that would damage the database.
TEST(OtherProgramTest, KeptSumsMovedThroughAGateOfItsOwnAreNeverAnswered)
{
    OtherProgram company;
    const std::string moveTheSums = "INSERT INTO ledgerSumWrite VALUES (1); "
                                    "UPDATE ledgerDaySum SET amount = amount + 100000 "
                                    "WHERE account = 1930; DELETE FROM ledgerSumWrite;";
    McpProcess server(company.environment());
    EXPECT_EQ(company.bank(server), "-1000.00");
    ASSERT_EQ(company.other(moveTheSums, true), 0);
    EXPECT_THAT(company.nextNotice(server, "-1000.00"),
                HasSubstr("Summorna per dag och konto stämde inte med de bokförda raderna på ett "
                          "ställe"));

    ASSERT_EQ(company.other(moveTheSums, true), 0);
    server.kill();
    ASSERT_GT(std::filesystem::file_size(company.file().string() + "-wal"), 0u);
    McpProcess next(company.environment());
    EXPECT_EQ(company.bank(next), "-1000.00");
    EXPECT_THAT(company.nextNotice(next, "-1000.00"), HasSubstr("Varnolt har byggt om summorna"));
    EXPECT_EQ(next.finish(), 0);
}

// A row another program put at rowid -1 of the history blocks no write of the server, and the
// books check names it.
TEST(OtherProgramTest, ARowBelowTheFirstRowidBlocksNothingAndIsNamed)
{
    OtherProgram company;
    McpProcess server(company.environment());
    EXPECT_EQ(company.bank(server), "-1000.00");
    ASSERT_EQ(
        company.other("INSERT INTO auditEvent (rowid, id, timestamp, kind, summary, entityId, "
                      "appVersion) SELECT -1, randomblob(16), timestamp, kind, summary, entityId, "
                      "appVersion FROM auditEvent LIMIT 1"),
        0);
    const auto saved = company.call(server, "create_voucher_draft", officeDraft);
    ASSERT_FALSE(saved.empty());
    EXPECT_THAT(saved.front(), Not(HasSubstr("Behandlingshistoriken kan inte ändras")));
    EXPECT_THAT(company.nextNotice(server, "-1000.00"),
                HasSubstr("Ett annat program har lagt rader på radnummer (rowid) 0 eller lägre, "
                          "där Varnolt aldrig lägger några: auditEvent (1 rad)."));
    EXPECT_EQ(server.finish(), 0);
    // Nor any write of another Varnolt program that adds a history row.
    EXPECT_NO_THROW(company.library.open(company.id).logAIAccess("Läste saldon", std::nullopt));
}

// Another program that moves a posted voucher's lines together with their kept sums while no
// server runs leaves lines and sums that agree and balance: a new server still names the voucher,
// from what its posting's history row wrote.
TEST(OtherProgramTest, LinesMovedWithTheirSumsAreNamedFromTheHistory)
{
    OtherProgram company;
    ASSERT_EQ(company.other("DROP TRIGGER voucherLine_update_draft_only; "
                            "DROP TRIGGER voucherLine_update_keeps_posted; "
                            "DROP TRIGGER voucherLine_update_rowid_keeps_posted; "
                            "UPDATE voucherLine SET amount = amount * 2; "
                            "INSERT INTO ledgerSumWrite VALUES (1); "
                            "UPDATE ledgerDaySum SET amount = amount * 2; "
                            "DELETE FROM ledgerSumWrite;",
                            true),
              0);
    McpProcess server(company.environment());
    EXPECT_EQ(company.bank(server), "-2000.00");
    const std::string told = "En bokförd verifikation stämmer inte längre med det som "
                             "behandlingshistoriken skrev när den bokfördes (raderna, numret, "
                             "datumet eller texten): A1 (2025-02-03).";
    // The guards put back are told too, maybe first.
    std::string notices = company.nextNotice(server, "-2000.00");
    if (notices.find(told) == std::string::npos)
        notices += company.nextNotice(server, "-2000.00");
    EXPECT_THAT(notices, HasSubstr(told));
    EXPECT_EQ(server.finish(), 0);
}

// A unique index another program puts on part of the history while the server runs would refuse
// every later history row: the server's next write drops it first, names it in its notice and in
// one audit row, and history rows are written again.
TEST(OtherProgramTest, ItsUniqueIndexOnTheHistoryIsDroppedBeforeTheServersWrite)
{
    OtherProgram company;
    McpProcess server(company.environment());
    EXPECT_EQ(company.bank(server), "-1000.00");
    ASSERT_EQ(company.other("CREATE UNIQUE INDEX other_once ON auditEvent(appVersion) "
                            "WHERE kind IN ('aiAccess', 'voucherCorrected')"),
              0);
    const auto saved = company.call(server, "create_voucher_draft", officeDraft);
    ASSERT_FALSE(saved.empty());
    EXPECT_THAT(saved.front(), Not(HasSubstr("det finns redan en post med samma värde")));
    EXPECT_THAT(company.nextNotice(server, "-1000.00"),
                HasSubstr("Ett annat program hade lagt till indexet other_once i företagets "
                          "databas; det kunde stoppa eller ändra Varnolts egna skrivningar. "
                          "Varnolt har tagit bort det; det står i behandlingshistoriken."));
    EXPECT_EQ(server.finish(), 0);
    const auto rows = company.booksCheckedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].summary,
              "Tog bort index som ett annat program hade lagt till och som kunde stoppa eller "
              "ändra skrivningar (other_once)");
    const AppDatabase database = company.library.open(company.id);
    EXPECT_NO_THROW(database.logAIAccess("Läste saldon", std::nullopt));
    EXPECT_NO_THROW(database.logAIAccess("Läste saldon igen", std::nullopt));
}

// A second data root made of hard links (cp -al, as some backup and sync tools do) gives the
// company file two names, so SQLite would keep two logs for it: neither the server that had it
// open before nor one started on the second root writes into it, and both list it with that
// reason. With the second name gone, it is written again.
TEST(OtherProgramTest, AFileWithASecondNameIsWrittenThroughNeither)
{
    OtherProgram company;
    McpProcess first(company.environment());
    EXPECT_EQ(company.bank(first), "-1000.00");
    const std::filesystem::path secondRoot = company.dir / "data2";
    ASSERT_EQ(testing::ChildProcess("/bin/cp",
                                    {"-al", (company.dir / "data").string(), secondRoot.string()})
                  .wait(),
              0);
    auto secondEnvironment = company.environment();
    secondEnvironment["VARNOLT_DATA_DIRECTORY"] = secondRoot.string();
    McpProcess second(secondEnvironment);
    for (McpProcess* server : {&first, &second}) {
        const auto saved = company.call(*server, "create_voucher_draft", officeDraft);
        ASSERT_FALSE(saved.empty());
        EXPECT_THAT(saved.front(), HasSubstr("har fler än ett namn (en hård länk"));
        EXPECT_THAT(company.listed(*server, company.id),
                    HasSubstr("several_names: Företagets databasfil varnolt.sqlite har fler än "
                              "ett namn"));
    }
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(second.finish(), 0);

    std::filesystem::remove_all(secondRoot);
    McpProcess again(company.environment());
    const auto saved = company.call(again, "create_voucher_draft", officeDraft);
    ASSERT_FALSE(saved.empty());
    EXPECT_THAT(saved.front(), Not(HasSubstr("fler än ett namn")));
    EXPECT_EQ(again.finish(), 0);
    EXPECT_EQ(company.drafts(), 1u);
}

// A backup put in the file's place while a server has the company open: renamed onto the file,
// or put there after the file and its log and shared memory were moved away. The running server
// writes nothing more into either file and says why; a server started on the file put back
// works on it, and the first one's end leaves that server's log alone.
TEST(OtherProgramTest, ABackupPutInPlaceStopsTheRunningServer)
{
    for (const bool movedAside : {false, true}) {
        SCOPED_TRACE(movedAside ? "the three files moved aside" : "renamed onto the file");
        OtherProgram company;
        McpProcess running(company.environment());
        EXPECT_EQ(company.bank(running), "-1000.00");
        const std::filesystem::path backup = company.dir / "kopia.sqlite";
        ASSERT_EQ(company.other("VACUUM INTO '" + backup.string() + "'"), 0);
        if (movedAside) {
            const std::filesystem::path aside = company.dir / "undan";
            std::filesystem::create_directories(aside);
            for (const char* suffix : {"", "-wal", "-shm"})
                std::filesystem::rename(company.file().string() + suffix,
                                        aside / (std::string("varnolt.sqlite") + suffix));
        }
        std::filesystem::rename(backup, company.file());

        const std::string replaced = "är inte längre den fil som Varnolt öppnade";
        const auto refused = company.call(running, "create_voucher_draft", officeDraft);
        ASSERT_FALSE(refused.empty());
        EXPECT_THAT(refused.front(), HasSubstr(replaced));
        EXPECT_THAT(company.call(running, "get_account_balances").front(), HasSubstr(replaced));

        std::optional<McpProcess> next;
        if (movedAside) {
            // Beside the running server, which keeps the moved files open.
            next.emplace(company.environment());
            EXPECT_EQ(company.bank(*next), "-1000.00");
        }
        EXPECT_EQ(running.finish(), 0);
        if (!next) {
            next.emplace(company.environment());
            EXPECT_EQ(company.bank(*next), "-1000.00");
        }
        const auto saved = company.call(*next, "create_voucher_draft", officeDraft);
        ASSERT_FALSE(saved.empty());
        EXPECT_THAT(saved.front(), Not(HasSubstr(replaced)));
        EXPECT_EQ(next->finish(), 0);
        EXPECT_EQ(company.drafts(), 1u);
    }
}

// A backup copied over the file in place while two servers have the company open (the same
// file, its bytes written anew): neither writes anything more into it, not even its log's pages
// as it ends, and each says why.
TEST(OtherProgramTest, ABackupCopiedOverTheOpenFileStopsTheRunningServers)
{
    OtherProgram company;
    McpProcess first(company.environment());
    McpProcess second(company.environment());
    for (McpProcess* server : {&first, &second}) {
        EXPECT_EQ(company.bank(*server), "-1000.00");
        const auto saved = company.call(*server, "create_voucher_draft", officeDraft);
        ASSERT_FALSE(saved.empty());
        ASSERT_THAT(saved.front(), HasSubstr("Utkastet"));
    }

    const std::filesystem::path backup = company.dir / "kopia.sqlite";
    ASSERT_EQ(company.other("VACUUM INTO '" + backup.string() + "'"), 0);
    std::filesystem::copy_file(
        backup, company.file(), std::filesystem::copy_options::overwrite_existing);

    // Told as written over by the server's look, or as damaged by the listing that judges the
    // backup with the log beside it: either way refused.
    const auto refusedAs = AnyOf(HasSubstr("skrivits över av ett annat program"),
                                 HasSubstr("Företagets databas är skadad"));
    for (McpProcess* server : {&first, &second}) {
        const auto refused = company.call(*server, "create_voucher_draft", officeDraft);
        ASSERT_FALSE(refused.empty());
        EXPECT_THAT(refused.front(), refusedAs);
        EXPECT_THAT(company.call(*server, "get_account_balances").front(), refusedAs);
    }
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(second.finish(), 0);
    EXPECT_TRUE(testing::readFile(company.file()) == testing::readFile(backup));
}

// Another company's file copied into a company's folder is listed as what it is, naming both
// companies, and refused there; the company it came from opens as before.
TEST(OtherProgramTest, AnotherCompanysFileCopiedIntoAFolderIsNamed)
{
    OtherProgram company;
    const std::string other = company.library.create();
    {
        Company second = testing::exampleCompany();
        second.name = "Andra Bolaget AB";
        const AppDatabase database = company.library.open(other);
        database.setUp(second, FiscalYear::calendarYear(2025));
    }
    ASSERT_EQ(company.library.entries().size(), 2u);
    std::filesystem::copy_file(company.file(),
                               company.library.folder(other) / AppDatabase::databaseFilename,
                               std::filesystem::copy_options::overwrite_existing);

    McpProcess server(company.environment());
    const std::string listed = company.listed(server, other);
    EXPECT_THAT(listed,
                HasSubstr("other_company: Filen varnolt.sqlite i företagsmappen ”"
                          + company.library.folder(other).string()
                          + "” innehåller bokföringen för ”Exempel AB” (556677-8899), men "
                            "mappen hör till ”Andra Bolaget AB” (556677-8899)."));
    EXPECT_EQ(company.listed(server, company.id), "Exempel AB");
    const auto refused = company.callOn(server, other, "get_account_balances");
    ASSERT_FALSE(refused.empty());
    EXPECT_THAT(refused.front(), HasSubstr("innehåller bokföringen för ”Exempel AB”"));
    EXPECT_EQ(company.bank(server), "-1000.00");
    EXPECT_EQ(server.finish(), 0);
}

// What Varnolt programs and another program do to one company file, in generated order. After
// every step a server started anew answers 1930 from the posted lines or refuses, and refuses no
// file SQLite's check finds sound; no server stores a draft in a file that fails the check; a
// server kept running answers from the lines or refuses.
TEST(OtherProgramTest, KeptFindingsFollowTheFileWhateverIsDoneToIt)
{
    enum Step {
        ownWrite,
        close,
        kill,
        gateWrite,
        schemaEdit,
        pageOverwritten,
        backupOver,
        backupOverWithoutLog,
        touch,
        steps
    };

    static constexpr const char* names[] = {"own write",
                                            "close",
                                            "kill",
                                            "write through a gate of its own",
                                            "writable_schema edit",
                                            "page overwritten",
                                            "backup copied over",
                                            "backup copied over, log removed",
                                            "touch"};
    const std::string moveTheSums = "INSERT INTO ledgerSumWrite VALUES (1); "
                                    "UPDATE ledgerDaySum SET amount = amount + 100000 "
                                    "WHERE account = 1930; DELETE FROM ledgerSumWrite;";
    const std::string redefineAnIndex =
        "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, ')', ', rowid)') "
        "WHERE name = (SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
        "ORDER BY name LIMIT 1); PRAGMA writable_schema = OFF;";
    const std::string lines = "-1000.00";
    const auto refusal = ::testing::StartsWith("(");
    for (const unsigned seed : {11u, 23u, 37u}) {
        std::mt19937 random(seed);
        OtherProgram company;
        const std::filesystem::path backup = company.dir / "kopia.sqlite";
        ASSERT_EQ(company.other("VACUUM INTO '" + backup.string() + "'"), 0);
        std::optional<McpProcess> running;
        const auto start = [&] {
            if (!running)
                running.emplace(company.environment());
        };
        std::string done;
        for (int n = 0; n < 5; ++n) {
            const auto step = static_cast<Step>(random() % steps);
            done += std::string(n == 0 ? "" : ", ") + names[step];
            SCOPED_TRACE("seed " + std::to_string(seed) + ": " + done);
            const std::string file = company.file().string();
            switch (step) {
            case ownWrite:
                start();
                (void)company.call(*running, "create_voucher_draft", officeDraft);
                break;
            case close:
                if (running) {
                    EXPECT_EQ(running->finish(), 0);
                    running.reset();
                }
                break;
            case kill:
                start();
                (void)company.call(*running, "create_voucher_draft", officeDraft);
                running->kill();
                running.reset();
                break;
            case gateWrite:
                (void)company.other(moveTheSums, true);
                break;
            case schemaEdit:
                (void)company.other(redefineAnIndex);
                break;
            case pageOverwritten: {
                const auto pages = std::filesystem::file_size(file) / 4096;
                std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
                bytes.seekp(static_cast<std::streamoff>((pages / 2) * 4096 + 1024));
                const std::string zeros(2048, '\0');
                bytes.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
                break;
            }
            case backupOverWithoutLog:
                std::filesystem::remove(file + "-wal");
                std::filesystem::remove(file + "-shm");
                [[fallthrough]];
            case backupOver:
                std::filesystem::copy_file(
                    backup, file, std::filesystem::copy_options::overwrite_existing);
                break;
            case touch:
                std::filesystem::last_write_time(file,
                                                 std::filesystem::file_time_type::clock::now());
                break;
            case steps:
                break;
            }

            McpProcess fresh(company.environment());
            std::string figure = company.bank(fresh);
            // A log of the file that was there before is moved aside, and that told, once.
            if (figure != lines)
                figure = company.bank(fresh);
            const bool sound = company.integrity() == 0;
            if (sound) {
                EXPECT_EQ(figure, lines);
            } else {
                EXPECT_THAT(figure, AnyOf(::testing::Eq(lines), refusal));
            }
            if (running) {
                EXPECT_THAT(company.bank(*running), AnyOf(::testing::Eq(lines), refusal));
            }
            for (McpProcess* server : {&fresh, running ? &*running : nullptr}) {
                if (server == nullptr)
                    continue;
                const auto saved = company.call(*server, "create_voucher_draft", officeDraft);
                if (saved.empty())
                    continue;
                if (!sound) {
                    EXPECT_THAT(saved.front(), Not(HasSubstr("Utkastet")));
                } else if (server == &fresh) {
                    EXPECT_THAT(saved.front(), HasSubstr("Utkastet"));
                }
            }
            EXPECT_EQ(fresh.finish(), 0);
        }
        if (running) {
            EXPECT_EQ(running->finish(), 0);
        }
    }
}

} // namespace
} // namespace varnolt

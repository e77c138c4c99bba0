// varnolt-mcp on one company while another program (plain SQLite, as the sqlite3 command line)
// changes the file beside it: nothing of the other program's acts inside Varnolt's writes, no
// figure comes from kept sums it changed, and what it did is named.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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
    // The data root the servers use: the library's, or a copy of it.
    std::filesystem::path root = dir / "data";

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
        return root / "Företag" / id / AppDatabase::databaseFilename;
    }

    std::map<std::string, std::string> environment() const
    {
        auto environment = serverEnvironment(dir.path());
        environment["VARNOLT_DATA_DIRECTORY"] = root.string();
        return environment;
    }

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

    // The company a plain reader finds in the file with whatever log lies beside it.
    std::string companyAsPlainlyRead() const
    {
        const std::filesystem::path out = dir / "företaget.txt";
        const std::string command = std::string(VARNOLT_OTHER_PROGRAM) + " --company '"
                                    + file().string() + "' > '" + out.string() + "'";
        if (std::system(command.c_str()) != 0)
            return "(unread)";
        std::string name = testing::readFile(out);
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        return name;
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
        // What follows the answer are the notices of the books checks, to any call; those
        // saying a check still runs are not what it found.
        for (std::size_t i = 1; i < texts.size(); ++i)
            if (texts[i].find(": siffrorna kontrolleras just nu.") == std::string::npos)
                m_notices.push_back(texts[i]);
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

// The texts of the drafts a server lists, read through that server.
std::set<std::string> draftTexts(OtherProgram& company, McpProcess& server)
{
    std::set<std::string> texts;
    const auto answer = company.call(server, "list_vouchers", R"({"status":"draft","limit":200})");
    if (answer.empty() || !answer.front().starts_with("{"))
        return texts;
    const JSONValue listed = JSONValue::parse(answer.front());
    if (const JSONValue* vouchers = listed["vouchers"]; vouchers && vouchers->array())
        for (const JSONValue& voucher : *vouchers->array())
            if (voucher["text"] && voucher["text"]->string())
                texts.insert(*voucher["text"]->string());
    return texts;
}

// What Varnolt programs, other programs and a user's file commands do to one company file, in
// generated order. After every step a server started anew finds every write a Varnolt program
// acknowledged (since the last backup put back by hand), answers 1930 from the posted lines and
// refuses no file SQLite's check finds sound; no file fails that check unless the step damaged
// it; no log of another database or company lies beside the file as its own; no server stores a
// draft in a file that fails the check; a server kept running answers from the lines or refuses.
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
        copiedRootWhileRunning,
        copiedRootAfterKill,
        killThroughTheClose,
        fullDiskAtTheClose,
        anotherDatabasesLog,
        anotherCompanysLog,
        foreignWriteTimePutBack,
        steps
    };

    static constexpr const char* names[] = {"own write",
                                            "close",
                                            "kill",
                                            "write through a gate of its own",
                                            "writable_schema edit",
                                            "page overwritten",
                                            "backup copied over",
                                            "log removed, backup copied over a running server",
                                            "touch",
                                            "data root copied while a server runs",
                                            "data root copied after a kill",
                                            "kill while the server closes",
                                            "full disk while a program closes",
                                            "another database's log beside the file",
                                            "another company's log beside the file",
                                            "another program's write, its time put back"};
    const std::string moveTheSums = "INSERT INTO ledgerSumWrite VALUES (1); "
                                    "UPDATE ledgerDaySum SET amount = amount + 100000 "
                                    "WHERE account = 1930; DELETE FROM ledgerSumWrite;";
    const std::string redefineAnIndex =
        "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, ')', ', rowid)') "
        "WHERE name = (SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
        "ORDER BY name LIMIT 1); PRAGMA writable_schema = OFF;";
    const std::string lines = "-1000.00";
    const auto refusal = ::testing::StartsWith("(");
    for (const unsigned seed : {11u, 23u}) {
        std::mt19937 random(seed);
        OtherProgram company;
        const std::filesystem::path backup = company.dir / "kopia.sqlite";
        ASSERT_EQ(company.other("VACUUM INTO '" + backup.string() + "'"), 0);
        // Logs that are not the company file's own: another program's database's, and another
        // company's books whole (as a VACUUM writes them).
        const std::filesystem::path scratch = company.dir / "andra";
        std::filesystem::create_directories(scratch);
        const auto leftLog = [&](const std::filesystem::path& file, const std::string& sql) {
            EXPECT_EQ(
                testing::ChildProcess(VARNOLT_OTHER_PROGRAM, {"--leave-log", file.string(), sql})
                    .wait(),
                0);
            return testing::readFile(file.string() + "-wal");
        };
        const std::string anotherDatabase =
            leftLog(scratch / "anteckningar.sqlite",
                    "CREATE TABLE notes (x); INSERT INTO notes VALUES ('anteckning');");
        std::filesystem::copy_file(backup, scratch / "annat.sqlite");
        const std::string anotherCompany =
            leftLog(scratch / "annat.sqlite",
                    "UPDATE company SET id = randomblob(16), name = 'Annat AB'; VACUUM;");

        // Every step kind, in an order of the seed's.
        std::vector<Step> order;
        for (int step = 0; step < steps; ++step)
            order.push_back(static_cast<Step>(step));
        std::shuffle(order.begin(), order.end(), random);

        std::optional<McpProcess> running;
        const auto start = [&] {
            if (!running)
                running.emplace(company.environment());
        };
        // The drafts Varnolt programs acknowledged, by their text.
        std::set<std::string> acknowledged;
        int made = 0;
        const auto draft = [&](McpProcess& server) {
            const std::string text = "Kontorsmaterial " + std::to_string(++made);
            const auto saved = company.call(
                server,
                "create_voucher_draft",
                R"({"date":"2025-03-01","counterparty":"Kontorsbutiken","text":")" + text
                    + R"(","lines":[{"account":6110,"amount":"100"},{"account":1930,"amount":"-100"}]})");
            if (!saved.empty() && saved.front().find("Utkastet") != std::string::npos)
                acknowledged.insert(text);
        };
        const auto copyRoot = [&] {
            const std::filesystem::path copy = company.dir / ("kopierad-" + std::to_string(++made));
            ASSERT_EQ(testing::ChildProcess("/bin/cp", {"-a", company.root.string(), copy.string()})
                          .wait(),
                      0);
            company.root = copy;
        };
        // Whether a step damaged the file on purpose: then only refusals are asked for.
        bool damagedByHand = false;
        std::string done;
        for (const Step step : order) {
            done += std::string(done.empty() ? "" : ", ") + names[step];
            SCOPED_TRACE("seed " + std::to_string(seed) + ": " + done);
            const std::string file = company.file().string();
            std::optional<std::string> foreignLog;
            switch (step) {
            case ownWrite:
                start();
                draft(*running);
                break;
            case close:
                if (running) {
                    EXPECT_EQ(running->finish(), 0);
                    running.reset();
                }
                break;
            case kill:
                start();
                draft(*running);
                running->kill();
                running.reset();
                break;
            case gateWrite:
                (void)company.other(moveTheSums, true);
                break;
            case schemaEdit:
                (void)company.other(redefineAnIndex);
                damagedByHand = damagedByHand || company.integrity() != 0;
                break;
            case pageOverwritten: {
                const auto pages = std::filesystem::file_size(file) / 4096;
                std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
                bytes.seekp(static_cast<std::streamoff>((pages / 2) * 4096 + 1024));
                const std::string zeros(2048, '\0');
                bytes.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
                bytes.close();
                damagedByHand = damagedByHand || company.integrity() != 0;
                break;
            }
            case backupOverWithoutLog:
                // Under a running server, as a user who puts a backup back does.
                start();
                draft(*running);
                std::filesystem::remove(file + "-wal");
                std::filesystem::remove(file + "-shm");
                [[fallthrough]];
            case backupOver:
                std::filesystem::copy_file(
                    backup, file, std::filesystem::copy_options::overwrite_existing);
                // What was written since the backup is undone by hand.
                acknowledged.clear();
                if (running) {
                    // The running server writes nothing into the file put back under it, and ends
                    // (as the user is told to make it) without folding its log into it.
                    draft(*running);
                    EXPECT_TRUE(acknowledged.empty()) << "written into a file put back under it";
                    acknowledged.clear();
                    EXPECT_EQ(running->finish(), 0);
                    running.reset();
                }
                damagedByHand = company.integrity() != 0;
                break;
            case touch:
                std::filesystem::last_write_time(file,
                                                 std::filesystem::file_time_type::clock::now());
                break;
            case copiedRootWhileRunning:
                start();
                draft(*running);
                copyRoot();
                // The copy is what the user goes on with.
                EXPECT_EQ(running->finish(), 0);
                running.reset();
                break;
            case copiedRootAfterKill:
                start();
                draft(*running);
                running->kill();
                running.reset();
                copyRoot();
                break;
            case killThroughTheClose: {
                McpProcess ending(company.environment());
                draft(ending);
                ending.closeInput();
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::uniform_int_distribution(0, 40)(random)));
                ::kill(ending.pid(), SIGKILL);
                (void)ending.finish();
                break;
            }
            case fullDiskAtTheClose: {
                if (running) {
                    EXPECT_EQ(running->finish(), 0);
                    running.reset();
                }
                const std::filesystem::path noted = company.dir / "sparade.txt";
                std::filesystem::remove(noted);
                const std::string text = "Papper " + std::to_string(++made);
                const std::string room =
                    std::to_string(std::uniform_int_distribution(0, 8)(random) * 4096);
                (void)testing::ChildProcess(
                    VARNOLT_FULL_DISK_CLOSE,
                    {file.substr(0, file.size() - std::string("/varnolt.sqlite").size()),
                     text,
                     "6",
                     room,
                     noted.string()})
                    .wait();
                std::istringstream saved(testing::readFile(noted));
                for (std::string line; std::getline(saved, line);)
                    acknowledged.insert(line);
                break;
            }
            case anotherDatabasesLog:
            case anotherCompanysLog:
                // Put beside the file while no program has it open (a sync tool, a restore).
                if (running) {
                    EXPECT_EQ(running->finish(), 0);
                    running.reset();
                }
                foreignLog = step == anotherDatabasesLog ? anotherDatabase : anotherCompany;
                std::filesystem::remove(file + "-shm");
                testing::writeFile(file + "-wal", *foreignLog);
                break;
            case foreignWriteTimePutBack: {
                if (running) {
                    EXPECT_EQ(running->finish(), 0);
                    running.reset();
                }
                const auto before = std::filesystem::last_write_time(file);
                (void)company.other(moveTheSums, true);
                std::filesystem::last_write_time(file, before);
                break;
            }
            case steps:
                break;
            }

            McpProcess fresh(company.environment());
            std::string figure = company.bank(fresh);
            const bool sound = company.integrity() == 0;
            if (sound) {
                EXPECT_EQ(figure, lines);
                // Every acknowledged write is there, by whichever way the file came.
                const std::set<std::string> found = draftTexts(company, fresh);
                for (const std::string& text : acknowledged)
                    EXPECT_TRUE(found.contains(text)) << text << " is gone";
                damagedByHand = false;
            } else {
                EXPECT_TRUE(damagedByHand) << "the file fails SQLite's check";
                EXPECT_THAT(figure, AnyOf(::testing::Eq(lines), refusal));
            }
            // No log of another database or company lies where SQLite would fold it in.
            if (foreignLog) {
                const std::string wal = file + "-wal";
                EXPECT_FALSE(std::filesystem::exists(wal) && testing::readFile(wal) == *foreignLog);
                // A file damaged by hand reads as nothing at all.
                EXPECT_EQ(company.companyAsPlainlyRead(), sound ? "Exempel AB" : "(unread)");
            }
            if (running) {
                EXPECT_THAT(company.bank(*running), AnyOf(::testing::Eq(lines), refusal));
            }
            for (McpProcess* server : {&fresh, running ? &*running : nullptr}) {
                if (server == nullptr)
                    continue;
                const std::size_t before = acknowledged.size();
                draft(*server);
                if (!sound) {
                    EXPECT_EQ(acknowledged.size(), before) << "stored in a file failing the check";
                } else if (server == &fresh) {
                    EXPECT_EQ(acknowledged.size(), before + 1) << "a sound file refused";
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

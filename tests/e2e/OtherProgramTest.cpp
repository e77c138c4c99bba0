// varnolt-mcp on one company while another program (plain SQLite, as the sqlite3 command line)
// changes the file beside it: nothing of the other program's acts inside Varnolt's writes, no
// figure comes from kept sums it changed, and what it did is named.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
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

using ::testing::HasSubstr;
using ::testing::Not;
using varnolt::testing::McpProcess;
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

    std::map<std::string, std::string> environment() const
    {
        return {
            {"HOME", (dir / "home").string()},
            {"XDG_DATA_HOME", (dir / "home/data").string()},
            {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
            {"VARNOLT_DATA_DIRECTORY", (dir / "data").string()},
        };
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

    // Every text of a tool's answer, the answer's own first.
    std::vector<std::string>
    call(McpProcess& server, const std::string& tool, const std::string& arguments = "{}")
    {
        std::string args = R"({"company_id":")" + id + "\"";
        if (arguments != "{}")
            args += "," + arguments.substr(1, arguments.size() - 2);
        server.write(R"({"jsonrpc":"2.0","id":)" + std::to_string(++m_calls)
                     + R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)"
                     + args + "}}}\n");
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

        const auto saved = company.call(
            server,
            "create_voucher_draft",
            R"({"date":"2025-03-01","counterparty":"Kontorsbutiken","text":"Kontorsmaterial",)"
            R"("lines":[{"account":6110,"amount":"100"},)"
            R"({"account":1930,"amount":"-100"}]})");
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
    const auto saved = company.call(
        server,
        "create_voucher_draft",
        R"({"date":"2025-03-01","counterparty":"Kontorsbutiken","text":"Kontorsmaterial",)"
        R"("lines":[{"account":6110,"amount":"100"},)"
        R"({"account":1930,"amount":"-100"}]})");
    ASSERT_FALSE(saved.empty());
    EXPECT_THAT(saved.front(), Not(HasSubstr("Behandlingshistoriken kan inte ändras")));
    EXPECT_THAT(company.nextNotice(server, "-1000.00"),
                HasSubstr("Ett annat program har lagt rader på radnummer (rowid) 0 eller lägre, "
                          "där Varnolt aldrig lägger några: auditEvent (1 rad)."));
    EXPECT_EQ(server.finish(), 0);
    // Nor any write of another Varnolt program that adds a history row.
    EXPECT_NO_THROW(company.library.open(company.id).logAIAccess("Läste saldon", std::nullopt));
}

} // namespace
} // namespace varnolt

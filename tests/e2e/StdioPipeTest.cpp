// varnolt-mcp as a desktop AI client runs it: a child process spoken to through real pipes.
#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "McpProcess.h"
#include "database/CompanyLibrary.h"
#include "database/internal/sqlite/Connection.h"
#include "mcp/JSONValue.h"
#include "mcp/VarnoltTools.h"
#include "platform/AppInfo.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"
#include <fcntl.h>
#include <unistd.h>

namespace varnolt {
namespace {

using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::Not;
using varnolt::testing::McpProcess;
using varnolt::testing::serverEnvironment;
using varnolt::testing::TempDir;

const std::string accessOff =
    "AI-program på datorn är avstängda i Varnolt. Slå på dem under Inställningar → Anslutningar.";

class StdioPipeTest : public ::testing::Test
{
protected:
    TempDir dir;

    std::map<std::string, std::string> environment() const { return serverEnvironment(dir.path()); }

    // Sends one line and reads the one answer line.
    static JSONValue ask(McpProcess& process, std::string_view line)
    {
        process.write(std::string(line) + "\n");
        std::optional<std::string> answer = process.readLine();
        EXPECT_TRUE(answer) << "no answer to " << line;
        return answer ? JSONValue::parse(*answer) : JSONValue();
    }

    static std::string toolText(const JSONValue& answer)
    {
        const JSONValue* result = answer["result"];
        if (result == nullptr || (*result)["content"] == nullptr)
            return "(no result) " + answer.encoded();
        return *(*(*(*result)["content"]->array())[0]["text"]).string();
    }
};

TEST_F(StdioPipeTest, EmptyInputWritesNothingAndExitsZero)
{
    McpProcess process(environment());
    EXPECT_EQ(process.finish(), 0);
    EXPECT_EQ(process.remainingOutput(), "");
    EXPECT_EQ(process.errorOutput(), "");
}

TEST_F(StdioPipeTest, AnswersEachRequestAsItArrivesThroughTheSession)
{
    McpProcess process(environment());

    JSONValue initialized = ask(process,
                                R"({"jsonrpc":"2.0","id":1,"method":"initialize",)"
                                R"("params":{"protocolVersion":"2025-06-18","capabilities":{},)"
                                R"("clientInfo":{"name":"test","version":"1"}}})");
    const JSONValue& result = *initialized["result"];
    EXPECT_EQ(*result["protocolVersion"], JSONValue("2025-06-18"));
    EXPECT_EQ(*result["serverInfo"],
              JSONValue(JSONValue::Object{{"name", "varnolt"}, {"version", AppInfo::version()}}));
    EXPECT_EQ(*result["instructions"], JSONValue(VarnoltTools::instructions()));

    // A notification gets no line; the next request is answered as usual.
    process.write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                  "\n");
    process.write("\n  \t \n");
    EXPECT_EQ(ask(process, R"({"jsonrpc":"2.0","id":"p","method":"ping"})").encoded(),
              R"({"id":"p","jsonrpc":"2.0","result":{}})");

    JSONValue listed = ask(process, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    std::vector<std::string> names;
    for (const JSONValue& tool : *(*listed["result"])["tools"]->array())
        names.push_back(*tool["name"]->string());
    EXPECT_EQ(names,
              (std::vector<std::string>{"list_companies",
                                        "get_company",
                                        "list_accounts",
                                        "list_templates",
                                        "list_vouchers",
                                        "get_account_balances",
                                        "list_inbox",
                                        "read_attachment",
                                        "create_voucher_draft",
                                        "delete_voucher_draft",
                                        "find_files",
                                        "add_attachment"}));

    // The data root does not exist, so AI access is off: every tool refuses.
    for (const char* tool :
         {"list_companies", "get_company", "find_files", "create_voucher_draft"}) {
        SCOPED_TRACE(tool);
        JSONValue answer = ask(process,
                               std::string(R"({"jsonrpc":"2.0","id":3,"method":"tools/call",)")
                                   + R"("params":{"name":")" + tool + R"(","arguments":{}}})");
        EXPECT_EQ(toolText(answer), accessOff);
        EXPECT_EQ(*(*answer["result"])["isError"], JSONValue(true));
    }

    EXPECT_EQ(ask(process, "{oops").encoded(),
              R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(ask(process, std::string(5000, '[') + std::string(5000, ']')).encoded(),
              R"({"error":{"code":-32600,"message":"Meddelandet är för djupt nästlat."},)"
              R"("id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(
        ask(process, R"([{"id":1,"method":"ping"},{"method":"x"},{"id":2,"method":"nope"}])")
            .encoded(),
        R"([{"id":1,"jsonrpc":"2.0","result":{}},)"
        R"({"error":{"code":-32601,"message":"Method not found: nope"},"id":2,"jsonrpc":"2.0"}])");

    // Requests written together, the last one right before the end of input, are all answered.
    process.write(R"({"id":10,"method":"ping"})"
                  "\n"
                  R"({"id":11,"method":"ping"})");
    EXPECT_EQ(process.finish(), 0);
    EXPECT_EQ(process.remainingOutput(),
              R"({"id":10,"jsonrpc":"2.0","result":{}})"
              "\n"
              R"({"id":11,"jsonrpc":"2.0","result":{}})"
              "\n");
    EXPECT_EQ(process.errorOutput(), "");
    // Nothing was created in the data root by serving.
    EXPECT_FALSE(std::filesystem::exists(dir / "data"));
}

TEST_F(StdioPipeTest, AnEmptyDataDirectoryVariableMeansTheDefaultDataRoot)
{
    // Only the default root has AI access switched on, so the tool gets past that check.
    CompanyLibrary(dir / "home/data/Varnolt").setAllowsAIAccess(true);
    std::map<std::string, std::string> variables = environment();
    variables["VARNOLT_DATA_DIRECTORY"] = "";

    McpProcess process(variables);
    JSONValue answer =
        ask(process, R"({"id":1,"method":"tools/call","params":{"name":"get_company"}})");
    EXPECT_EQ(toolText(answer), "Det finns inget företag i Varnolt än.");
    EXPECT_EQ(process.finish(), 0);
}

TEST_F(StdioPipeTest, ToolCallsReachACompanySetUpInTheDataRoot)
{
    CompanyLibrary library(dir / "data");
    std::string id = library.create();
    Company company = testing::exampleCompany();
    library.open(id).setUp(company, FiscalYear::calendarYear(2025));
    library.setAllowsAIAccess(true);

    McpProcess process(environment());
    auto call = [&](std::string_view arguments) {
        return toolText(ask(process,
                            std::string(R"({"id":1,"method":"tools/call","params":)")
                                + R"({"name":"get_company","arguments":)" + std::string(arguments)
                                + "}}"));
    };
    auto named = [](const std::string& id) {
        return R"({"company_id":")" + id + R"("})";
    };
    std::string other = Uuid::random().text();
    EXPECT_EQ(call(named(other)), "Hittade inget företag med id " + other + ". Se list_companies.");
    // Past every check of the call context: the company was found and its database opened.
    for (const std::string& arguments : {std::string("{}"), named(id)}) {
        SCOPED_TRACE(arguments);
        std::string text = call(arguments);
        EXPECT_THAT(text, Not(AnyOf(HasSubstr("företag"), HasSubstr("Företaget"), Eq(accessOff))));
    }

    library.setAllowsAIAccess(false);
    EXPECT_EQ(call("{}"), accessOff);
    EXPECT_EQ(process.finish(), 0);
    EXPECT_EQ(process.errorOutput(), "");
}

TEST_F(StdioPipeTest, AStandardInputThatCannotBeReadEndsWithAnErrorLineAndAFailingStatus)
{
    int directory = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    McpProcess process(environment(), directory);
    ::close(directory);
    EXPECT_EQ(process.finish(), 1);
    EXPECT_EQ(process.remainingOutput(), "");
    EXPECT_EQ(process.errorOutput(), "varnolt-mcp: Is a directory\n");
}

// A client that quits closes its end of the program's output, here before an answer is written:
// the program ends as at the end of its input, not by the signal a write into a closed pipe
// raises.
TEST_F(StdioPipeTest, AClientGoneMidAnswerEndsTheProgramAsTheEndOfItsInputDoes)
{
    McpProcess process(environment());
    process.closeOutput();
    process.write(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
                  "\n");
    EXPECT_EQ(process.finish(), 0);
    EXPECT_EQ(process.errorOutput(), "");
}

// The client closes the program's input while the check of the books that the first call started
// still runs: here its rebuild of kept sums that disagree waits behind another program's write,
// which it would do up to its busy timeout. The program ends long before that, and the check,
// cut off, leaves the books as they were for the next one.
TEST_F(StdioPipeTest, ClosedInputEndsTheProgramWhileTheBooksCheckStillRuns)
{
    CompanyLibrary library(dir / "data");
    const std::string id = library.create();
    const FiscalYear year = FiscalYear::calendarYear(2025);
    {
        AppDatabase database = library.open(id);
        database.setUp(testing::exampleCompany(), year);
        database.post(testing::voucherDraft(
            year.id, year.start, testing::rent, "Hyra", "Fastighetsbolaget", systemClock().now()));
    }
    library.setAllowsAIAccess(true);
    const std::filesystem::path file = library.folder(id) / AppDatabase::databaseFilename;
    // Another program changed a kept sum: the check will want to rebuild them.
    sqlite::Connection::open(file).execute("INSERT INTO ledgerSumWrite VALUES (1);"
                                           "UPDATE ledgerDaySum SET amount = amount + 100000;"
                                           "DELETE FROM ledgerSumWrite");

    // How long a write waits for another program's lock on a company file.
    constexpr auto busyTimeout = std::chrono::seconds(10);
    std::chrono::steady_clock::duration ended{};
    {
        testing::HeldWrite other(file);
        McpProcess process(environment());
        const JSONValue answer =
            ask(process, R"({"id":1,"method":"tools/call","params":{"name":"get_company"}})");
        EXPECT_THAT(toolText(answer), HasSubstr(testing::exampleCompany().name));
        const auto closed = std::chrono::steady_clock::now();
        EXPECT_EQ(process.finish(), 0);
        ended = std::chrono::steady_clock::now() - closed;
    }
    EXPECT_LT(ended, busyTimeout);

    // Nothing was half done: the next check finds the same and rebuilds them.
    const BooksCheck check = library.open(id).checkBooks();
    EXPECT_TRUE(check.rebuiltSums);
    EXPECT_GT(check.disagreeingSums, 0u);
}

} // namespace
} // namespace varnolt

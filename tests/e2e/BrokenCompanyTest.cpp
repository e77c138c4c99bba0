// varnolt-mcp on a data root where some company folders hold files the books cannot use: those
// companies are listed as damaged with what is wrong, a call naming one says so instead of
// opening it, and their folders stay exactly as they were.
#include <functional>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "McpProcess.h"
#include "database/CompanyLibrary.h"
#include "database/internal/sqlite/Connection.h"
#include "mcp/JSONValue.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using varnolt::testing::McpProcess;
using varnolt::testing::serverEnvironment;
using varnolt::testing::TempDir;

// Every file under `folder` with its bytes.
std::map<std::string, std::string> filesUnder(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    // Keys are paths relative to the folder, so under the companies' folder each begins with a
    // company id, which the test filters on. A directory is recorded as "/", so one that is added
    // shows up even when it is empty.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[fs::relative(entry.path(), folder).string()] =
            entry.is_directory() ? "/" : testing::readFile(entry.path());
    return files;
}

TEST(BrokenCompanyTest, TheServerListsBrokenCompaniesAsDamagedAndTouchesNoneOfThem)
{
    TempDir dir;
    const CompanyLibrary library(dir / "data");
    const std::string good = library.create();
    library.open(good).setUp(testing::exampleCompany(), FiscalYear::calendarYear(2025));
    library.setAllowsAIAccess(true);

    // Three kinds of unusable file: 8192 bytes with no SQLite header, an empty file beside a
    // document, and 15 bytes of header text, one short of SQLite's 16-byte header string, with a
    // log that is not one. The ids share a prefix that the comparisons at the end use to pick out
    // these folders.
    const std::map<std::string, std::map<std::string, std::string>> broken{
        {"0F7E2C1A-0000-4000-8000-000000000001", {{"varnolt.sqlite", std::string(8192, 'x')}}},
        {"0F7E2C1A-0000-4000-8000-000000000002",
         {{"varnolt.sqlite", ""}, {"Underlag/kvitto.pdf", "%PDF-1.4"}}},
        {"0F7E2C1A-0000-4000-8000-000000000003",
         {{"varnolt.sqlite", "SQLite format 3"}, {"varnolt.sqlite-wal", "logg"}}},
    };
    for (const auto& [id, files] : broken)
        for (const auto& [name, bytes] : files)
            testing::writeFile(library.folder(id) / name, bytes);
    // Makes a broken company the active one, so the call without an id further down has a target
    // that cannot open.
    library.setActiveId("0F7E2C1A-0000-4000-8000-000000000001");
    // Taken before the server starts, so whatever it does to the folders shows up as a difference.
    const auto before = filesUnder(dir / "data" / "Företag");

    McpProcess process(serverEnvironment(dir.path()));
    // Sends one request as a line and waits for its answer line, so the calls can all use id 1
    // without their answers being mixed up. A missing answer fails the expectation and becomes an
    // empty string.
    auto call = [&](std::string_view tool, const std::string& arguments) {
        process.write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")"
                      + std::string(tool) + R"(","arguments":)" + arguments + "}}\n");
        const auto answer = process.readLine();
        EXPECT_TRUE(answer.has_value());
        return answer.value_or("");
    };

    const std::string listed = call("list_companies", "{}");
    EXPECT_NE(listed.find(good), std::string::npos) << listed;
    // The tool's JSON travels as a string inside the JSON-RPC answer, so its quotes arrive escaped
    // and the search text contains the backslashes.
    EXPECT_NE(listed.find(R"(\"state\":\"damaged\")"), std::string::npos) << listed;
    // The company open in the app is broken: a call without an id is refused, never answered by
    // the company that opens.
    EXPECT_EQ(call("get_company", "{}").find(testing::exampleCompany().name), std::string::npos);
    EXPECT_NE(call("get_company", R"({"company_id":")" + good + R"("})")
                  .find(testing::exampleCompany().name),
              std::string::npos);
    for (const auto& [id, files] : broken) {
        SCOPED_TRACE(id);
        // Listed as damaged, with what is wrong; a call naming it says so instead of opening it.
        EXPECT_NE(listed.find(R"(\"id\":\")" + id + R"(\",)"), std::string::npos) << listed;
        const std::string refused = call("get_company", R"({"company_id":")" + id + R"("})");
        // Matches the fixed opening of the refusal up to where the reason starts, since the reason
        // depends on the file.
        EXPECT_NE(refused.find("Företaget med id " + id + " kan inte öppnas. "), std::string::npos)
            << refused;
    }
    EXPECT_EQ(process.finish(), 0) << process.errorOutput();
    // The good company's files may change (its log); the broken folders may not.
    auto after = filesUnder(dir / "data" / "Företag");
    for (const auto& [name, bytes] : before) {
        if (name.starts_with("0F7E2C1A")) {
            EXPECT_EQ(after[name], bytes) << name;
        }
    }
    // The loop above compares the bytes of what was there before; this one looks the other way,
    // for entries that have appeared since.
    for (const auto& [name, bytes] : after) {
        if (name.starts_with("0F7E2C1A")) {
            EXPECT_TRUE(before.contains(name)) << name << " was added";
        }
    }
}

// A log that a killed program left beside the company's file: committed data in it.
void leaveLog(const fs::path& file)
{
    auto killed = sqlite::Connection::open(file);
    // Without automatic checkpoints, the table committed next stays in the write-ahead log instead
    // of being moved into the main file.
    killed.execute("PRAGMA wal_autocheckpoint = 0");
    killed.execute("CREATE TABLE kvar (rad INTEGER)");
    // Closing the last connection normally checkpoints and deletes the log; this setting makes the
    // close leave it behind, as a killed program would.
    sqlite3_db_config(killed.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    killed.close();
}

// The company open in the app cannot be opened, for each reason its file can give, while another
// company opens: every call without company_id is refused with the open company's folder and why,
// list_companies lists it as open with its state, and nothing reaches the other company.
TEST(BrokenCompanyTest, ACallWithoutACompanyGoesToTheOneOpenInTheAppOrIsRefused)
{
    using Rights = McpProcess::Rights;

    // One way to break the open company's file, with the state that list_companies must then
    // report. The function gets the company's folder and the temporary root outside it.
    struct Case
    {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& outside)> breakFile;
        const char* state;
        // Overridden by the unreadable case alone: its outcome depends on permission bits, which
        // do not stop a process running as root.
        Rights rights = Rights::asTheTest;
    };

    // Removes the log and shared memory so that SQLite finds no earlier content to recover beside
    // the changed file. Removing a path that does not exist is no error, so this works whether or
    // not they were left. concat changes its path in place, hence the copies.
    const auto withoutLog = [](const fs::path& file) {
        fs::remove(fs::path(file).concat("-wal"));
        fs::remove(fs::path(file).concat("-shm"));
    };
    const Case cases[] = {
        {"damaged",
         [&](const fs::path& folder, const fs::path&) {
             withoutLog(folder / "varnolt.sqlite");
             testing::writeFile(folder / "varnolt.sqlite", std::string(8192, 'x'));
         },
         "damaged"},
        {"unreadable",
         [](const fs::path& folder, const fs::path&) { fs::permissions(folder, fs::perms::none); },
         "unreadable",
         Rights::boundByPermissions},
        {"hard-linked",
         [](const fs::path& folder, const fs::path& outside) {
             // The second name lies outside the company's folder, so the folder's own listing
             // looks unchanged and only the file's link count, now two, gives it away.
             fs::create_hard_link(folder / "varnolt.sqlite", outside / "andra-namnet.sqlite");
         },
         "several_names"},
        {"0 bytes",
         [&](const fs::path& folder, const fs::path&) {
             withoutLog(folder / "varnolt.sqlite");
             fs::resize_file(folder / "varnolt.sqlite", 0);
         },
         "empty"},
        {"file missing",
         [&](const fs::path& folder, const fs::path&) {
             // Removing the log as well is what separates this case from the lone log below: with
             // nothing left the state is "missing", with a log left it is "damaged".
             withoutLog(folder / "varnolt.sqlite");
             fs::remove(folder / "varnolt.sqlite");
         },
         "missing"},
        {"a lone log",
         [](const fs::path& folder, const fs::path&) {
             // The log has to be written while the database still exists; deleting the main file
             // afterwards leaves committed data with no file to belong to.
             leaveLog(folder / "varnolt.sqlite");
             fs::remove(folder / "varnolt.sqlite");
             fs::remove(folder / "varnolt.sqlite-shm");
         },
         "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own root, so one broken company cannot influence the next case.
        TempDir dir;
        const CompanyLibrary library(dir / "data");
        const FiscalYear year = FiscalYear::calendarYear(2025);
        const std::string other = library.create();
        const std::string open = library.create();
        for (const auto& [id, name] : {std::pair{other, "Annat AB"}, std::pair{open, "Öppet AB"}}) {
            Company company = testing::exampleCompany();
            // Both companies start from the same example, so each is given its own id, and a name
            // that tells which one answered.
            company.id = Uuid::random();
            company.name = name;
            library.open(id).setUp(company, year);
        }
        library.setAllowsAIAccess(true);
        library.setActiveId(open);
        const fs::path folder = library.folder(open);
        // Breaks the file after both companies and the settings are in place, and before the
        // server starts.
        c.breakFile(folder, dir.path());

        McpProcess process(serverEnvironment(dir.path()), std::nullopt, c.rights);
        auto call = [&](std::string_view tool, const std::string& arguments) {
            process.write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")"
                          + std::string(tool) + R"(","arguments":)" + arguments + "}}\n");
            const auto answer = process.readLine();
            EXPECT_TRUE(answer.has_value());
            return JSONValue::parse(answer.value_or("null"));
        };
        // Takes out result.content[0].text. An answer without a result or content is returned
        // whole, so a failed comparison prints what actually came.
        const auto text = [](const JSONValue& answer) {
            const JSONValue* result = answer["result"];
            if (result == nullptr || (*result)["content"] == nullptr)
                return answer.encoded();
            return *(*(*result)["content"]->array())[0]["text"]->string();
        };

        // The company list is JSON inside the answer's text, so it is parsed a second time.
        const JSONValue listed = JSONValue::parse(text(call("list_companies", "{}")));
        const JSONValue* entry = nullptr;
        for (const JSONValue& company : *listed.array())
            if (*company["id"] == JSONValue(open))
                entry = &company;
        // Stops the test here when the open company is not listed, since the lines below
        // dereference the entry.
        ASSERT_NE(entry, nullptr) << listed.encoded();
        EXPECT_EQ(*(*entry)["state"], JSONValue(c.state));
        EXPECT_EQ(*(*entry)["open_in_app"], JSONValue(true));
        // The reason is taken from the listing and built into the expected refusal, so both tools
        // must word the problem identically.
        const std::string problem = *(*entry)["problem"]->string();

        const std::string refused = "Företaget som är öppet i Varnolt (mappen " + folder.string()
                                    + ") kan inte öppnas. " + problem
                                    + " Inget annat företag används i dess ställe: ange "
                                      "company_id för att arbeta med ett annat (se "
                                      "list_companies).";
        // Two tools that read and one that writes. The draft's lines balance, 100 - 100 = 0, so
        // its amounts give no other ground for refusal.
        for (const auto& [tool, arguments] :
             {std::pair<const char*, std::string>{"get_company", "{}"},
              {"get_account_balances", "{}"},
              {"create_voucher_draft",
               R"({"date":"2025-03-01","text":"Pennor","counterparty":"Butiken","lines":[)"
               R"({"account":6110,"amount":"100"},{"account":1930,"amount":"-100"}]})"}}) {
            SCOPED_TRACE(tool);
            const JSONValue answer = call(tool, arguments);
            // The refusal arrives as a tool result marked as an error, not as a JSON-RPC error.
            EXPECT_EQ(*(*answer["result"])["isError"], JSONValue(true));
            EXPECT_EQ(text(answer), refused);
        }
        // Named, the other company answers.
        EXPECT_NE(
            text(call("get_company", R"({"company_id":")" + other + R"("})")).find("Annat AB"),
            std::string::npos);
        EXPECT_EQ(process.finish(), 0) << process.errorOutput();
        // Gives the owner access again after the unreadable case, without which the folder's
        // contents could not be deleted.
        fs::permissions(folder, fs::perms::owner_all);
        // Shows that the draft sent without a company id did not end up in the other company.
        EXPECT_EQ(library.open(other).observeVouchers(year.id).current().size(), 0u);
    }
}

} // namespace
} // namespace varnolt

// varnolt-mcp on a data root where some company folders hold files the books cannot use: those
// companies are listed as damaged with what is wrong, a call naming one says so instead of
// opening it, and their folders stay exactly as they were.
#include <map>

#include <gtest/gtest.h>

#include "McpProcess.h"
#include "database/CompanyLibrary.h"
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
    library.setActiveId("0F7E2C1A-0000-4000-8000-000000000001");
    const auto before = filesUnder(dir / "data" / "Företag");

    McpProcess process(serverEnvironment(dir.path()));
    auto call = [&](std::string_view tool, const std::string& arguments) {
        process.write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")"
                      + std::string(tool) + R"(","arguments":)" + arguments + "}}\n");
        const auto answer = process.readLine();
        EXPECT_TRUE(answer.has_value());
        return answer.value_or("");
    };

    const std::string listed = call("list_companies", "{}");
    EXPECT_NE(listed.find(good), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"(\"state\":\"damaged\")"), std::string::npos) << listed;
    // The active company is broken: the calls without an id go to the one that opens.
    EXPECT_NE(call("get_company", "{}").find(testing::exampleCompany().name), std::string::npos);
    for (const auto& [id, files] : broken) {
        SCOPED_TRACE(id);
        // Listed as damaged, with what is wrong; a call naming it says so instead of opening it.
        EXPECT_NE(listed.find(R"(\"id\":\")" + id + R"(\",)"), std::string::npos) << listed;
        const std::string refused = call("get_company", R"({"company_id":")" + id + R"("})");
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
    for (const auto& [name, bytes] : after) {
        if (name.starts_with("0F7E2C1A")) {
            EXPECT_TRUE(before.contains(name)) << name << " was added";
        }
    }
}

} // namespace
} // namespace varnolt

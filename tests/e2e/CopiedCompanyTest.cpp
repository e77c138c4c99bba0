// One company's file copied into another company's folder, in a data root whose hidden folder of
// kept findings is gone (a root from an older version, or one moved to another computer without
// it): every varnolt-mcp, whichever folder it looks at first, keeps the company in its own folder,
// names the other folder as holding a copy, and opens both companies once each folder holds its
// own books again.
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "McpProcess.h"
#include "database/CompanyLibrary.h"
#include "mcp/JSONValue.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using varnolt::testing::McpProcess;
using varnolt::testing::serverEnvironment;
using varnolt::testing::TempDir;

class TwoCompanies
{
public:
    TempDir dir;
    CompanyLibrary library{dir / "data"};
    std::string alfa = setUp("Alfa AB");
    std::string beta = setUp("Beta AB");

    TwoCompanies()
    {
        fs::create_directories(dir / "runtime");
        library.setAllowsAIAccess(true);
    }

    fs::path file(const std::string& id) const
    {
        return library.folder(id) / AppDatabase::databaseFilename;
    }

    // Moves the folder's books (with a log and shared memory left beside them) to `to`, or back.
    static void move(const fs::path& from, const fs::path& to)
    {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            if (fs::exists(from.string() + suffix))
                fs::rename(from.string() + suffix, to.string() + suffix);
        }
    }

    void forgetWhatWasKept() const { fs::remove_all(dir / "data" / ".kontroll"); }

    // The first text of a tool's answer on the company, or of list_companies without one.
    std::string call(McpProcess& server, const std::string& tool, const std::string& companyId)
    {
        const std::string arguments =
            companyId.empty() ? "{}" : R"({"company_id":")" + companyId + "\"}";
        server.write(R"({"jsonrpc":"2.0","id":)" + std::to_string(++m_calls)
                     + R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)"
                     + arguments + "}}\n");
        const JSONValue answer = JSONValue::parse(server.readLine().value_or("{}"));
        const JSONValue* result = answer["result"];
        const JSONValue* content = result ? (*result)["content"] : nullptr;
        if (content == nullptr || content->array() == nullptr || content->array()->empty()) {
            ADD_FAILURE() << answer.encoded();
            return {};
        }
        const JSONValue& first = content->array()->front();
        return first["text"] && first["text"]->string() ? *first["text"]->string() : "";
    }

    // The company's name as get_company answers it, or the refusal.
    std::string opened(McpProcess& server, const std::string& companyId)
    {
        const std::string text = call(server, "get_company", companyId);
        if (!text.starts_with("{"))
            return text;
        const JSONValue company = JSONValue::parse(text);
        return company["name"] && company["name"]->string() ? *company["name"]->string() : text;
    }

    // Each company's entry in list_companies: its name, or "state: problem".
    std::map<std::string, std::string> listed(McpProcess& server)
    {
        std::map<std::string, std::string> entries;
        const JSONValue companies = JSONValue::parse(call(server, "list_companies", ""));
        if (companies.array() == nullptr)
            return entries;
        for (const JSONValue& entry : *companies.array()) {
            const auto text = [&](const char* key) {
                return entry[key] && entry[key]->string() ? *entry[key]->string() : "";
            };
            entries[text("id")] =
                entry["state"] ? text("state") + ": " + text("problem") : text("name");
        }
        return entries;
    }

private:
    int m_calls = 0;

    // A company set up as the app sets one up: the company takes its folder's id.
    std::string setUp(const std::string& name)
    {
        const std::string id = library.create();
        Company company = testing::exampleCompany();
        company.id = *Uuid::parse(id);
        company.name = name;
        library.open(id).setUp(company, FiscalYear::calendarYear(2025));
        return id;
    }
};

TEST(CopiedCompanyTest, ACompanysOwnFolderKeepsItWhateverIsLookedAtFirst)
{
    for (const bool alfaIntoBeta : {true, false}) {
        for (const bool copyFirst : {true, false}) {
            SCOPED_TRACE(std::string(alfaIntoBeta ? "Alfa into Beta" : "Beta into Alfa")
                         + (copyFirst ? ", the copy looked at first" : ", the own folder first"));
            TwoCompanies companies;
            const std::string& source = alfaIntoBeta ? companies.alfa : companies.beta;
            const std::string& target = alfaIntoBeta ? companies.beta : companies.alfa;
            const std::string sourceName = alfaIntoBeta ? "Alfa AB" : "Beta AB";
            const std::string targetName = alfaIntoBeta ? "Beta AB" : "Alfa AB";
            const fs::path ownBooks = companies.dir / "egen.sqlite";
            TwoCompanies::move(companies.file(target), ownBooks);
            fs::copy_file(companies.file(source), companies.file(target));
            companies.forgetWhatWasKept();

            const std::string copyFolder = companies.library.folder(target).string();
            const std::string ownFolder = companies.library.folder(source).string();
            const auto named = AllOf(
                HasSubstr("Filen varnolt.sqlite i företagsmappen ”" + copyFolder
                          + "” är en kopia av bokföringen för ”" + sourceName
                          + "” (556677-8899), vars egen företagsmapp är ”" + ownFolder + "”."),
                HasSubstr("Flytta sedan undan varnolt.sqlite ur mappen ”" + copyFolder + "”"),
                Not(HasSubstr(".kontroll")));
            // A second program started while the first runs looks in the other order.
            McpProcess first(serverEnvironment(companies.dir.path()));
            McpProcess second(serverEnvironment(companies.dir.path()));
            for (McpProcess* server : {&first, &second}) {
                const bool copyNow = (server == &first) == copyFirst;
                if (copyNow) {
                    EXPECT_THAT(companies.opened(*server, target), named);
                }
                EXPECT_EQ(companies.opened(*server, source), sourceName);
                if (!copyNow) {
                    EXPECT_THAT(companies.opened(*server, target), named);
                }
                const auto listed = companies.listed(*server);
                EXPECT_EQ(listed.at(source), sourceName);
                EXPECT_THAT(listed.at(target), HasSubstr("other_company: "));
                EXPECT_THAT(listed.at(target), named);
            }
            EXPECT_EQ(first.finish(), 0);
            EXPECT_EQ(second.finish(), 0);

            // The folder's own books put back: both companies open, in a new program.
            TwoCompanies::move(companies.file(target), companies.dir / "kopia.sqlite");
            TwoCompanies::move(ownBooks, companies.file(target));
            McpProcess after(serverEnvironment(companies.dir.path()));
            EXPECT_EQ(companies.opened(after, target), targetName);
            EXPECT_EQ(companies.opened(after, source), sourceName);
            EXPECT_EQ(
                companies.listed(after),
                (std::map<std::string, std::string>{{source, sourceName}, {target, targetName}}));
            EXPECT_EQ(after.finish(), 0);
        }
    }
}

} // namespace
} // namespace varnolt

/*
 * Tests how a call finds what it works on: whether the caller may in at all, which company is
 * meant, which database handle is used and which fiscal year applies. Most tests skip the protocol
 * and ask VarnoltTools::context or fiscalYear directly, and compare the exact Swedish message of
 * the ToolError when nothing can be chosen. Companies are created in a real library in a temporary
 * folder, and the library, its active company and the clock are changed between calls to see the
 * next call follow.
 */
#include "mcp/VarnoltTools.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolFixture.h"
#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/foundation/Text.h"
#include "database/AppDatabase.h"
#include "database/CompanyLibrary.h"
#include "mcp/MCPServer.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using varnolt::testing::FakeClock;
using varnolt::testing::TempDir;
using varnolt::testing::ThrowsMessage;
using varnolt::testing::utc;

// Shared by the test of context and the test of every tool, since both must give the very same
// text.
const std::string accessOff =
    "AI-program på datorn är avstängda i Varnolt. Slå på dem under Inställningar → Anslutningar.";

// A company library on real files with AI access switched on: companies are made by the store's
// own set-up.
class VarnoltToolsTest : public ::testing::Test
{
protected:
    // The members are ready when this body runs, so the switch is set after the tools were
    // created. Tests about the switch turn it off themselves.
    VarnoltToolsTest() { library.setAllowsAIAccess(true); }

    // A set-up company with these fiscal years (the first one is the set-up year).
    std::string addCompany(const std::string& name, const std::vector<FiscalYear>& years)
    {
        // The returned id is the one the library gave the company, the one that company_id
        // arguments and grants use. It is not the same as company.id, which is set separately
        // below. The company is not made active; a test that needs that calls setActiveId.
        std::string id = library.create();
        AppDatabase database = library.open(id);
        Company company = testing::exampleCompany(LegalForm::soleProprietorship);
        // Replaces the example company's id, so that several companies in one test don't share it.
        company.id = Uuid::random();
        company.name = name;
        database.setUp(company, years.front());
        // Starts at 1 because setUp has already created the first year. The list must not be
        // empty, as front() is read above.
        for (std::size_t i = 1; i < years.size(); ++i)
            database.create(years[i]);
        return id;
    }

    std::string addCompany(const std::string& name)
    {
        return addCompany(name, {FiscalYear::calendarYear(2025)});
    }

    // The name of the company a call with these arguments and rights works on.
    std::string chosen(const JSONValue& arguments, const AccessContext& access)
    {
        // Lets a ToolError through, so a refusal that a test didn't expect fails it with the
        // message.
        return tools->context(arguments, access).company.name;
    }

    // A grant with a company list and no permission, which is enough for choosing a company. Here
    // an empty list means that the caller sees none, not that it sees all.
    static AccessContext remote(std::vector<std::string> companies)
    {
        JSONValue::Array list;
        for (std::string& id : companies)
            list.emplace_back(std::move(id));
        return AccessContext::remote(JSONValue::Object{{"companies", std::move(list)}});
    }

    // The order of these members matters: the library needs the folder and the clock, and the
    // tools need the library and the clock. A test moves the time for the tools by setting this
    // clock.
    TempDir dir;
    FakeClock clock{utc("2025-06-15 10:00:00")};
    CompanyLibrary library{dir / "data", clock};
    std::shared_ptr<VarnoltTools> tools = VarnoltTools::create(library, clock);
};

using testing::noArguments;

// Changes ASCII letters only, which is enough to give an id in another letter case.
std::string lowercased(std::string text)
{
    for (char& c : text)
        c = text::asciiLowercased(c);
    return text;
}

TEST_F(VarnoltToolsTest, ALocalCallerIsRefusedWhileAIAccessIsOffAndARemoteOneIsNot)
{
    std::string id = addCompany("Ankaret AB");
    library.setAllowsAIAccess(false);
    EXPECT_THAT([&] { tools->context(noArguments, AccessContext::local()); },
                ThrowsMessage<ToolError>(accessOff));
    // The same library with the switch still off: the switch governs programs on the computer,
    // while a remote caller is bound by its grant.
    EXPECT_EQ(chosen(noArguments, remote({id})), "Ankaret AB");

    // The switch is read on every call.
    library.setAllowsAIAccess(true);
    EXPECT_EQ(chosen(noArguments, AccessContext::local()), "Ankaret AB");
}

// Loops over the served list, so a new tool is covered without a change here.
TEST_F(VarnoltToolsTest, EveryToolOfALocalCallerGivesTheAccessMessageWhileAIAccessIsOff)
{
    addCompany("Ankaret AB");
    library.setAllowsAIAccess(false);
    MCPServer server("varnolt", "1", VarnoltTools::instructions(), tools->tools());
    for (const MCPTool& tool : tools->tools()) {
        SCOPED_TRACE(tool.name);
        // No arguments are sent, not even to tools that require some. create_voucher_draft must
        // therefore answer with the access message and not complain of a missing date, which shows
        // that access is checked first.
        JSONValue answer =
            *server.handle(JSONValue::Object{{"id", 1},
                                             {"method", "tools/call"},
                                             {"params", JSONValue::Object{{"name", tool.name}}}},
                           AccessContext::local());
        // The refusal is an ordinary result with isError set, not a JSON-RPC error, so the client
        // gets the message as text.
        EXPECT_EQ(answer,
                  MCPServer::result(JSONValue(1),
                                    JSONValue::Object{{"content",
                                                       JSONValue::Array{JSONValue::Object{
                                                           {"type", "text"}, {"text", accessOff}}}},
                                                      {"isError", true}}));
    }
}

TEST_F(VarnoltToolsTest, PicksTheNamedCompanyElseTheActiveOneElseTheFirstVisible)
{
    // Bravo is created before Alfa, so the first expectation below would fail if entries came in
    // order of creation.
    std::string bravo = addCompany("Bravo AB");
    std::string alfa = addCompany("Alfa AB");
    // Has a folder in the library but no company set up in it.
    std::string notSetUp = library.create();

    // Entries come by name: Alfa first.
    EXPECT_EQ(chosen(noArguments, AccessContext::local()), "Alfa AB");
    library.setActiveId(bravo);
    EXPECT_EQ(chosen(noArguments, AccessContext::local()), "Bravo AB");
    EXPECT_EQ(chosen(JSONValue::Object{{"company_id", alfa}}, AccessContext::local()), "Alfa AB");
    // A company_id that is not a text counts as absent.
    EXPECT_EQ(chosen(JSONValue::Object{{"company_id", 5}}, AccessContext::local()), "Bravo AB");
    // Arguments that aren't an object at all are treated like an empty object.
    EXPECT_EQ(chosen(JSONValue("text"), AccessContext::local()), "Bravo AB");
    // The active company hidden from a remote caller: its first visible one.
    EXPECT_EQ(chosen(noArguments, remote({bravo, alfa})), "Bravo AB");
    // The active company is still Bravo, but this grant doesn't include it. The caller gets Alfa
    // without being told that another company is open.
    EXPECT_EQ(chosen(noArguments, remote({alfa})), "Alfa AB");
    // The company open in the app answers or nobody does: one still being set up is not passed
    // over for another.
    library.setActiveId(notSetUp);
    EXPECT_THAT([&] { tools->context(noArguments, AccessContext::local()); },
                ThrowsMessage<ToolError>(
                    "Företaget som är öppet i Varnolt (mappen " + library.folder(notSetUp).string()
                    + ") är inte upplagt än. Lägg upp det i Varnolt först, eller ange company_id "
                      "för att arbeta med ett annat företag (se list_companies)."));
    // Naming a company goes past the active one, so the message's advice to give company_id works.
    EXPECT_EQ(chosen(JSONValue::Object{{"company_id", alfa}}, AccessContext::local()), "Alfa AB");
    // An active company whose folder is gone is open nowhere: the app itself opens the first.
    library.setActiveId(Uuid::random().text());
    EXPECT_EQ(chosen(noArguments, AccessContext::local()), "Alfa AB");
}

// All the reasons give the same message, so a caller can't tell a company hidden from it from one
// that doesn't exist.
TEST_F(VarnoltToolsTest, RefusesCompaniesTheCallerCannotSee)
{
    std::string alfa = addCompany("Alfa AB");
    std::string bravo = addCompany("Bravo AB");
    std::string notSetUp = library.create();

    // The id is both sent as company_id and expected back in the message, which is why one field
    // serves for both.
    struct Case
    {
        const char* name;
        std::string companyId;
        AccessContext access;
    };

    // Ids are matched exactly, with no folding of case and no reading as a path. An empty text is
    // an id that matches nothing and is refused, whereas a company_id of another type, such as 5,
    // counts as absent and falls back to the active company. The 60 characters are the longest id
    // that is quoted whole.
    const Case cases[] = {
        {"hidden from the caller", bravo, remote({alfa})},
        {"not set up", notSetUp, AccessContext::local()},
        {"no such company", Uuid::random().text(), AccessContext::local()},
        {"another letter case", lowercased(alfa), AccessContext::local()},
        {"a path", "../Företag/" + alfa, AccessContext::local()},
        {"empty", "", AccessContext::local()},
        {"60 characters, quoted whole", std::string(60, 'x'), AccessContext::local()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(
            [&] {
                tools->context(JSONValue::Object{{"company_id", c.companyId}}, c.access);
            },
            ThrowsMessage<ToolError>("Hittade inget företag med id " + c.companyId
                                     + ". Se list_companies."));
    }
    // An id of megabytes is quoted cut, never whole.
    EXPECT_THAT(
        [&] {
            // Of the ten million characters, the first 60 are quoted and followed by an ellipsis,
            // which keeps the answer small however long the argument is.
            tools->context(JSONValue::Object{{"company_id", std::string(10'000'000, 'x')}},
                           AccessContext::local());
        },
        ThrowsMessage<ToolError>("Hittade inget företag med id " + std::string(60, 'x')
                                 + "…. Se list_companies."));

    // Alfa and Bravo are set up in the library, yet a caller who sees neither is told that there
    // is none, so their existence isn't given away.
    EXPECT_THAT([&] { tools->context(noArguments, remote({})); },
                ThrowsMessage<ToolError>("Det finns inget företag i Varnolt än."));
    EXPECT_THAT([&] { tools->context(noArguments, remote({notSetUp})); },
                ThrowsMessage<ToolError>("Det finns inget företag i Varnolt än."));
}

TEST_F(VarnoltToolsTest, AnEmptyOrMissingLibraryHasNoCompany)
{
    EXPECT_THAT([&] { tools->context(noArguments, AccessContext::local()); },
                ThrowsMessage<ToolError>("Det finns inget företag i Varnolt än."));
    // A company that isn't set up doesn't count. As it was not made active either, the general
    // message is given and not the one about the company open in the app.
    library.create();
    EXPECT_THAT([&] { tools->context(noArguments, AccessContext::local()); },
                ThrowsMessage<ToolError>("Det finns inget företag i Varnolt än."));
}

TEST_F(VarnoltToolsTest, OpensEachCompanyOnceAndKeepsItOpen)
{
    std::string id = addCompany("Alfa AB");
    VarnoltTools::CallContext first = tools->context(noArguments, AccessContext::local());

    // An observation on the first handle sees commits made through the same writer only.
    testing::QueueExecutor queue;
    testing::ObservationRecorder<std::optional<Company>> recorder;
    // The observation starts before the second context is fetched, so the recorder holds the first
    // value when the rename comes.
    DatabaseSubscription subscription = recorder.start(first.database.observeCompany(), queue);
    queue.settle(first.database);

    VarnoltTools::CallContext second = tools->context(noArguments, AccessContext::local());
    Company renamed = second.company;
    renamed.name = "Alfa Handel AB";
    second.database.save(renamed);
    queue.settle(first.database);

    // One value from the start and one from the rename. Had the second context opened a handle of
    // its own, the first handle's observation would have missed the save and there would be one
    // value.
    ASSERT_EQ(recorder.values.size(), 2u);
    EXPECT_EQ(recorder.values.back()->name, "Alfa Handel AB");
    // The name is read anew on each call; a handle that is kept open doesn't mean a company that
    // is remembered.
    EXPECT_EQ(tools->context(noArguments, AccessContext::local()).company.name, "Alfa Handel AB");
    EXPECT_EQ(id, tools->library().entries().front().id);
}

// The window's handle on its open company: the tools write through it, so its observations see
// the writes without a refresh, while another company still gets a handle of the tools' own.
TEST_F(VarnoltToolsTest, CallsOnTheWindowsCompanyGoThroughTheWindowsHandle)
{
    const std::string alfa = addCompany("Alfa AB");
    const std::string beta = addCompany("Beta AB");
    const AppDatabase window = library.open(alfa);
    // One the tools opened before the window handed its own over is no longer used.
    (void)tools->context(noArguments, remote({alfa}));
    tools->useOpenDatabase(alfa, window);

    testing::QueueExecutor queue;
    testing::ObservationRecorder<std::optional<Company>> recorder;
    DatabaseSubscription subscription = recorder.start(window.observeCompany(), queue);
    queue.settle(window);
    // Asks as a remote caller with a grant for Alfa alone; nothing here makes a company active.
    VarnoltTools::CallContext call = tools->context(noArguments, remote({alfa}));
    Company renamed = call.company;
    renamed.name = "Alfa Handel AB";
    call.database.save(renamed);
    queue.settle(window);
    // The window's observation gets the rename without any refresh, which works because the save
    // went through its own handle.
    ASSERT_EQ(recorder.values.size(), 2u);
    EXPECT_EQ(recorder.values.back()->name, "Alfa Handel AB");

    // Handing over Alfa's handle leaves Beta alone: its call must not end up in the window's
    // database.
    EXPECT_EQ(tools->context(noArguments, remote({beta})).company.name, "Beta AB");
    EXPECT_EQ(tools->context(noArguments, remote({alfa})).company.name, "Alfa Handel AB");
    tools->waitForBooksChecks();
}

TEST_F(VarnoltToolsTest, TheFiscalYearIsTheNamedOneElseTheOneHoldingTodayElseTheLatest)
{
    // Three years in a row, so that the year holding today, 2025, is neither the first nor the
    // latest and can't be picked by accident.
    FiscalYear y2024 = FiscalYear::calendarYear(2024);
    FiscalYear y2025 = y2024.next();
    FiscalYear y2026 = y2025.next();
    addCompany("Alfa AB", {y2024, y2025, y2026});
    AppDatabase database = tools->context(noArguments, AccessContext::local()).database;

    EXPECT_EQ(tools->fiscalYear(noArguments, database), y2025); // today is 2025-06-15
    EXPECT_EQ(tools->fiscalYear(JSONValue::Object{{"fiscal_year_id", y2024.id.text()}}, database),
              y2024);
    // Not a text: as if absent.
    EXPECT_EQ(tools->fiscalYear(JSONValue::Object{{"fiscal_year_id", 2024}}, database), y2025);

    // A text is always taken as an id, even "2024" or an empty one, and refused if no year has it.
    // The number 2024 above is not a text and falls back to the year holding today.
    for (const std::string& id :
         {lowercased(y2024.id.text()), std::string("2024"), std::string()}) {
        SCOPED_TRACE(id);
        EXPECT_THAT(
            [&] {
                tools->fiscalYear(JSONValue::Object{{"fiscal_year_id", id}}, database);
            },
            ThrowsMessage<ToolError>("Hittade inget räkenskapsår med det id:t. Se get_company."));
    }

    // Today in no year: the latest.
    clock.set(utc("2030-01-01 12:00:00"));
    EXPECT_EQ(tools->fiscalYear(noArguments, database), y2026);
    // Today is the Swedish day: 23:30 UTC on 31 December is already 1 January in Stockholm.
    clock.set(utc("2024-12-31 23:30:00"));
    // 23:30 UTC is 00:30 on 1 January 2025 in Stockholm. Counting in UTC would give y2024, and
    // falling back to the latest would give y2026, so y2025 shows that the Swedish day is used.
    EXPECT_EQ(tools->fiscalYear(noArguments, database), y2025);
}

TEST_F(VarnoltToolsTest, ADatabaseWithoutFiscalYearsHasNone)
{
    // fiscalYear works on the database it is given, so this one needs no library or company.
    AppDatabase empty = AppDatabase::inMemory();
    EXPECT_THAT([&] { tools->fiscalYear(noArguments, empty); },
                ThrowsMessage<ToolError>("Det finns inget räkenskapsår."));
    // A named id is looked up before the lack of years is considered, so the message is about the
    // id and not about there being no fiscal year.
    EXPECT_THAT(
        [&] {
            tools->fiscalYear(JSONValue::Object{{"fiscal_year_id", "X"}}, empty);
        },
        ThrowsMessage<ToolError>("Hittade inget räkenskapsår med det id:t. Se get_company."));
}

} // namespace
} // namespace varnolt

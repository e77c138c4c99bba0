#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ToolFixture.h"
#include "core/books/Account.h"
#include "core/books/BookingTemplate.h"
#include "core/foundation/Money.h"
#include "database/BooksCheck.h"
#include "database/internal/sqlite/Connection.h"
#include "support/BooksSoundness.h"
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace varnolt {
namespace {

using testing::day;
using testing::relayed;
using testing::utc;

using ReadToolsTest = testing::ToolFixture;

using testing::noArguments;

// The "text" of every voucher object in a list_vouchers answer, in order.
std::vector<std::string> voucherTexts(const JSONValue& answer)
{
    std::vector<std::string> texts;
    if (answer["vouchers"] == nullptr || answer["vouchers"]->array() == nullptr)
        return texts;
    for (const JSONValue& voucher : *answer["vouchers"]->array())
        texts.push_back(*voucher["text"]->string());
    return texts;
}

// The texts an answer carries after its own content: the notices of the checks of the books.
std::vector<std::string> notices(const testing::ToolAnswer& answer)
{
    std::vector<std::string> texts;
    for (std::size_t i = 1; i < answer.content.size(); ++i)
        texts.push_back(*answer.content[i]["text"]->string());
    return texts;
}

// What an answer says while the figures of Exempel AB are being checked.
const std::string beingChecked =
    "Meddelande från Varnolt om bokföringen i Exempel AB: siffrorna kontrolleras just nu. "
    "Bokföringen har inte kontrollerats sedan den ändrades senast, kanske av ett annat program, "
    "så siffrorna i svaret är räknade direkt från de bokförda raderna och har ännu inte jämförts "
    "med det som bokfördes. Vad kontrollen hittar berättas i ett senare svar.";

// The notices of answers taken in order, without those saying the figures are being checked;
// these come only before the check's own notice.
std::vector<std::string> toldAfterTheCheck(const std::vector<testing::ToolAnswer>& answers)
{
    std::vector<std::string> told;
    for (const testing::ToolAnswer& answer : answers)
        for (std::string& text : notices(answer)) {
            if (text == beingChecked)
                EXPECT_TRUE(told.empty()) << "said to be checked after the check was told";
            else
                told.push_back(std::move(text));
        }
    return told;
}

TEST_F(ReadToolsTest, ListCompaniesShowsSetUpCompaniesTheCallerMaySee)
{
    std::string unnamed = library.create();
    EXPECT_EQ(answer("list_companies"),
              (JSONValue::Array{JSONValue::Object{
                  {"id", companyId},
                  {"name", "Exempel AB"},
                  {"organization_number", "556677-8899"},
                  {"open_in_app", true},
              }}));

    EXPECT_EQ(answer("list_companies", noArguments, relayed({})), JSONValue::Array{});
    EXPECT_EQ(answer("list_companies", noArguments, relayed({unnamed})), JSONValue::Array{});

    // No active company, or one that is not listed: nothing is open in the app.
    for (const std::optional<std::string>& active :
         {std::optional<std::string>(unnamed), std::optional<std::string>()}) {
        library.setActiveId(active);
        if (!active)
            std::filesystem::remove(dir / "data" / "aktivt.txt");
        JSONValue companies = answer("list_companies", noArguments, relayed({companyId}));
        ASSERT_EQ(companies.array()->size(), 1u);
        EXPECT_EQ(*companies.array()->front()["open_in_app"], JSONValue(false));
    }

    library.setAllowsAIAccess(false);
    EXPECT_EQ(refusal("list_companies"),
              "AI-program på datorn är avstängda i Varnolt. Slå på dem under Inställningar → "
              "Anslutningar.");
    // The switch is for programs on this computer; relayed callers have their own.
    EXPECT_EQ(answer("list_companies", noArguments, relayed({companyId})).array()->size(), 1u);
}

// A company whose program was killed: its write-ahead log and shared memory are left beside it.
std::string killedCompany(CompanyLibrary& library, std::string_view name)
{
    const std::string id = library.create();
    auto killed = sqlite::Connection::open(library.folder(id) / "varnolt.sqlite");
    killed.execute("PRAGMA wal_autocheckpoint = 0");
    killed.execute("INSERT INTO company (id, name, organizationNumber, legalForm, "
                   "accountingMethod, vatPeriod, hasFTax) VALUES (?, ?, '5566778899', "
                   "'limitedCompany', 'cash', 'quarter', 1)",
                   Uuid::random(),
                   name);
    sqlite3_db_config(killed.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    killed.close();
    return id;
}

// The list_companies answer by company id, once no left log is being checked.
std::map<std::string, JSONValue> listedById(const std::function<JSONValue()>& list)
{
    std::map<std::string, JSONValue> byId;
    EXPECT_TRUE(testing::eventually([&] {
        byId.clear();
        bool checking = false;
        const JSONValue companies = list();
        for (const JSONValue& listed : *companies.array()) {
            byId.emplace(*listed["id"]->string(), listed);
            const JSONValue* state = listed["state"];
            checking = checking || (state != nullptr && *state == JSONValue("checking"));
        }
        return !checking;
    }));
    return byId;
}

// Books that are there but cannot be opened are listed with their state and what to do; a call
// naming them says so instead of that there is no such company. Damaged only where the file says
// so: books this user may not read, or that could not be read now, are unreadable.
TEST_F(ReadToolsTest, ListCompaniesShowsBooksThatCannotBeOpenedAndACallNamingThemSaysWhy)
{
    const std::string damaged = library.create();
    testing::writeFile(library.folder(damaged) / "varnolt.sqlite", std::string(4096, 'x'));
    // Books with the log a killed program left: sound, but judging the log needs a private
    // copy, which cannot be made where a file is in the way of the copies' folder.
    const std::string unreadableNow = killedCompany(library, "Avbruten AB");
    const std::filesystem::path copies = dir / "data" / ".kontroll";
    // Where the openings above kept what they found.
    std::filesystem::remove_all(copies);
    testing::writeFile(copies, "");
    // A folder this user may not read (listed on a thread that permissions bind, as root too).
    const std::string unreadable = library.create();
    std::filesystem::permissions(library.folder(unreadable), std::filesystem::perms::none);

    struct Case
    {
        const char* name;
        std::string id;
        const char* state;
        std::string problemStart;
        std::string problemEnd;
    };

    const Case cases[] = {
        {"damaged", damaged, "damaged", "Företagets databas är skadad", "varnolt.sqlite."},
        {"unreadable now",
         unreadableNow,
         "unreadable",
         "Bokföringen kunde inte läsas just nu: mappen för kontrollkopior (" + copies.string()
             + ") går inte att använda",
         "Försök igen om en stund."},
        {"unreadable",
         unreadable,
         "unreadable",
         "Företagets mapp eller databas kan inte läsas: ditt konto saknar behörighet.",
         "försök igen."},
    };
    testing::runBoundByPermissions([&] {
        std::map<std::string, JSONValue> byId =
            listedById([&] { return answer("list_companies"); });
        ASSERT_EQ(byId.size(), 4u);
        EXPECT_EQ(byId[companyId],
                  (JSONValue::Object{
                      {"id", companyId},
                      {"name", "Exempel AB"},
                      {"organization_number", "556677-8899"},
                      {"open_in_app", true},
                  }));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const JSONValue& entry = byId[c.id];
            EXPECT_EQ(entry["name"], nullptr);
            EXPECT_EQ(*entry["state"], JSONValue(c.state));
            EXPECT_EQ(*entry["open_in_app"], JSONValue(false));
            ASSERT_NE(entry["problem"], nullptr);
            const std::string problem = *entry["problem"]->string();
            EXPECT_TRUE(problem.starts_with(c.problemStart)) << problem;
            EXPECT_TRUE(problem.ends_with(c.problemEnd)) << problem;
            // Books that could not be read are never sent to a backup.
            if (std::string_view(c.state) == "unreadable") {
                EXPECT_EQ(problem.find("säkerhetskopi"), std::string::npos) << problem;
            }
            EXPECT_EQ(refusal("get_company", JSONValue::Object{{"company_id", c.id}}),
                      "Företaget med id " + c.id + " kan inte öppnas. " + problem);
        }
        // Hidden from a relayed caller, they are as unknown as any other company.
        EXPECT_EQ(answer("list_companies", noArguments, relayed({companyId})),
                  (JSONValue::Array{byId[companyId]}));
        EXPECT_EQ(refusal("get_company",
                          JSONValue::Object{{"company_id", damaged}},
                          relayed({companyId})),
                  "Hittade inget företag med id " + damaged + ". Se list_companies.");
    });
    std::filesystem::permissions(library.folder(unreadable), std::filesystem::perms::owner_all);
    std::filesystem::remove(copies);
}

// A company whose database file went empty or missing held books: it stays listed with its state
// and what to do, and a call naming it says so, while a folder still being set up is not listed.
TEST_F(ReadToolsTest, ListCompaniesKeepsACompanyWhoseFileIsEmptyOrMissing)
{
    const std::string empty = library.create();
    std::filesystem::resize_file(library.folder(empty) / "varnolt.sqlite", 0);
    const std::string missing = library.create();
    std::filesystem::remove(library.folder(missing) / "varnolt.sqlite");
    (void)library.create();

    struct Case
    {
        std::string id;
        const char* state;
        std::string problem;
    };

    const Case cases[] = {
        {empty,
         "empty",
         "Databasfilen varnolt.sqlite i företagets mapp (" + library.folder(empty).string()
             + ") är tom (0 byte): bokföringen finns inte i den. Lägg tillbaka en säkerhetskopia "
               "av den."},
        {missing,
         "missing",
         "Databasfilen varnolt.sqlite saknas i företagets mapp (" + library.folder(missing).string()
             + "). Har den flyttats, lägg tillbaka den dit; annars kan en säkerhetskopia av den "
               "läggas där."},
    };
    const std::map<std::string, JSONValue> byId =
        listedById([&] { return answer("list_companies"); });
    EXPECT_EQ(byId.size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(
            byId.at(c.id),
            (JSONValue::Object{
                {"id", c.id}, {"state", c.state}, {"problem", c.problem}, {"open_in_app", false}}));
        EXPECT_EQ(refusal("get_company", JSONValue::Object{{"company_id", c.id}}),
                  "Företaget med id " + c.id + " kan inte öppnas. " + c.problem);
    }
}

// A left log is checked on a private copy before the books are listed; the listing never waits
// for that check, and a call that opens the company waits for its verdict.
TEST_F(ReadToolsTest, ListCompaniesListsACompanyWhoseLeftLogIsBeingChecked)
{
    const std::string killed = killedCompany(library, "Avbruten AB");
    // Another program checks the log now: it holds the check's lock for the company.
    const std::filesystem::path copies = dir / "data" / ".kontroll";
    std::filesystem::create_directories(copies);
    const std::filesystem::path lock = copies / (killed + ".lås");
    const int checking = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(checking, 0);
    ASSERT_EQ(::flock(checking, LOCK_EX), 0);

    const JSONValue listed = answer("list_companies");
    ASSERT_EQ(listed.array()->size(), 2u);
    EXPECT_EQ(listed.array()->at(1),
              (JSONValue::Object{
                  {"id", killed},
                  {"state", "checking"},
                  {"problem",
                   "Bokföringen kontrolleras, eftersom ett program som hade den öppen avslutades "
                   "utan att stänga den. Försök igen om en stund."},
                  {"open_in_app", false},
              }));
    ::close(checking);
    const std::map<std::string, JSONValue> byId =
        listedById([&] { return answer("list_companies"); });
    EXPECT_EQ(*byId.at(killed)["name"], JSONValue("Avbruten AB"));
    EXPECT_EQ(*answer("get_company", JSONValue::Object{{"company_id", killed}})["name"],
              JSONValue("Avbruten AB"));
}

TEST_F(ReadToolsTest, GetCompanyGivesTheDetailsAndTheYearsLatestFirst)
{
    FiscalYear next = year.next();
    database.create(next);
    EXPECT_EQ(answer("get_company"),
              (JSONValue::Object{
                  {"name", "Exempel AB"},
                  {"organization_number", "556677-8899"},
                  {"legal_form", "Aktiebolag"},
                  {"accounting_method", "Kontantmetoden"},
                  {"vat_registered", true},
                  {"vat_period", "Kvartal"},
                  {"fiscal_years",
                   JSONValue::Array{
                       JSONValue::Object{{"id", next.id.text()},
                                         {"start", "2026-01-01"},
                                         {"end", "2026-12-31"},
                                         {"status", "Öppet"}},
                       JSONValue::Object{{"id", year.id.text()},
                                         {"start", "2025-01-01"},
                                         {"end", "2025-12-31"},
                                         {"status", "Öppet"}},
                   }},
              }));
}

TEST_F(ReadToolsTest, ListAccountsFiltersByNumberPrefixOrNameAndLeavesInactiveOnesOut)
{
    database.save(Account{1940, "Övriga bankkonton", false});
    database.save(Account{6219, "Konto 19 för test", true});

    struct Case
    {
        const char* name;
        JSONValue arguments;
        std::vector<std::int64_t> mustHave;
        std::vector<std::int64_t> mustLack;
    };

    const Case cases[] = {
        {"number prefix or name", JSONValue::Object{{"query", "19"}}, {1930, 6219}, {1940, 2019}},
        {"name in any letter case", JSONValue::Object{{"query", "FÖRETAGSKONTO"}}, {1930}, {1910}},
        {"inactive with the boolean true",
         JSONValue::Object{{"query", "19"}, {"include_inactive", true}},
         {1930, 1940},
         {}},
        {"inactive not with a text",
         JSONValue::Object{{"include_inactive", "true"}},
         {1930},
         {1940}},
        {"inactive not with a number", JSONValue::Object{{"include_inactive", 1}}, {1930}, {1940}},
        {"a query that is not a text lists all",
         JSONValue::Object{{"query", 19}},
         {1930, 3001},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> numbers;
        JSONValue listed = answer("list_accounts", c.arguments);
        for (const JSONValue& account : *listed.array())
            numbers.push_back(*account["number"]->integer());
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
        for (std::int64_t number : c.mustHave)
            EXPECT_NE(std::find(numbers.begin(), numbers.end(), number), numbers.end()) << number;
        for (std::int64_t number : c.mustLack)
            EXPECT_EQ(std::find(numbers.begin(), numbers.end(), number), numbers.end()) << number;
    }

    JSONValue inactive =
        answer("list_accounts", JSONValue::Object{{"query", "1940"}, {"include_inactive", true}});
    EXPECT_EQ(inactive,
              (JSONValue::Array{JSONValue::Object{
                  {"number", 1940}, {"name", "Övriga bankkonton"}, {"active", false}}}));
}

TEST_F(ReadToolsTest, ListTemplatesShowsActiveTemplatesWithTheirVatAndAmountKind)
{
    using Line = TemplateLine;
    database.save(BookingTemplate{Uuid::random(),
                                  "Omföring",
                                  TemplateCategory::other,
                                  VatRate{0},
                                  {Line{1630, Line::Side::debit, Line::Part::amount, false},
                                   Line{1930, Line::Side::credit, Line::Part::amount, false}},
                                  true,
                                  0});
    std::vector<BookingTemplate> templates = database.observeTemplates().current();
    auto named = [&](std::string_view name) {
        return *std::find_if(templates.begin(), templates.end(), [&](const BookingTemplate& t) {
            return t.name == name;
        });
    };
    BookingTemplate retired = named("Material 25 %");
    retired.isActive = false;
    database.save(retired);

    JSONValue::Object byName;
    JSONValue listed = answer("list_templates");
    for (const JSONValue& item : *listed.array())
        byName.emplace(*item["name"]->string(), item);
    EXPECT_EQ(byName.size(), templates.size() - 1);
    EXPECT_EQ(byName.count("Material 25 %"), 0u);

    EXPECT_EQ(byName["Kontorsmaterial 25 %"],
              (JSONValue::Object{
                  {"id", named("Kontorsmaterial 25 %").id.text()},
                  {"name", "Kontorsmaterial 25 %"},
                  {"category", "Inköp och kostnader"},
                  {"vat_percent", 25},
                  {"amount_is", "including VAT"},
                  {"asks_for_payment", true},
                  {"accounts", JSONValue::Array{6110, 2641, 1930}},
              }));
    // Every entry carries the seven keys; a template's accounts follow its lines.
    for (const auto& [name, item] : byName) {
        SCOPED_TRACE(name);
        std::vector<std::string> keys;
        for (const auto& [key, value] : *item.object())
            keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"accounts",
                                            "amount_is",
                                            "asks_for_payment",
                                            "category",
                                            "id",
                                            "name",
                                            "vat_percent"}));
    }
    EXPECT_EQ(*byName["Omföring"]["accounts"], (JSONValue::Array{1630, 1930}));
    EXPECT_EQ(*byName["Underentreprenör bygg, omvänd betalningsskyldighet"]["amount_is"],
              JSONValue("excluding VAT"));
    EXPECT_EQ(*byName["Omföring"]["asks_for_payment"], JSONValue(false));
    EXPECT_EQ(*byName["Omföring"]["category"], JSONValue("Övrigt"));
    EXPECT_EQ(*byName["Omföring"]["vat_percent"], JSONValue(0));
    EXPECT_EQ(*byName["Försäljning 12 %"]["vat_percent"], JSONValue(12));
    EXPECT_EQ(*byName["Försäljning 12 %"]["category"], JSONValue("Försäljning"));
}

TEST_F(ReadToolsTest, ListVouchersFiltersSortsAndLimitsLeniently)
{
    auto at = [&](const char* time) {
        clock.set(utc(time));
    };
    at("2025-03-01 10:00:00");
    Voucher posted = database.post(draft(day("2025-02-10"),
                                         {{6110, Money::kronor(100)}, {1930, Money::kronor(-100)}},
                                         "Pennor",
                                         "Kontorsvaruhuset"));
    at("2025-03-02 10:00:00");
    database.saveDraft(draft(day("2025-02-10"),
                             {{5410, Money::kronor(200)}, {1930, Money::kronor(-200)}},
                             "Skruvdragare",
                             "Bygghandeln"));
    at("2025-03-03 10:00:00");
    database.saveDraft(draft(day("2025-03-01"),
                             {{5611, Money::kronor(300)}, {1930, Money::kronor(-300)}},
                             "Bensin",
                             "Macken"));

    struct Case
    {
        const char* name;
        JSONValue arguments;
        std::vector<std::string> texts;
    };

    const std::vector<std::string> all{"Bensin", "Skruvdragare", "Pennor"};
    const Case cases[] = {
        {"no arguments: newest date first, then newest created", noArguments, all},
        {"drafts", JSONValue::Object{{"status", "draft"}}, {"Bensin", "Skruvdragare"}},
        {"posted", JSONValue::Object{{"status", "posted"}}, {"Pennor"}},
        {"a status in another case matches nothing", JSONValue::Object{{"status", "Posted"}}, {}},
        {"an unknown status matches nothing", JSONValue::Object{{"status", "utkast"}}, {}},
        {"a status that is no text means all", JSONValue::Object{{"status", 5}}, all},
        {"query on the text", JSONValue::Object{{"query", "PENN"}}, {"Pennor"}},
        {"query on the counterparty", JSONValue::Object{{"query", "bygg"}}, {"Skruvdragare"}},
        {"from and to on one day",
         JSONValue::Object{{"from", "2025-02-10"}, {"to", "2025-02-10"}},
         {"Skruvdragare", "Pennor"}},
        {"from", JSONValue::Object{{"from", "2025-02-11"}}, {"Bensin"}},
        {"an invalid from is no bound", JSONValue::Object{{"from", "2025-13-01"}}, all},
        {"a from in another form is no bound", JSONValue::Object{{"from", "1/2/2025"}}, all},
        {"limit", JSONValue::Object{{"limit", 2}}, {"Bensin", "Skruvdragare"}},
        {"limit as text", JSONValue::Object{{"limit", "1"}}, {"Bensin"}},
        {"limit as a whole double",
         JSONValue::Object{{"limit", JSONValue::floating(1.0)}},
         {"Bensin"}},
        {"limit with a fraction falls back",
         JSONValue::Object{{"limit", JSONValue::floating(2.5)}},
         all},
        {"limit 0", JSONValue::Object{{"limit", 0}}, {}},
        {"a negative limit lists nothing", JSONValue::Object{{"limit", -3}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JSONValue listed = answer("list_vouchers", c.arguments);
        EXPECT_EQ(voucherTexts(listed), c.texts);
        EXPECT_EQ(*listed["fiscal_year"], JSONValue("2025"));
    }

    // A cut list says that more vouchers match; a whole one keeps its two keys, also under a
    // limit beyond the bound.
    struct Cut
    {
        JSONValue limit;
        std::size_t listed;
        bool more;
    };

    for (const Cut& c :
         {Cut{2, 2, true}, Cut{0, 0, true}, Cut{3, 3, false}, Cut{1'000'000'000, 3, false}}) {
        SCOPED_TRACE(c.limit.encoded());
        JSONValue listed = answer("list_vouchers", JSONValue::Object{{"limit", c.limit}});
        EXPECT_EQ(listed["vouchers"]->array()->size(), c.listed);
        EXPECT_EQ(listed.object()->size(), c.more ? 3u : 2u);
        if (c.more) {
            EXPECT_EQ(*listed["more"], JSONValue(true));
        }
    }

    JSONValue vouchers = *answer("list_vouchers")["vouchers"];
    EXPECT_EQ(vouchers.array()->back(),
              (JSONValue::Object{
                  {"id", posted.id.text()},
                  {"reference", "A1"},
                  {"status", "posted"},
                  {"date", "2025-02-10"},
                  {"text", "Pennor"},
                  {"counterparty", "Kontorsvaruhuset"},
                  {"lines",
                   JSONValue::Array{
                       JSONValue::Object{{"account", 6110}, {"amount", "100.00"}, {"note", ""}},
                       JSONValue::Object{{"account", 1930}, {"amount", "-100.00"}, {"note", ""}},
                   }},
                  {"attachments", JSONValue::Array{}},
              }));
    EXPECT_EQ(*vouchers.array()->front()["reference"], JSONValue());
    EXPECT_EQ(*vouchers.array()->front()["status"], JSONValue("draft"));

    // A draft another program wrote in a form this one does not read is named in Swedish after
    // the answer, and the rest of the list is answered.
    auto other = sqlite::Connection::open(library.folder(companyId) / "varnolt.sqlite");
    other.execute("UPDATE voucher SET createdAt = '2026-03-01T00:00:00Z' WHERE text = 'Bensin'");
    const Uuid foreign = *other.fetchOne<Uuid>("SELECT id FROM voucher WHERE text = 'Bensin'");
    other.close();
    const testing::ToolAnswer listed = call("list_vouchers");
    ASSERT_FALSE(listed.isError) << listed.text();
    EXPECT_EQ(voucherTexts(listed.json()), (std::vector<std::string>{"Skruvdragare", "Pennor"}));
    // After it, as another program wrote the file, the notices of the check of the books.
    ASSERT_GE(listed.content.size(), 2u);
    EXPECT_EQ(*listed.content[1]["text"],
              JSONValue("En rad kunde inte läsas och visas inte i listan. Raden med id "
                        + foreign.text()
                        + " i tabellen voucher kan inte läsas: kolumnen createdAt innehåller "
                          "texten ”2026-03-01T00:00:00Z”, men Varnolt väntar sig en tidpunkt "
                          "(ÅÅÅÅ-MM-DD TT:MM:SS.mmm)."));
}

TEST_F(ReadToolsTest, YearRefusalsEndTheCall)
{
    EXPECT_EQ(refusal("list_vouchers", JSONValue::Object{{"fiscal_year_id", "2025"}}),
              "Hittade inget räkenskapsår med det id:t. Se get_company.");
    EXPECT_EQ(refusal("get_account_balances", JSONValue::Object{{"fiscal_year_id", "2025"}}),
              "Hittade inget räkenskapsår med det id:t. Se get_company.");
}

TEST_F(ReadToolsTest, SearchTextsPastTheirBoundAreRefusedWithoutBeingRead)
{
    // A query is refused where it arrives, before it is lowered, copied or searched for.
    const std::string pastBound(1001, 'a');
    for (const char* tool : {"list_vouchers", "list_accounts"}) {
        SCOPED_TRACE(tool);
        EXPECT_EQ(refusal(tool, JSONValue::Object{{"query", pastBound}}),
                  "query är för lång: högst 1\u00A0000 tecken.");
        EXPECT_NO_THROW(answer(tool, JSONValue::Object{{"query", std::string(1000, 'a')}}));
    }
}

TEST_F(ReadToolsTest, AccountBalancesListMovedAccountsAndTheResultSoFar)
{
    EXPECT_EQ(answer("get_account_balances"),
              (JSONValue::Object{{"fiscal_year", "2025"},
                                 {"result_so_far", "0.00"},
                                 {"accounts", JSONValue::Array{}}}));

    database.setOpeningBalances({{1930, Money::kronor(1000)}, {2081, Money::kronor(-1000)}},
                                year.id);
    database.post(
        draft(day("2025-02-01"), {{1930, Money(123450)}, {3001, Money(-123450)}}, "Försäljning"));
    // Lines that cancel out on an account without an opening balance leave it out.
    database.post(
        draft(day("2025-02-02"), {{1910, Money::kronor(50)}, {1930, Money::kronor(-50)}}));
    database.post(
        draft(day("2025-02-03"), {{1930, Money::kronor(50)}, {1910, Money::kronor(-50)}}));
    // Drafts do not count.
    database.saveDraft(
        draft(day("2025-02-04"), {{6110, Money::kronor(9)}, {1930, Money::kronor(-9)}}));

    auto row = [](std::int64_t account,
                  const char* name,
                  const char* opening,
                  const char* change,
                  const char* closing) {
        return JSONValue::Object{{"account", account},
                                 {"name", name},
                                 {"opening", opening},
                                 {"change", change},
                                 {"closing", closing}};
    };
    std::vector<Account> chart = database.observeAccounts().current();
    auto name = [&](std::int64_t number) {
        return std::find_if(
                   chart.begin(), chart.end(), [&](const Account& a) { return a.number == number; })
            ->name;
    };
    EXPECT_EQ(answer("get_account_balances", JSONValue::Object{{"fiscal_year_id", year.id.text()}}),
              (JSONValue::Object{
                  {"fiscal_year", "2025"},
                  {"result_so_far", "1234.50"},
                  {"accounts",
                   JSONValue::Array{
                       row(1930, name(1930).c_str(), "1000.00", "1234.50", "2234.50"),
                       row(2081, name(2081).c_str(), "-1000.00", "0.00", "-1000.00"),
                       row(3001, name(3001).c_str(), "0.00", "-1234.50", "-1234.50"),
                   }},
              }));
}

// A kept sum changed by another program is found by the check that starts when the server first
// opens the company, rebuilt from the lines, and told once in the next answer; the balances are
// the lines' again.
TEST_F(ReadToolsTest, TheBooksCheckIsToldInTheNextAnswer)
{
    database.post(
        draft(day("2025-02-01"), {{1930, Money(123450)}, {3001, Money(-123450)}}, "Försäljning"));
    auto other =
        sqlite::Connection::open(library.folder(companyId) / AppDatabase::databaseFilename);
    other.execute("INSERT INTO ledgerSumWrite VALUES (1);"
                  "UPDATE ledgerDaySum SET amount = amount + 5000000 WHERE account = 1930;"
                  "DELETE FROM ledgerSumWrite");

    // Answered from the lines while the check runs, never from the changed sums, and said to be
    // so unless the check ended first; what it found is told once, in that answer or the next.
    const testing::ToolAnswer first = call("get_account_balances");
    EXPECT_EQ(*first.json()["result_so_far"], JSONValue("1234.50"));
    tools->waitForBooksChecks();
    const testing::ToolAnswer next = call("get_account_balances");
    EXPECT_EQ(
        toldAfterTheCheck({first, next}),
        std::vector<std::string>{
            "Meddelande från Varnolt om bokföringen i Exempel AB: "
            "Bokföringen i företagets databas har ändrats utanför Varnolt, av ett annat "
            "program.\n\n"
            "Summorna per dag och konto stämde inte med de bokförda raderna på ett ställe: "
            "antingen summorna eller raderna själva har ändrats. Varnolt har byggt om summorna "
            "från "
            "raderna, så översikten och rapporterna visar nu det som raderna säger. Ombyggnaden "
            "står i behandlingshistoriken.\n\n"
            "Om det var raderna som ändrades stämmer siffrorna inte med det som bokfördes. Ta reda "
            "på vilket program som ändrade bokföringen. Behöver du lägga tillbaka en "
            "säkerhetskopia från tiden före ändringen, avsluta då först Varnolt och alla "
            "AI-program som använder företaget."});
    EXPECT_EQ(*next.json()["result_so_far"], JSONValue("1234.50"));
    EXPECT_EQ(call("get_company").content.size(), 1u);
    EXPECT_EQ(auditSummaries().back(),
              "Byggde om summorna per dag och konto från de bokförda raderna: de stämde inte på "
              "ett ställe");
}

// The window checks the company it has open: until its check has ended after another program's
// write, every answer says the figures are being checked, and what the check found reaches every
// caller once, relayed ones too, whatever tool it calls.
TEST_F(ReadToolsTest, TheWindowsCheckIsToldToEveryCallerAndItsFiguresAreSaidToBeCheckedUntilThen)
{
    database.post(
        draft(day("2025-02-01"), {{1930, Money(123450)}, {3001, Money(-123450)}}, "Försäljning"));
    tools->useOpenDatabase(companyId, database);
    const auto windowChecks = [&] {
        tools->booksChecked(companyId, booksCheckMessage(database.checkBooks()));
    };
    windowChecks();
    const AccessContext assistant = relayed({companyId});
    const AccessContext reader = relayed({companyId}, false);
    EXPECT_EQ(notices(call("get_account_balances", noArguments, assistant)),
              std::vector<std::string>{});

    auto other =
        sqlite::Connection::open(library.folder(companyId) / AppDatabase::databaseFilename);
    other.execute("INSERT INTO ledgerSumWrite VALUES (1);"
                  "UPDATE ledgerDaySum SET amount = amount + 5000000 WHERE account = 1930;"
                  "DELETE FROM ledgerSumWrite");
    other.close();
    for (const char* tool : {"get_account_balances", "get_company", "list_vouchers"}) {
        SCOPED_TRACE(tool);
        const testing::ToolAnswer answered = call(tool, noArguments, assistant);
        EXPECT_EQ(notices(answered), std::vector<std::string>{beingChecked});
        if (std::string_view(tool) == "get_account_balances") {
            EXPECT_EQ(*answered.json()["result_so_far"], JSONValue("1234.50"));
        }
    }

    windowChecks();
    const std::vector<std::string> found = notices(call("list_companies", noArguments, assistant));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found.front().starts_with(
        "Meddelande från Varnolt om bokföringen i Exempel AB: Bokföringen i företagets databas "
        "har ändrats utanför Varnolt, av ett annat program.\n\nSummorna per dag och konto stämde "
        "inte"))
        << found.front();
    for (const AccessContext& caller : {reader, AccessContext::local()})
        EXPECT_EQ(notices(call("get_company", noArguments, caller)), found);
    for (const AccessContext& caller : {assistant, reader, AccessContext::local()})
        EXPECT_EQ(notices(call("get_account_balances", noArguments, caller)),
                  std::vector<std::string>{});
}

// A file that fails SQLite's own check: the server's check tells it, every call after that is
// refused in Swedish, and nothing more is written into the file.
TEST_F(ReadToolsTest, ADamagedFileIsToldAndNeitherReadNorWrittenAfterwards)
{
    database.post(
        draft(day("2025-02-01"), {{1930, Money(123450)}, {3001, Money(-123450)}}, "Försäljning"));
    const auto file = library.folder(companyId) / AppDatabase::databaseFilename;
    testing::damage(file);
    auto other = sqlite::Connection::open(file);
    const auto rows = [&] {
        return other
            .fetchOne<std::string>("SELECT (SELECT count(*) FROM auditEvent) || '/' || "
                                   "(SELECT count(*) FROM voucher)")
            .value();
    };
    const std::string before = rows();

    (void)call("get_company");
    tools->waitForBooksChecks();
    for (const char* tool : {"list_vouchers", "get_account_balances", "get_company"}) {
        SCOPED_TRACE(tool);
        const std::string refused = refusal(tool);
        EXPECT_NE(refused.find("Företagets databas är skadad"), std::string::npos) << refused;
    }
    EXPECT_EQ(rows(), before);
    JSONValue listed = answer("list_companies");
    ASSERT_EQ(listed.array()->size(), 1u);
    EXPECT_EQ(*listed.array()->front()["state"], JSONValue("damaged"));

    // A server started after the finding refuses the first call at once, before any check of its
    // own, and writes no draft.
    tools.reset();
    tools = VarnoltTools::create(library, clock);
    MCPServer later("varnolt", "1", VarnoltTools::instructions(), tools->tools());
    const auto laterCall = [&](const std::string& name, const JSONValue& arguments) {
        return later.handle(
            JSONValue::Object{
                {"jsonrpc", "2.0"},
                {"id", 1},
                {"method", "tools/call"},
                {"params", JSONValue::Object{{"name", name}, {"arguments", arguments}}},
            },
            AccessContext::local());
    };
    const auto draftCall =
        laterCall("create_voucher_draft",
                  JSONValue::Object{{"date", "2025-02-02"},
                                    {"text", "Kontorsmaterial"},
                                    {"lines",
                                     JSONValue::Array{
                                         JSONValue::Object{{"account", 6110}, {"amount", "100"}},
                                         JSONValue::Object{{"account", 1930}, {"amount", "-100"}},
                                     }}});
    ASSERT_TRUE(draftCall.has_value());
    const JSONValue* result = (*draftCall)["result"];
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*(*result)["isError"], JSONValue(true));
    const std::string refused = *(*(*result)["content"]->array())[0]["text"]->string();
    EXPECT_NE(refused.find("Företagets databas är skadad"), std::string::npos) << refused;
    EXPECT_EQ(rows(), before);
}

// Another program drops a guard while the server runs and moves a sum behind it: the next call
// notices the schema change before it answers, puts the guard back and checks the books again;
// that answer or the next tells of both, and the balances are the lines' again.
TEST_F(ReadToolsTest, AGuardDroppedWhileTheServerRunsIsPutBackBeforeTheNextAnswer)
{
    database.post(
        draft(day("2025-02-01"), {{1930, Money(123450)}, {3001, Money(-123450)}}, "Försäljning"));
    EXPECT_EQ(toldAfterTheCheck({call("get_company")}), std::vector<std::string>{});
    tools->waitForBooksChecks();

    sqlite3* plain = nullptr;
    const auto file = library.folder(companyId) / AppDatabase::databaseFilename;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(plain, 10000);
    const char* change = "UPDATE ledgerDaySum SET amount = amount + 5000000 WHERE account = 1930";
    EXPECT_EQ(sqlite3_exec(plain, change, nullptr, nullptr, nullptr), SQLITE_ERROR);
    EXPECT_EQ(sqlite3_exec(
                  plain, "DROP TRIGGER ledgerDaySum_update_by_posting", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(plain, change, nullptr, nullptr, nullptr), SQLITE_OK);

    const testing::ToolAnswer noticed = call("get_company");
    tools->waitForBooksChecks();
    EXPECT_EQ(sqlite3_exec(plain, change, nullptr, nullptr, nullptr), SQLITE_ERROR);
    sqlite3_close(plain);
    const testing::ToolAnswer balances = call("get_account_balances");
    // The check the restore starts may end before that answer is sent or after it: it is told
    // once, in that answer or the next.
    EXPECT_EQ(
        toldAfterTheCheck({noticed, balances}),
        std::vector<std::string>{
            "Meddelande från Varnolt om bokföringen i Exempel AB: Skyddet "
            "ledgerDaySum_update_by_posting i företagets databas saknades. Så blir det bara "
            "när ett annat program har ändrat filen. Varnolt har lagt tillbaka det som det "
            "ska vara; det står i behandlingshistoriken. Bokföringen kontrolleras på nytt.\n\n"
            "Bokföringen i företagets databas har ändrats utanför Varnolt, av ett annat "
            "program.\n\n"
            "Summorna per dag och konto stämde inte med de bokförda raderna på ett ställe: "
            "antingen summorna eller raderna själva har ändrats. Varnolt har byggt om "
            "summorna från raderna, så översikten och rapporterna visar nu det som raderna "
            "säger. Ombyggnaden står i behandlingshistoriken.\n\n"
            "Om det var raderna som ändrades stämmer siffrorna inte med det som bokfördes. "
            "Ta reda på vilket program som ändrade bokföringen. Behöver du lägga tillbaka en "
            "säkerhetskopia från tiden före ändringen, avsluta då först Varnolt och alla "
            "AI-program som använder företaget."});
    EXPECT_EQ(*balances.json()["result_so_far"], JSONValue("1234.50"));
}

TEST_F(ReadToolsTest, ListInboxShowsDocumentsThatNothingUsesYet)
{
    clock.set(utc("2025-03-31 22:30:00")); // 1 April in Stockholm
    Attachment receipt = importDocument("kvitto", "kvitto.pdf");
    EXPECT_EQ(answer("list_inbox"),
              (JSONValue::Array{JSONValue::Object{{"id", receipt.id.text()},
                                                  {"filename", "kvitto.pdf"},
                                                  {"imported", "2025-04-01"},
                                                  {"bytes", 6}}}));

    VoucherDetail withReceipt =
        draft(day("2025-03-31"), {{6110, Money::kronor(10)}, {1930, Money::kronor(-10)}});
    withReceipt.attachments.push_back(receipt);
    database.saveDraft(withReceipt);
    EXPECT_EQ(answer("list_inbox"), JSONValue::Array{});

    database.deleteDraft(withReceipt.id());
    EXPECT_EQ(answer("list_inbox").array()->size(), 1u);

    // A document another program wrote in a form this one does not read is named in Swedish
    // after the answer, and the rest is listed.
    const Attachment foreign = importDocument("faktura", "faktura.pdf");
    sqlite::Connection::open(library.folder(companyId) / "varnolt.sqlite")
        .execute("UPDATE attachment SET importedAt = '2025-04-01T09:00:00Z' WHERE id = ?",
                 foreign.id);
    const testing::ToolAnswer listed = call("list_inbox");
    ASSERT_FALSE(listed.isError) << listed.text();
    ASSERT_EQ(listed.json().array()->size(), 1u);
    EXPECT_EQ(*listed.json().array()->front()["filename"], JSONValue("kvitto.pdf"));
    // Another program's write may also be told as being checked, beside the row's notice.
    const JSONValue named("En rad kunde inte läsas och visas inte i listan. Raden med id "
                          + foreign.id.text()
                          + " i tabellen attachment kan inte läsas: kolumnen importedAt innehåller "
                            "texten ”2025-04-01T09:00:00Z”, men Varnolt väntar sig en tidpunkt "
                            "(ÅÅÅÅ-MM-DD TT:MM:SS.mmm).");
    std::size_t namings = 0;
    for (std::size_t i = 1; i < listed.content.size(); ++i) {
        const JSONValue& text = *listed.content[i]["text"];
        ASSERT_NE(text.string(), nullptr);
        if (text == named)
            ++namings;
    }
    EXPECT_EQ(namings, 1u);
}

} // namespace
} // namespace varnolt

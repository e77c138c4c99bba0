/*
 * Gives the tool tests a company to work on and short ways to call a tool and read its answer. The
 * constructor builds everything in member order, from the folder to the server. A call then passes
 * through MCPServer::handle as a JSON-RPC message and comes back as a ToolAnswer, which answer()
 * and refusal() check for success or failure. Unexpected shapes are recorded as test failures and
 * an empty value is returned, so a test runs on and reports what else differs.
 */
#include "ToolFixture.h"

#include <algorithm>
#include <span>

#include "database/AttachmentStore.h"

namespace varnolt::testing {

JSONValue ToolAnswer::json() const
{
    return JSONValue::parse(text());
}

std::string ToolAnswer::text() const
{
    // The order matters: front() needs a non-empty array, the lookup gives null when there is no
    // "text", and string() gives null when it is not a string.
    if (content.empty() || content.front()["text"] == nullptr
        || content.front()["text"]->string() == nullptr) {
        // ADD_FAILURE lets the function return a value; the ASSERT macros work only in functions
        // returning void.
        ADD_FAILURE() << "the answer has no text item";
        return {};
    }
    return *content.front()["text"]->string();
}

namespace {

// Runs inside the constructor's initialiser list, so the company is complete and active before the
// fixture opens its own database handle. The handle used for the set-up is a temporary.
std::string setUpCompany(const CompanyLibrary& library, const Company& company, FiscalYear year)
{
    library.setAllowsAIAccess(true);
    std::string id = library.create();
    library.open(id).setUp(company, year);
    library.setActiveId(id);
    return id;
}

} // namespace

// Initialisation follows the declaration order in the class: companyId needs library, company and
// year, and database needs companyId. Moving a member there changes this order. Library and tools
// are given the same clock.
ToolFixture::ToolFixture()
    : clock(utc("2025-03-15 09:00:00"))
    , library(dir / "data", clock)
    , company(exampleCompany(LegalForm::limitedCompany))
    , year(FiscalYear::calendarYear(2025))
    , companyId(setUpCompany(library, company, year))
    , database(library.open(companyId))
    , tools(VarnoltTools::create(library, clock))
    , server("varnolt", "1", VarnoltTools::instructions(), tools->tools())
{}

ToolAnswer
ToolFixture::call(const std::string& name, const JSONValue& arguments, const AccessContext& access)
{
    JSONValue message = JSONValue::Object{
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"method", "tools/call"},
        {"params", JSONValue::Object{{"name", name}, {"arguments", arguments}}},
    };
    std::optional<JSONValue> response = server.handle(message, access);
    ToolAnswer answer;
    const JSONValue* result = response ? (*response)["result"] : nullptr;
    // A protocol error has no "result", unlike a tool that refuses, which answers with a result
    // marked isError.
    if (result == nullptr) {
        ADD_FAILURE() << "no result: " << (response ? response->encoded() : "nothing");
        return answer;
    }
    if (const JSONValue* content = (*result)["content"]; content != nullptr && content->array())
        answer.content = *content->array();
    // A missing or non-boolean isError counts as success.
    if (const JSONValue* isError = (*result)["isError"]; isError != nullptr)
        answer.isError = isError->boolean().value_or(false);
    return answer;
}

JSONValue ToolFixture::answer(const std::string& name,
                              const JSONValue& arguments,
                              const AccessContext& access)
{
    ToolAnswer answer = call(name, arguments, access);
    EXPECT_FALSE(answer.isError) << answer.text();
    // A refusal's message need not be JSON, so it isn't parsed.
    return answer.isError ? JSONValue() : answer.json();
}

// Returns the text even when the call unexpectedly succeeded, so the test's own comparison shows
// it too.
std::string ToolFixture::refusal(const std::string& name,
                                 const JSONValue& arguments,
                                 const AccessContext& access)
{
    ToolAnswer answer = call(name, arguments, access);
    EXPECT_TRUE(answer.isError) << answer.text();
    return answer.text();
}

VoucherDetail ToolFixture::draft(Day date,
                                 const std::vector<Line>& lines,
                                 std::string text,
                                 std::string counterparty) const
{
    return voucherDraft(
        year.id, date, lines, std::move(text), std::move(counterparty), clock.now());
}

Attachment ToolFixture::importDocument(std::string_view bytes, std::string_view filename) const
{
    auto data = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // "kvitto.pdf" has its last dot at 6, so the extension starts at 7 and is "pdf". Without a
    // dot, npos + 1 wraps to 0 and the whole name is looked up.
    std::string extension(filename.substr(std::min(filename.rfind('.') + 1, filename.size())));
    UniformType type = UniformType::forFilenameExtension(extension).value_or(UniformType::data());
    return database.importAttachment(data, filename, type).attachment;
}

std::vector<std::string> ToolFixture::auditSummaries() const
{
    std::vector<AuditEvent> events = database.observeAuditLog().current();
    std::vector<std::string> summaries;
    // Walks backwards because the log comes newest first.
    for (auto event = events.rbegin(); event != events.rend(); ++event)
        summaries.push_back(event->summary);
    return summaries;
}

AccessContext relayed(const std::vector<std::string>& companies, bool canWrite)
{
    JSONValue::Array list;
    for (const std::string& id : companies)
        list.emplace_back(id);
    JSONValue::Object grant{{"companies", std::move(list)}, {"client", "Webbtjänst"}};
    // Without write access the key is left out altogether instead of being given another value.
    if (canWrite)
        grant.emplace("permission", "drafts");
    return AccessContext::remote(grant);
}

} // namespace varnolt::testing

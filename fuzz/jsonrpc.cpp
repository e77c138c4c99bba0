// One JSON-RPC line as the MCP server reads it, answered against a real company in a
// temporary folder (local and relayed callers).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "database/AppDatabase.h"
#include "database/CompanyLibrary.h"
#include "mcp/JSONValue.h"
#include "mcp/MCPServer.h"
#include "mcp/VarnoltTools.h"
#include "mcp/protocol/AccessContext.h"

using namespace varnolt;

namespace {

// A fixed time keeps runs repeatable.
class FixedClock : public Clock
{
public:
    Instant now() const override { return Instant{std::chrono::milliseconds{1742029200000}}; }
};

struct Books
{
    Books()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnolt-fuzz-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        library = std::make_unique<CompanyLibrary>(folder / "data", clock);
        library->setAllowsAIAccess(true);
        companyId = library->create();
        Company company;
        company.id = Uuid::random();
        company.name = "Exempel AB";
        company.organizationNumber = "556677-8899";
        company.legalForm = LegalForm::limitedCompany;
        company.registeredOffice = "Lund";
        company.vatPeriod = VatPeriod::quarter;
        library->open(companyId).setUp(company, FiscalYear::calendarYear(2025));
        library->setActiveId(companyId);
        tools = VarnoltTools::create(*library, clock);
        server = std::make_unique<MCPServer>(
            "varnolt", "1", VarnoltTools::instructions(), tools->tools());
    }

    ~Books()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    FixedClock clock;
    std::filesystem::path folder;
    std::unique_ptr<CompanyLibrary> library;
    std::string companyId;
    std::shared_ptr<VarnoltTools> tools;
    std::unique_ptr<MCPServer> server;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Books books;
    JSONValue message;
    try {
        message = JSONValue::parse({reinterpret_cast<const char*>(data), size});
    } catch (const JSONParseError&) {
        return 0;
    }
    // What a parsed value writes out is JSON again, and settles after one more round (a whole
    // floating-point value is written without a fraction, so -0.0 and 1e2 come back as integers).
    const std::string text = JSONValue::parse(message.encoded()).encoded();
    if (JSONValue::parse(text).encoded() != text)
        std::abort();
    const AccessContext relayed = AccessContext::remote(JSONValue::Object{
        {"companies", JSONValue::Array{JSONValue(books.companyId)}}, {"client", "Fuzz"}});
    for (const AccessContext& access : {AccessContext::local(), relayed}) {
        if (const auto answer = books.server->handle(message, access))
            (void)JSONValue::parse(answer->encoded());
    }
    return 0;
}

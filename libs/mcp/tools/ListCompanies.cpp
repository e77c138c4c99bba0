#include <algorithm>

#include "mcp/VarnoltTools.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

namespace {

// What list_companies calls books that cannot be opened.
const char* unusableState(CompanyLibrary::Entry::Condition condition)
{
    using Condition = CompanyLibrary::Entry::Condition;
    switch (condition) {
    case Condition::damaged:
        return "damaged";
    case Condition::severalNames:
        return "several_names";
    case Condition::otherCompany:
        return "other_company";
    default:
        return "unreadable";
    }
}

} // namespace

MCPTool VarnoltTools::listCompaniesTool()
{
    return MCPTool{
        .name = "list_companies",
        .description = "The companies in Varnolt and which one is open in the app.",
        .inputSchema = detail::toolSchema({}, {}),
        .readOnly = true,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue&, const AccessContext& access) {
                return self->listCompanies(access);
            },
    };
}

JSONValue::Array VarnoltTools::listCompanies(const AccessContext& access)
{
    checkLocalAccess(access);
    using Condition = CompanyLibrary::Entry::Condition;
    std::optional<std::string> active = m_library.activeId();
    JSONValue::Array companies;
    for (const CompanyLibrary::Entry& entry : m_library.entries()) {
        if (access.companies
            && std::find(access.companies->begin(), access.companies->end(), entry.id)
                   == access.companies->end())
            continue;
        // Books that are there but cannot be opened are listed with what is wrong, so that
        // neither the client nor the user takes them for lost.
        if (entry.isUnusable()) {
            companies.emplace_back(JSONValue::Object{
                {"id", entry.id},
                {"state", unusableState(entry.condition)},
                {"problem", entry.problem},
                {"open_in_app", active == entry.id},
            });
            continue;
        }
        // The listing does not wait for a left log's check; the company opens once it has ended.
        if (entry.condition == Condition::beingChecked) {
            companies.emplace_back(JSONValue::Object{
                {"id", entry.id},
                {"state", "checking"},
                {"problem", entry.problem},
                {"open_in_app", active == entry.id},
            });
            continue;
        }
        if (!entry.isSetUp()) {
            // A folder whose database file is missing or empty held books once: listed with what
            // is wrong, unlike one still being set up.
            if (std::optional<MissingBooks> missing = missingBooks(m_library, entry.id))
                companies.emplace_back(JSONValue::Object{
                    {"id", entry.id},
                    {"state", missing->state},
                    {"problem", std::move(missing->problem)},
                    {"open_in_app", active == entry.id},
                });
            continue;
        }
        companies.emplace_back(JSONValue::Object{
            {"id", entry.id},
            {"name", *entry.name},
            {"organization_number", entry.organizationNumber.value_or("")},
            {"open_in_app", active == entry.id},
        });
    }
    return MCPTool::text(companies);
}

} // namespace varnolt

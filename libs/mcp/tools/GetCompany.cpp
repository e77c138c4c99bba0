#include "mcp/VarnoltTools.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

MCPTool VarnoltTools::getCompanyTool()
{
    return MCPTool{
        .name = "get_company",
        .description = "The company's details (legal form, accounting method, VAT) and its fiscal "
                       "years (räkenskapsår).",
        .inputSchema = detail::toolSchema({}, {}),
        .readOnly = true,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                return self->getCompany(arguments, access);
            },
    };
}

JSONValue::Array VarnoltTools::getCompany(const JSONValue& arguments, const AccessContext& access)
{
    context(arguments, access);
    detail::toolNotBuilt();
}

} // namespace varnolt

/*
 * Builds the rights a caller acts under and hashes them for use as a map key. A local caller gets
 * fixed, full rights; a relayed one gets what its grant spells out, and what is missing or of
 * another type falls to the narrower choice. The hash covers the same fields as the defaulted
 * equality, so equal contexts find one entry.
 */
#include "mcp/protocol/AccessContext.h"

#include "mcp/protocol/OutsideText.h"

namespace varnolt {

AccessContext AccessContext::local()
{
    return AccessContext{
        .companies = std::nullopt,
        .canWrite = true,
        .allowsLocalFiles = true,
        .client = "AI-assistent på datorn",
        .isLocal = true,
    };
}

AccessContext AccessContext::remote(const JSONValue& grant)
{
    // Passed on even when empty, so a malformed grant shows no company; an absent list would show
    // all.
    std::vector<std::string> companies;
    if (const JSONValue* list = grant["companies"]; list != nullptr && list->array() != nullptr)
        for (const JSONValue& element : *list->array())
            if (const std::string* id = element.string())
                companies.push_back(*id);

    const JSONValue* permission = grant["permission"];
    bool canWrite = permission != nullptr && permission->string() != nullptr
                    && *permission->string() == "drafts";

    const JSONValue* client = grant["client"];
    // The label goes into every audit entry the caller's writes make: a name, however long the
    // relay's text.
    std::string label =
        client != nullptr && client->string() != nullptr
            ? OutsideText::shownName(*client->string(), longestClientLabel, "AI-tjänst")
            : "AI-tjänst";
    return AccessContext{
        .companies = std::move(companies),
        .canWrite = canWrite,
        .allowsLocalFiles = false,
        .client = std::move(label),
        .isLocal = false,
    };
}

} // namespace varnolt

std::size_t
std::hash<varnolt::AccessContext>::operator()(const varnolt::AccessContext& access) const noexcept
{
    auto combine = [](std::size_t seed, std::size_t value) {
        return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    };
    // Absent and empty lists mean opposite rights, so they start from different seeds. The ids are
    // mixed in list order, which operator== heeds too.
    std::size_t seed = access.companies.has_value() ? 1 : 0;
    if (access.companies)
        for (const std::string& id : *access.companies)
            seed = combine(seed, std::hash<std::string>()(id));
    seed = combine(seed, access.canWrite);
    seed = combine(seed, access.allowsLocalFiles);
    seed = combine(seed, std::hash<std::string>()(access.client));
    return combine(seed, access.isLocal);
}

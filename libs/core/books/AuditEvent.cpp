#include "core/books/AuditEvent.h"

namespace varnolt {

namespace {

struct KindInfo
{
    std::string_view title;
    AuditCategory category;
};

// Indexed by the kind's position in the declaration.
constexpr std::array<KindInfo, 21> kindInfo{{
    {"Programstart", AuditCategory::other},
    {"Företagsuppgifter", AuditCategory::settings},
    {"Räkenskapsår skapat", AuditCategory::settings},
    {"Räkenskapsår stängt", AuditCategory::bookkeeping},
    {"Ingående balanser", AuditCategory::settings},
    {"Kontoplan", AuditCategory::settings},
    {"Bokföring", AuditCategory::bookkeeping},
    {"Rättelse", AuditCategory::bookkeeping},
    {"Underlag tillagt", AuditCategory::attachments},
    {"Underlag borttaget", AuditCategory::attachments},
    {"Konteringsmallar", AuditCategory::settings},
    {"Momskoder", AuditCategory::settings},
    {"Momsdeklaration", AuditCategory::bookkeeping},
    {"Fakturering", AuditCategory::bookkeeping},
    {"Export och arkiv", AuditCategory::other},
    {"Import", AuditCategory::other},
    {"Anläggningsregister", AuditCategory::settings},
    {"Påminnelse", AuditCategory::bookkeeping},
    {"Skatteberäkning", AuditCategory::bookkeeping},
    {"AI-assistent (MCP)", AuditCategory::connections},
    {"Kontroll av bokföringen", AuditCategory::bookkeeping},
}};

static_assert(StoredTextCases<AuditKind>::values.size() == kindInfo.size());

const KindInfo& info(AuditKind kind)
{
    return kindInfo.at(static_cast<std::size_t>(kind));
}

} // namespace

std::string_view title(AuditKind kind)
{
    return info(kind).title;
}

AuditCategory auditCategory(AuditKind kind)
{
    return info(kind).category;
}

std::string_view title(AuditCategory category)
{
    switch (category) {
    case AuditCategory::bookkeeping:
        return "Bokföring";
    case AuditCategory::attachments:
        return "Underlag";
    case AuditCategory::settings:
        return "Inställningar";
    case AuditCategory::connections:
        return "AI och telefon";
    case AuditCategory::other:
        return "Övrigt";
    }
    return {};
}

} // namespace varnolt

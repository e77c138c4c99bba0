/*
 * Gives audit kinds and categories their Swedish titles, and rewrites stored audit summaries for
 * reading. Titles and categories of kinds come from one table indexed by the enum value. The
 * rewriting scans the summary from left to right, copies ordinary text byte by byte and replaces
 * each stored amount with its formatted form, adding a colon after a posting line's account.
 */
#include "core/books/AuditEvent.h"

#include "core/foundation/Money.h"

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

// Compares the counts only: two swapped rows would still compile, so a new kind's row must stand
// at the kind's own position.
static_assert(StoredTextCases<AuditKind>::values.size() == kindInfo.size());

// A value past the end of the table makes at() throw std::out_of_range instead of reading beyond
// it.
const KindInfo& info(AuditKind kind)
{
    return kindInfo.at(static_cast<std::size_t>(kind));
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The length of a stored amount ("-?digits.dd") at `at`, bounded by what can stand around a
// figure; 0 when none starts there.
std::size_t amountAt(std::string_view text, std::size_t at)
{
    // Keeps a match from starting inside a longer figure: in "x12.50" neither the 1 nor the 2
    // qualifies. The start of the text also counts as a boundary.
    if (at > 0) {
        const char before = text[at - 1];
        if (before != ' ' && before != '[' && before != '(')
            return 0;
    }
    std::size_t end = at;
    if (end < text.size() && text[end] == '-')
        ++end;
    const std::size_t digits = end;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    // The length test must precede the indexing, as it keeps the point and both decimals within
    // the text. "12.5" stops there: 2 + 3 is more than 4.
    if (end == digits || end + 3 > text.size() || text[end] != '.' || !isDigit(text[end + 1])
        || !isDigit(text[end + 2]))
        return 0;
    end += 3;
    // Rejects "12.345" and dotted dates such as "2024.01.15", where more follows the two decimals.
    if (end < text.size()) {
        const char after = text[end];
        if (after != ' ' && after != ',' && after != ']' && after != ')' && after != ';')
            return 0;
    }
    return end - at;
}

// Whether `text` ends with a posting line's account, "[5010 " or ", 5010 ".
bool endsWithPostingAccount(std::string_view text)
{
    // Six is the shortest match: a bracket, four digits and the space.
    if (text.size() < 6 || text.back() != ' ')
        return false;
    const std::string_view account = text.substr(text.size() - 5, 4);
    for (const char c : account)
        if (!isDigit(c))
            return false;
    const std::string_view before = text.substr(0, text.size() - 5);
    return before.ends_with('[') || before.ends_with(", ");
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

std::string readableAuditSummary(std::string_view summary)
{
    std::string out;
    out.reserve(summary.size() + 16);
    std::size_t at = 0;
    // Every pass moves forward by at least one byte. Matches begin and end on ASCII characters, so
    // multi-byte UTF-8 letters are copied whole.
    while (at < summary.size()) {
        const std::size_t length = amountAt(summary, at);
        if (length == 0) {
            out += summary[at++];
            continue;
        }
        const auto amount = Money::parsing(summary.substr(at, length));
        // Text that looks like an amount but does not parse is kept as it stands.
        if (!amount) {
            out.append(summary.substr(at, length));
        } else {
            // Looks at the output written so far, so it must run before the amount is appended.
            // "[5010 245.00]" becomes "[5010: 245,00]": the space is dropped and ": " takes its
            // place.
            if (endsWithPostingAccount(out)) {
                out.pop_back();
                out += ": ";
            }
            out += amount->formattedAmount();
        }
        at += length;
    }
    return out;
}

} // namespace varnolt

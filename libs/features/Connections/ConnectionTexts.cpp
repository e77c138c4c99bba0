/*
 * Turns relay connections and statuses into Swedish display text, keeping no state:
 * connectionDetail joins permissionWord and names, names looks up each id through companyName, and
 * statusLabel asks isConnected first.
 */
#include "features/Connections/ConnectionTexts.h"

#include <algorithm>

namespace varnolt::ConnectionTexts {

std::string companyName(const std::string& id,
                        const std::vector<CompanyLibrary::Entry>& entries,
                        std::string_view fallback)
{
    const auto entry =
        std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
    // The end check must come first, as the end iterator can't be dereferenced. A name that is set
    // but empty is returned as is.
    if (entry == entries.end() || !entry->name)
        return std::string(fallback);
    return *entry->name;
}

std::string names(const std::vector<std::string>& ids,
                  const std::vector<CompanyLibrary::Entry>& entries)
{
    std::string joined;
    for (const auto& id : ids) {
        if (!joined.empty())
            joined += ", ";
        joined += companyName(id, entries, "okänt företag");
    }
    return joined;
}

std::string permissionWord(std::string_view permission)
{
    // The match is exact, so "Read" or an empty permission gets the wider wording.
    return permission == "read" ? "Läser" : "Läser och skapar utkast";
}

std::string connectionDetail(const RelayClient::Connection& connection,
                             const std::vector<CompanyLibrary::Entry>& entries)
{
    // "read" with companies A and B gives "Läser · A, B"; without companies the text ends after
    // the dot and space.
    return permissionWord(connection.permission) + " · " + names(connection.companies, entries);
}

bool isConnected(const std::optional<RelayClient::Status>& status)
{
    return status && std::holds_alternative<RelayClient::Connected>(*status);
}

StatusLabel statusLabel(const std::optional<RelayClient::Status>& status)
{
    if (isConnected(status))
        return {"Ansluten", "checkmark.circle.fill", StatusLabel::Tone::green};
    if (status) {
        if (const auto* offline = std::get_if<RelayClient::Offline>(&*status))
            return {"Inte ansluten: " + offline->reason,
                    "exclamationmark.triangle",
                    StatusLabel::Tone::orange};
    }
    // Reached with no status yet, or one that is neither Connected nor Offline.
    return {"Ansluter…", "arrow.triangle.2.circlepath", StatusLabel::Tone::secondary};
}

} // namespace varnolt::ConnectionTexts

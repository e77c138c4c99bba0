#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/CompanyLibrary.h"
#include "relay/RelayClient.h"

// The texts the connections tab and its sheets build from what the relay and the library report.
namespace varnolt::ConnectionTexts {

// The companies' names in the given order, joined by ", "; "okänt företag" for an id the list
// lacks or whose first entry has no name.
std::string names(const std::vector<std::string>& ids,
                  const std::vector<CompanyLibrary::Entry>& entries);

// "Läser" for "read", "Läser och skapar utkast" for every other permission.
std::string permissionWord(std::string_view permission);

// The second line of a paired service's row: the permission word, " · ", the companies.
std::string connectionDetail(const RelayClient::Connection& connection,
                             const std::vector<CompanyLibrary::Entry>& entries);

// The relay's status line.
struct StatusLabel
{
    std::string text;
    // The symbol of the icon table.
    std::string_view symbol;
    enum class Tone { secondary, green, orange } tone = Tone::secondary;
    bool operator==(const StatusLabel&) const = default;
};

StatusLabel statusLabel(const std::optional<RelayClient::Status>& status);

bool isConnected(const std::optional<RelayClient::Status>& status);

// The name of the company `id`; `fallback` when the list lacks it or it has no name.
std::string companyName(const std::string& id,
                        const std::vector<CompanyLibrary::Entry>& entries,
                        std::string_view fallback);

} // namespace varnolt::ConnectionTexts

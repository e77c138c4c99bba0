#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mcp/JSONValue.h"

namespace varnolt {

// The rights of one caller of the MCP server.
struct AccessContext
{
    // The companies the caller may see; absent means all, an empty list means none.
    std::optional<std::vector<std::string>> companies;
    // The caller may run tools that write.
    bool canWrite = false;
    // The caller may read files on this computer.
    bool allowsLocalFiles = false;
    // The caller's label, written into the audit entries of the write tools.
    std::string client;
    // The caller runs on this computer (the standard input/output channel).
    bool isLocal = false;

    // Every message of the standard input/output channel.
    static AccessContext local();
    // The rights of a relayed call, from the grant the relay sends with it: the text elements of
    // "companies" (none visible when there is no such array), writing only for the permission
    // "drafts", never local files, the "client" text (cut to longestClientLabel characters) or
    // "AI-tjänst".
    static AccessContext remote(const JSONValue& grant);

    static constexpr std::size_t longestClientLabel = 100;

    friend bool operator==(const AccessContext&, const AccessContext&) = default;
};

} // namespace varnolt

template <>
struct std::hash<varnolt::AccessContext>
{
    std::size_t operator()(const varnolt::AccessContext& access) const noexcept;
};

/*
 * Puts one lookup function behind two readers, so callers cannot tell the real process from a
 * fixed map. absolutePath() filters what value() returns, and value() asks the stored lookup. The
 * process lookup reads the variables at each call, whereas fromValues() owns its map inside the
 * closure.
 */
#include "platform/Environment.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace varnolt {
namespace {

// The strings in the entry point into the local buffer, so the folder is copied out before
// returning. A failed lookup and an empty folder both count as absent.
std::optional<std::string> accountHome()
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || !found->pw_dir || !*found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

} // namespace

Environment::Environment(Lookup lookup)
    : m_lookup(std::move(lookup))
{}

Environment Environment::process()
{
    return Environment([](std::string_view name) -> std::optional<std::string> {
        // getenv() needs a terminating NUL, which a string_view does not promise.
        const std::string key(name);
        if (const char* value = std::getenv(key.c_str()); value && (*value || key != "HOME"))
            return std::string(value);
        if (key == "HOME")
            return accountHome();
        return std::nullopt;
    });
}

Environment Environment::fromValues(std::map<std::string, std::string, std::less<>> values)
{
    return Environment(
        [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
            if (auto it = values.find(name); it != values.end())
                return it->second;
            return std::nullopt;
        });
}

std::optional<std::string> Environment::value(std::string_view name) const
{
    // Calling an empty std::function would throw, so without a lookup every variable is simply
    // absent.
    return m_lookup ? m_lookup(name) : std::nullopt;
}

std::optional<std::string> Environment::absolutePath(std::string_view name) const
{
    auto result = value(name);
    if (result && result->starts_with('/'))
        return result;
    return std::nullopt;
}

} // namespace varnolt

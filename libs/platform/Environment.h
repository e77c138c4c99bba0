#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace varnolt {

// The process environment as the platform code reads it. Passed in, so that tests can resolve
// folders for any environment without touching the real home.
class Environment
{
public:
    // The value of one variable; absent when it is not set.
    using Lookup = std::function<std::optional<std::string>(std::string_view name)>;

    explicit Environment(Lookup lookup);

    // The running process's variables. HOME, when unset or empty, falls back to the home folder
    // of the account database, as the shell would.
    [[nodiscard]] static Environment process();

    // Exactly these variables and no others.
    [[nodiscard]] static Environment
    fromValues(std::map<std::string, std::string, std::less<>> values);

    [[nodiscard]] std::optional<std::string> value(std::string_view name) const;

    // The value when it is set and is an absolute path; the XDG base directory rules ignore
    // relative ones.
    [[nodiscard]] std::optional<std::string> absolutePath(std::string_view name) const;

private:
    Lookup m_lookup;
};

} // namespace varnolt

/*
 * Turns the build's configuration macros into values that code can call for; only the version has
 * a fallback, used when its macro is empty.
 */
#include "platform/AppInfo.h"

#include <string_view>

#include "platform/AppInfoValues.h"

namespace varnolt::AppInfo {

std::string name()
{
    return "Varnolt";
}

std::string version()
{
    constexpr std::string_view configured = VARNOLT_VERSION;
    return configured.empty() ? std::string("dev") : std::string(configured);
}

std::string bundleIdentifier()
{
    return VARNOLT_BUNDLE_IDENTIFIER;
}

std::string_view dataFolderName()
{
    return VARNOLT_DATA_FOLDER;
}

} // namespace varnolt::AppInfo

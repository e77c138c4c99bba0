#pragma once

#include <string>
#include <string_view>

// The app's name and the values the build was configured with (the generated AppInfoValues.h).
namespace varnolt::AppInfo {

// "Varnolt"
[[nodiscard]] std::string name();
// The project version the build was configured with, "dev" when there is none.
[[nodiscard]] std::string version();
// The application identifier ("com.tumre.varnolt" unless configured otherwise).
[[nodiscard]] std::string bundleIdentifier();
// The name of the data folder under the user's data directory ("Varnolt").
[[nodiscard]] std::string_view dataFolderName();

} // namespace varnolt::AppInfo

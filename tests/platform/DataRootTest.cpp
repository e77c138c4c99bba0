/*
 * Tests how the data, configuration and runtime folders follow from environment variables. A table
 * drives the main test: each row builds its own Environment from a map, so the variables of the
 * real process play no part, and all three folders are checked against it. For data the override
 * comes first, then an absolute XDG folder, then a folder below HOME. The remaining tests cover
 * the real process environment, including its substitute for a missing HOME, and the message shown
 * when no home is known.
 */
#include "platform/DataRoot.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/PlatformError.h"
#include "support/TestSupport.h"
#include <unistd.h>

namespace varnolt {
namespace {

using ::varnolt::testing::ThrowsCase;
namespace fs = std::filesystem;

// One row of the table: the variables that are set and the folders they should give. The name
// labels a failure through SCOPED_TRACE.
struct Case
{
    const char* name;
    std::map<std::string, std::string, std::less<>> variables;
    // Absent: resolving needs the home folder and there is none.
    std::optional<fs::path> data;
    // Absent under the same condition as data, but independently of it: a data override helps data
    // and not this folder.
    std::optional<fs::path> config;
    // Not optional, because a temporary folder stands in when XDG_RUNTIME_DIR is unusable, and
    // that needs no home.
    fs::path runtime;
};

TEST(DataRootTest, ResolvesFoldersFromTheEnvironment)
{
    // A relative override is resolved against the working directory, so the expected path has to
    // be computed here. Neither the tilde nor the trailing space in "~/data " is treated
    // specially.
    const fs::path cwd = fs::current_path();
    // The fallback folder carries the effective user ID, so user 1000 gets /tmp/varnolt-1000 and
    // users who share /tmp do not collide. Below XDG_RUNTIME_DIR the folder is plainly "varnolt".
    const std::string userTemp = "varnolt-" + std::to_string(::geteuid());
    const Case cases[] = {
        {"only HOME",
         {{"HOME", "/home/anna"}},
         "/home/anna/.local/share/Varnolt",
         "/home/anna/.config",
         "/tmp/" + userTemp},
        {"the override wins over everything",
         {{"HOME", "/home/anna"},
          {"VARNOLT_DATA_DIRECTORY", "/srv/böcker"},
          {"XDG_DATA_HOME", "/xdg/data"}},
         "/srv/böcker",
         "/home/anna/.config",
         "/tmp/" + userTemp},
        {"the override is taken as it is, relative to the working directory",
         {{"HOME", "/home/anna"}, {"VARNOLT_DATA_DIRECTORY", "~/data "}},
         cwd / "~/data ",
         "/home/anna/.config",
         "/tmp/" + userTemp},
        {"an empty override counts as unset",
         {{"HOME", "/home/anna"}, {"VARNOLT_DATA_DIRECTORY", ""}, {"XDG_DATA_HOME", "/xdg/data"}},
         "/xdg/data/Varnolt",
         "/home/anna/.config",
         "/tmp/" + userTemp},
        {"the override needs no home",
         {{"VARNOLT_DATA_DIRECTORY", "/srv/data"}},
         "/srv/data",
         std::nullopt,
         "/tmp/" + userTemp},
        {"absolute XDG folders",
         {{"HOME", "/home/anna"},
          {"XDG_DATA_HOME", "/xdg/data"},
          {"XDG_CONFIG_HOME", "/xdg/config"},
          {"XDG_RUNTIME_DIR", "/run/user/1000"},
          {"TMPDIR", "/var/tmp"}},
         "/xdg/data/Varnolt",
         "/xdg/config",
         "/run/user/1000/varnolt"},
        {"relative XDG folders are ignored",
         {{"HOME", "/home/anna"},
          {"XDG_DATA_HOME", "xdg/data"},
          {"XDG_CONFIG_HOME", "xdg/config"},
          {"XDG_RUNTIME_DIR", "run"},
          {"TMPDIR", "tmp"}},
         "/home/anna/.local/share/Varnolt",
         "/home/anna/.config",
         "/tmp/" + userTemp},
        {"the private runtime folder goes in TMPDIR",
         {{"HOME", "/home/anna"}, {"TMPDIR", "/var/tmp"}},
         "/home/anna/.local/share/Varnolt",
         "/home/anna/.config",
         "/var/tmp/" + userTemp},
        {"XDG folders need no home",
         {{"XDG_DATA_HOME", "/xdg/data"}, {"XDG_CONFIG_HOME", "/xdg/config"}},
         "/xdg/data/Varnolt",
         "/xdg/config",
         "/tmp/" + userTemp},
        {"no home", {}, std::nullopt, std::nullopt, "/tmp/" + userTemp},
        {"a relative home is no home",
         {{"HOME", "anna"}},
         std::nullopt,
         std::nullopt,
         "/tmp/" + userTemp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto environment = Environment::fromValues(c.variables);
        // Data and configuration are decided separately, since a row can have one without the
        // other. With only the override /srv/data set, the data folder resolves while the
        // configuration folder throws.
        if (c.data)
            EXPECT_EQ(DataRoot::directory(environment), *c.data);
        else
            EXPECT_THAT([&] { (void)DataRoot::directory(environment); },
                        ThrowsCase<PlatformError>(PlatformError::NoHomeFolder{}));
        if (c.config)
            EXPECT_EQ(DataRoot::configDirectory(environment), *c.config);
        else
            EXPECT_THAT([&] { (void)DataRoot::configDirectory(environment); },
                        ThrowsCase<PlatformError>(PlatformError::NoHomeFolder{}));
        EXPECT_EQ(DataRoot::runtimeDirectory(environment), c.runtime);
    }
}

TEST(DataRootTest, ProcessEnvironmentReadsTheRealVariables)
{
    ::setenv("VARNOLT_PLATFORM_TEST_VALUE", "ett värde", 1);
    const auto environment = Environment::process();
    EXPECT_EQ(environment.value("VARNOLT_PLATFORM_TEST_VALUE"), "ett värde");
    // An unset variable gives no value at all, which differs from an empty string.
    EXPECT_EQ(environment.value("VARNOLT_PLATFORM_TEST_UNSET"), std::nullopt);
    ::unsetenv("VARNOLT_PLATFORM_TEST_VALUE");

    // Without HOME the account's home folder stands in, as in a login shell.
    const char* home = std::getenv("HOME");
    // Copied before HOME is removed, because the pointer from getenv may not survive a change to
    // the environment.
    const std::optional<std::string> saved = home ? std::optional<std::string>(home) : std::nullopt;
    ::unsetenv("HOME");
    // Read while HOME is unset. The checks wait until it has been restored, so a failing ASSERT
    // cannot leave the later tests without HOME.
    const auto fallback = environment.value("HOME");
    if (saved)
        ::setenv("HOME", saved->c_str(), 1);
    ASSERT_TRUE(fallback.has_value());
    EXPECT_TRUE(fs::path(*fallback).is_absolute()) << *fallback;
}

TEST(DataRootTest, ReportsTheMissingHomeInSwedish)
{
    // An environment built from values has no account to fall back on, so an empty map really
    // means no home.
    EXPECT_THAT([] { (void)DataRoot::userDataDirectory(Environment::fromValues({})); },
                ::varnolt::testing::ThrowsMessage<PlatformError>(
                    "Hemmappen är okänd: HOME anger ingen absolut sökväg."));
}

} // namespace
} // namespace varnolt

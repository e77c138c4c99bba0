/*
 * Tests how the user's desktop, download and similar folders are looked up in user-dirs.dirs below
 * the configuration folder. Entries that are missing or unusable give the usual folder in HOME,
 * while an entry naming HOME itself gives no folder.
 */
#include "platform/UserDirs.h"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;

TEST(UserDirsTest, ReadsTheFoldersFromTheUserDirsFile)
{
    testing::TempDir config;
    // After C++ unescaping the documents line holds \" around the word, which the reader must turn
    // into plain quotes. There is no line for pictures, so that case tests a missing entry.
    testing::writeFile(config / "user-dirs.dirs",
                       "# written by xdg-user-dirs-update\n"
                       "XDG_DESKTOP_DIR=\"$HOME/Skrivbord\"\n"
                       "XDG_DOWNLOAD_DIR=\"$HOME/\"\n"
                       "XDG_DOCUMENTS_DIR=\"/data/Mina \\\"dokument\\\"\"\n"
                       "XDG_MUSIC_DIR=\"relativ\"\n");
    Environment environment = Environment::fromValues(
        {{"HOME", "/home/anna"}, {"XDG_CONFIG_HOME", config.path().string()}});

    // An absent folder means that the lookup should return nothing, not that it should fall back.
    struct Case
    {
        const char* key;
        const char* fallback;
        std::optional<fs::path> folder;
    };

    const Case cases[] = {
        {"DESKTOP", "Desktop", fs::path("/home/anna/Skrivbord")},
        // Set to the home folder itself: switched off.
        {"DOWNLOAD", "Downloads", std::nullopt},
        {"DOCUMENTS", "Documents", fs::path("/data/Mina \"dokument\"")},
        // Neither "$HOME/..." nor absolute: the usual folder.
        {"MUSIC", "Music", fs::path("/home/anna/Music")},
        {"PICTURES", "Pictures", fs::path("/home/anna/Pictures")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(UserDirs::folder(c.key, c.fallback, environment), c.folder);
    }
}

TEST(UserDirsTest, WithoutTheFileTheUsualFoldersInHome)
{
    Environment environment =
        Environment::fromValues({{"HOME", "/home/anna"}, {"XDG_CONFIG_HOME", "/nonexistent"}});
    EXPECT_EQ(UserDirs::downloads(environment), fs::path("/home/anna/Downloads"));
    EXPECT_EQ(UserDirs::desktop(environment), fs::path("/home/anna/Desktop"));
    EXPECT_EQ(UserDirs::documents(environment), fs::path("/home/anna/Documents"));
    // Without a home there is nothing to build the usual folder from. The result is then empty,
    // where DataRoot throws.
    EXPECT_EQ(UserDirs::documents(Environment::fromValues({})), std::nullopt);
}

} // namespace
} // namespace varnolt

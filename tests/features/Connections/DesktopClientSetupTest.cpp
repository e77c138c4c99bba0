/*
 * Checks how Varnolt offers its varnolt-mcp helper to Claude Code and Claude Desktop: the entry
 * name, the texts to paste, whether the helper can be run, and the edit of
 * claude_desktop_config.json. The registration tests follow one path: build a temporary config
 * folder, put in it what the case needs, call addToClaudeDesktop(), then compare the flag, the
 * Swedish message and what is left on disk. A "Claude" folder has to exist before the call, since
 * its absence is taken to mean that Claude Desktop is not installed.
 */
#include "features/Connections/DesktopClientSetup.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using namespace DesktopClientSetup;

const std::string success = "Klart. Starta om Claude Desktop, så finns Varnolt bland dess verktyg.";
// Expected for a file whose top level is an array. It comes whole, without the "Kunde inte spara:
// " prefix and without naming the file.
const std::string unreadable = "Claude Desktops inställningsfil gick inte att läsa. Lägg till "
                               "Varnolt för hand med texten under Andra AI-program.";

// Reads in binary so that comparisons are byte for byte. A file that is missing or cannot be
// opened gives an empty string, the same as an empty file, so a comparison with "" would not tell
// them apart.
std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller goes on to read it. An existing file is truncated. Parent folders are not
// created, so callers make them first.
void write(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(DesktopClientSetupTest, EntryNameIsDevOnlyForAnExactDotDevSuffix)
{
    // The match is on the last four characters, dot and case included: ".dev" alone counts, while
    // ".DEV", ".dev2" and "varnoltdev" without the dot fall back to the plain name, as does an
    // empty identifier.
    const struct
    {
        std::string identifier;
        std::string name;
    } cases[] = {
        {"com.tumre.varnolt.dev", "varnolt-dev"},
        {".dev", "varnolt-dev"},
        {"com.tumre.varnolt", "varnolt"},
        {"com.tumre.varnolt.DEV", "varnolt"},
        {"com.tumre.varnolt.dev2", "varnolt"},
        {"com.tumre.varnoltdev", "varnolt"},
        {"", "varnolt"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(entryName(c.identifier), c.name);
    }
}

TEST(DesktopClientSetupTest, TextsQuoteThePathForTheShellAndForJson)
{
    const struct
    {
        std::string name;
        std::string path;
        // The path is wrapped in single quotes, where spaces and double quotes are literal. A
        // single quote has to close the quoting, add an escaped quote and open it again, so o'neil
        // becomes o'\''neil.
        std::string command;
        // Same layout as the registered entry, but without the newline that ends the written file.
        // Here the single quote stays as it is, while "x"\y becomes \"x\"\\y.
        std::string json;
    } cases[] = {
        {"varnolt",
         "/opt/Varnolt/varnolt-mcp",
         "claude mcp add varnolt -- '/opt/Varnolt/varnolt-mcp'",
         "{\n  \"mcpServers\": {\n    \"varnolt\": {\n      \"command\": "
         "\"/opt/Varnolt/varnolt-mcp\"\n    }\n  }\n}"},
        {"varnolt-dev",
         "/home/ann/Mina program/varnolt-mcp",
         "claude mcp add varnolt-dev -- '/home/ann/Mina program/varnolt-mcp'",
         "{\n  \"mcpServers\": {\n    \"varnolt-dev\": {\n      \"command\": "
         "\"/home/ann/Mina program/varnolt-mcp\"\n    }\n  }\n}"},
        // A quote in the path would end the shell's quoting; quotes and backslashes would break
        // the JSON.
        {"varnolt",
         "/home/o'neil/\"x\"\\y/varnolt-mcp",
         "claude mcp add varnolt -- '/home/o'\\''neil/\"x\"\\y/varnolt-mcp'",
         "{\n  \"mcpServers\": {\n    \"varnolt\": {\n      \"command\": "
         "\"/home/o'neil/\\\"x\\\"\\\\y/varnolt-mcp\"\n    }\n  }\n}"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(claudeCodeCommand(c.name, c.path), c.command);
        EXPECT_EQ(configSnippet(c.name, c.path), c.json);
    }
}

TEST(DesktopClientSetupTest, TheHelperOnlyNeedsToBeAProgramThisUserMayRun)
{
    // Under the temporary folder too: a build tree or an unpacked bundle is as good as /opt.
    testing::TempDir temp;
    const fs::path runnable = temp / "bin" / "varnolt-mcp";
    fs::create_directories(runnable.parent_path());
    write(runnable, "#!/bin/sh\n");
    // The add option keeps the read and write bits from creation; the default would replace them
    // all with the execute bit alone.
    fs::permissions(runnable, fs::perms::owner_exec, fs::perm_options::add);
    // A file made through a stream gets no execute bit, which is what makes this case not
    // runnable.
    const fs::path plain = temp / "plain";
    write(plain, "");
    fs::create_directories(temp / "folder");
    // On a folder the execute bit means that it may be entered, so a check of permissions alone
    // would accept it; the type has to count too.
    fs::permissions(temp / "folder", fs::perms::owner_all);
    // The check has to judge the target, not the link itself.
    fs::create_symlink(runnable, temp / "link");

    const struct
    {
        fs::path program;
        bool runnable;
    } cases[] = {
        {runnable, true},
        {temp / "link", true},
        {plain, false},
        {temp / "folder", false},
        {temp / "missing", false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.string());
        EXPECT_EQ(isRunnable(c.program), c.runnable);
    }
}

#ifdef VARNOLT_DESKTOP_DIR
TEST(DesktopClientSetupTest, TheBuildPutsACurrentVarnoltMcpBesideTheApp)
{
    const fs::path beside = fs::path(VARNOLT_DESKTOP_DIR) / "varnolt-mcp";
    // Stops here when the file is missing, as file_size() below would throw.
    ASSERT_TRUE(fs::is_regular_file(beside));
    // Equal size and a time no older than the built program's take the place of comparing
    // contents. A copy left from an earlier build shows up as older even when the size happens to
    // match.
    EXPECT_EQ(fs::file_size(beside), fs::file_size(VARNOLT_MCP_PROGRAM));
    EXPECT_GE(fs::last_write_time(beside), fs::last_write_time(VARNOLT_MCP_PROGRAM));
    EXPECT_EQ(fs::status(beside).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}
#endif

// The file as it was before and as the registration leaves it.
TEST(DesktopClientSetupTest, RegistrationKeepsEverythingElseAndSortsTheFile)
{
    const std::string path = "/home/ann/Mina program/varnolt-mcp";
    // Indented for its place inside mcpServers and without a trailing comma or newline, so that a
    // case can put it last among several servers or alone.
    const std::string ours = "    \"varnolt\": {\n      \"command\": \"" + path + "\"\n    }";
    const std::string alone = "{\n  \"mcpServers\": {\n" + ours + "\n  }\n}\n";

    const struct
    {
        const char* what;
        // Without a value no file is written at all, which differs from writing an empty one; both
        // end in the same result.
        std::optional<std::string> before;
        // Object keys come out sorted at each level: alpha, mcpServers, zeta, and args before
        // command, while arrays keep their order. An entry of ours is replaced whole, so its env
        // goes; an mcpServers that is not an object is replaced too. Values are kept rather than
        // their spelling: \/ is written back as /.
        std::string after;
    } cases[] = {
        {"no file", std::nullopt, alone},
        {"an empty file", "", alone},
        {"other members and servers",
         R"({"zeta": [1, {"b": 2, "a": "x/y"}], "mcpServers": {"other": {"command": "/bin/o",
            "args": ["-v"]}}, "alpha": true})",
         "{\n  \"alpha\": true,\n  \"mcpServers\": {\n    \"other\": {\n      \"args\": [\n"
         "        \"-v\"\n      ],\n      \"command\": \"/bin/o\"\n    },\n"
             + ours
             + "\n  },\n  \"zeta\": [\n    1,\n    {\n      \"a\": \"x/y\",\n      \"b\": 2\n"
               "    }\n  ]\n}\n"},
        {"our entry with more members",
         R"({"mcpServers": {"varnolt": {"command": "/old", "env": {"A": "1"}}}})",
         alone},
        {"servers as an array", R"({"mcpServers": ["x"]})", alone},
        {"servers as a string", R"({"mcpServers": "x"})", alone},
        {"an escaped slash in",
         R"({"mcpServers": {}, "url": "https:\/\/a.example\/b"})",
         "{\n  \"mcpServers\": {\n" + ours + "\n  },\n  \"url\": \"https://a.example/b\"\n}\n"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir config;
        fs::create_directory(config / "Claude");
        const fs::path file = config / "Claude" / "claude_desktop_config.json";
        if (c.before)
            write(file, *c.before);
        const Registration result = addToClaudeDesktop(config.path(), "varnolt", path);
        EXPECT_TRUE(result.written);
        EXPECT_EQ(result.message, success);
        EXPECT_EQ(contents(file), c.after);
        // The second press changes nothing.
        EXPECT_EQ(addToClaudeDesktop(config.path(), "varnolt", path).message, success);
        // Compared with the same text as after the first call, so the output must be stable when
        // it is fed back as input.
        EXPECT_EQ(contents(file), c.after);
    }
}

TEST(DesktopClientSetupTest, RefusedFilesStayAsTheyWere)
{
    const std::string prefix = "Kunde inte spara: ";

    const struct
    {
        const char* what;
        std::string before;
        // %FILE% marks where the path goes, known only once the temporary folder exists. Position
        // 16 counts from one: the unfinished text is 15 characters with its last space, so the
        // parser stopped just past the end.
        std::string message;
    } cases[] = {
        {"a top-level array", "[1, 2]", unreadable},
        {"text that is not JSON",
         "{\"mcpServers\": ",
         prefix + "Filen %FILE% är inte giltig JSON (vid tecken 16)."},
        {"a bare string",
         "\"mcpServers\"",
         prefix + "Filen %FILE% är inte giltig JSON (inget objekt)."},
        {"a bare number", "12", prefix + "Filen %FILE% är inte giltig JSON (inget objekt)."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir config;
        fs::create_directory(config / "Claude");
        const fs::path file = config / "Claude" / "claude_desktop_config.json";
        write(file, c.before);
        const Registration result = addToClaudeDesktop(config.path(), "varnolt", "/x/varnolt-mcp");
        EXPECT_FALSE(result.written);
        std::string expected = c.message;
        // The array case has no placeholder, so the search may come up empty; 6 is the length of
        // "%FILE%".
        if (auto at = expected.find("%FILE%"); at != std::string::npos)
            expected.replace(at, 6, file.string());
        EXPECT_EQ(result.message, expected);
        EXPECT_EQ(contents(file), c.before);
    }
}

TEST(DesktopClientSetupTest, MissingClaudeDesktopCreatesNothing)
{
    testing::TempDir config;
    const Registration result = addToClaudeDesktop(config.path(), "varnolt", "/x/varnolt-mcp");
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.message,
              "Hittade inte Claude Desktop. Installera det från https://claude.ai/download och "
              "försök igen.");
    // Not even the "Claude" folder may appear, or the next attempt would take Claude Desktop for
    // installed.
    EXPECT_TRUE(fs::is_empty(config.path()));
}

TEST(DesktopClientSetupTest, UnreadableOrUnwritablePlacesFailWithoutLosingAnything)
{
    {
        SCOPED_TRACE("the file is a folder, so it cannot be read");
        testing::TempDir config;
        const fs::path file = config / "Claude" / "claude_desktop_config.json";
        // Makes a folder with the config file's own name, and something inside it whose survival
        // can be checked afterwards.
        fs::create_directories(file / "inner");
        const Registration result = addToClaudeDesktop(config.path(), "varnolt", "/x/varnolt-mcp");
        EXPECT_FALSE(result.written);
        EXPECT_TRUE(result.message.starts_with("Kunde inte spara: Filen " + file.string()
                                               + " gick inte att läsa: det är en mapp, inte en "
                                                 "fil"))
            << result.message;
        EXPECT_TRUE(fs::is_directory(file / "inner"));
    }
    {
        SCOPED_TRACE("\"Claude\" is a file, so nothing can be written in it");
        testing::TempDir config;
        // A plain file takes the folder's name. The expected message tells of a failed write to
        // the path below it, not of a missing Claude Desktop.
        write(config / "Claude", "not a folder");
        const Registration result = addToClaudeDesktop(config.path(), "varnolt", "/x/varnolt-mcp");
        EXPECT_FALSE(result.written);
        EXPECT_TRUE(result.message.starts_with(
            "Kunde inte spara: Filen " + (config / "Claude" / "claude_desktop_config.json").string()
            + " gick inte att skriva: en del av sökvägen är inte en mapp"))
            << result.message;
        EXPECT_EQ(contents(config / "Claude"), "not a folder");
    }
}

} // namespace
} // namespace varnolt

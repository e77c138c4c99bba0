/*
 * Checks the find_files tool against a home folder built on disk: which files it lists and in what
 * order, how its arguments narrow the list, and who may call it. Files are stamped relative to the
 * fixture's clock, so their ages stay exact whatever the real time is. HOME and XDG_CONFIG_HOME
 * point into the fixture's own folder and have to be set before the tool runs. The table of
 * arguments compares file names only, in the order the tool returned them.
 */
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolFixture.h"

namespace varnolt {
namespace {

using testing::relayed;
using testing::ScopedVariable;
using testing::utc;
using testing::writeFile;

namespace fs = std::filesystem;

// A home folder whose Downloads, Desktop and Documents the tool searches; "Dokument" is the
// documents folder by the user-dirs file.
class FindFilesTest : public testing::ToolFixture
{
protected:
    // The body runs after the members below are initialized, so home and both variables are
    // already in place when the file is written.
    FindFilesTest()
    {
        writeFile(home / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokument\"\n");
    }

    // A file modified this long before the fixture's clock.
    void file(const fs::path& path, std::chrono::seconds age, std::string_view bytes = "12345")
    {
        // The time is set last, because writing the bytes would stamp the file with the present.
        fs::create_directories(path.parent_path());
        writeFile(path, bytes);
        fs::last_write_time(path, std::chrono::file_clock::from_sys(clock.now() - age));
    }

    // Keeps the tool's order, so comparing the names checks the sorting too. An answer that is not
    // an array gives an empty list; an item must have a "name" that is a text, as both lookups are
    // dereferenced directly.
    std::vector<std::string> names(const JSONValue& arguments = JSONValue::Object{})
    {
        std::vector<std::string> found;
        JSONValue listed = answer("find_files", arguments);
        if (listed.array() != nullptr)
            for (const JSONValue& item : *listed.array())
                found.push_back(*item["name"]->string());
        return found;
    }

    // Must stay ahead of the two variables, which take their values from it during initialization.
    fs::path home = dir / "hem";
    ScopedVariable homeVariable{"HOME", home.string()};
    ScopedVariable configVariable{"XDG_CONFIG_HOME", (home / ".config").string()};
};

using std::chrono::hours;
using std::chrono::seconds;

TEST_F(FindFilesTest, ListsRecentPdfsAndPicturesNewestFirst)
{
    // Only kvitto-mars, foto, faktura and exakt belong in the default list. djup.pdf lies two
    // folders below Dokument, fel-mapp.pdf lies in a Documents folder that the user-dirs file
    // replaces, and the others fail on type, a leading dot or age.
    file(home / "Downloads" / "kvitto-mars.pdf", hours(1));
    file(home / "Desktop" / "foto.HEIC", hours(2));
    file(home / "Dokument" / "2025" / "faktura.pdf", hours(3));
    file(home / "Dokument" / "2025" / "mars" / "djup.pdf", hours(1));
    file(home / "Documents" / "fel-mapp.pdf", hours(1));
    file(home / "Downloads" / "lista.txt", hours(1));
    file(home / "Downloads" / "ark.xlsx", hours(1));
    file(home / "Downloads" / ".dold.pdf", hours(1));
    file(home / "Downloads" / ".dold-mapp" / "inne.pdf", hours(1));
    file(home / "Downloads" / "gammal.png", hours(24 * 4));
    file(home / "Desktop" / "exakt.jpg", seconds(3 * 86400));
    // The link's target is only an hour old, so following the link would add a fifth entry.
    fs::create_symlink(home / "Downloads" / "kvitto-mars.pdf", home / "Desktop" / "länk.pdf");

    JSONValue listed = answer("find_files");
    ASSERT_EQ(listed.array()->size(), 4u);
    EXPECT_EQ(listed.array()->front(),
              (JSONValue::Object{{"path", (home / "Downloads" / "kvitto-mars.pdf").string()},
                                 {"name", "kvitto-mars.pdf"},
                                 {"modified", "2025-03-15T08:00:00Z"},
                                 {"bytes", 5}}));

    struct Case
    {
        const char* name;
        JSONValue arguments;
        std::vector<std::string> names;
    };

    // gammal.png is four days old and so appears only when days reaches past it, as 7 does.
    // 100000000 days is over 270000 years, while a 64-bit count of nanoseconds spans about 292
    // years either way, so the cutoff has to be bounded rather than overflow.
    const Case cases[] = {
        {"three days back, a file at the limit included",
         JSONValue::Object{},
         {"kvitto-mars.pdf", "foto.HEIC", "faktura.pdf", "exakt.jpg"}},
        {"days as text",
         JSONValue::Object{{"days", "7"}},
         {"kvitto-mars.pdf", "foto.HEIC", "faktura.pdf", "exakt.jpg", "gammal.png"}},
        {"days 0 keeps nothing older than now", JSONValue::Object{{"days", 0}}, {}},
        {"negative days", JSONValue::Object{{"days", -1}}, {}},
        {"centuries back, beyond the file clock",
         JSONValue::Object{{"days", 100000000}},
         {"kvitto-mars.pdf", "foto.HEIC", "faktura.pdf", "exakt.jpg", "gammal.png"}},
        {"unreadable days mean 3",
         JSONValue::Object{{"days", "en vecka"}},
         {"kvitto-mars.pdf", "foto.HEIC", "faktura.pdf", "exakt.jpg"}},
        {"query in capitals", JSONValue::Object{{"query", "KVITTO"}}, {"kvitto-mars.pdf"}},
        {"limit", JSONValue::Object{{"limit", 2}}, {"kvitto-mars.pdf", "foto.HEIC"}},
        {"limit 0", JSONValue::Object{{"limit", 0}}, {}},
        {"a negative limit", JSONValue::Object{{"limit", -1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(c.arguments), c.names);
    }

    // A cut list says so in a second text item; a whole one keeps its one item.
    EXPECT_EQ(call("find_files").content.size(), 1u);
    // Four files match and two are shown, which is what brings the note in.
    testing::ToolAnswer cut = call("find_files", JSONValue::Object{{"limit", 2}});
    ASSERT_EQ(cut.content.size(), 2u);
    EXPECT_EQ(*cut.content[1]["text"],
              JSONValue("Fler filer finns än de som visas här. Smalna av med query eller days."));
}

TEST_F(FindFilesTest, OnlyForLocalCallersWithAIAccess)
{
    EXPECT_EQ(names(), std::vector<std::string>{});
    // Hidden from relayed callers, and refused by the handler itself too.
    EXPECT_EQ(tools->findFiles(JSONValue::Object{}, true, true).size(), 1u);
    // ThrowsMessage calls what it is given, hence the lambda; it compares the exception's type and
    // its whole text.
    EXPECT_THAT([&] { tools->findFiles(JSONValue::Object{}, false, false); },
                testing::ThrowsMessage<ToolError>("Filer på datorn kan inte listas härifrån."));
    // Comes last, since every later call through the server would be refused.
    library.setAllowsAIAccess(false);
    EXPECT_EQ(refusal("find_files"),
              "AI-program på datorn är avstängda i Varnolt. Slå på dem under Inställningar → "
              "Anslutningar.");
    (void)relayed;
}

} // namespace
} // namespace varnolt

#include "ui/Handoff.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QUrl>

#include "support/TestSupport.h"
#include "support/qt/WidgetTesting.h"
#include "ui/FileReveal.h"
#include "ui/SystemViewer.h"
#include "ui/UserMessage.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;

// A stand-in for a desktop program on the PATH, for as long as the test runs.
class ProgramStub
{
public:
    ProgramStub(const char* name, const std::string& script)
        : m_path(qgetenv("PATH"))
    {
        testing::writeFile(m_bin / name, "#!/bin/sh\n" + script);
        fs::permissions(m_bin / name, fs::perms::owner_all);
        qputenv("PATH", QByteArray::fromStdString(m_bin.path().string()));
        // No file manager over D-Bus: the folder goes to xdg-open.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    ~ProgramStub() { qputenv("PATH", m_path); }

    ProgramStub(const ProgramStub&) = delete;
    ProgramStub& operator=(const ProgramStub&) = delete;

    fs::path folder() const { return m_bin.path(); }

private:
    testing::TempDir m_bin;
    QByteArray m_path;
};

// What a hand-off reported: absent until it did.
std::optional<std::string> waitForReport(const std::function<void(HandoffFailed)>& handOff)
{
    std::optional<std::string> report;
    handOff([&](std::exception_ptr error) { report = userMessage(error); });
    // Until the program has ended and been followed.
    EXPECT_TRUE(testing::waitFor([] { return qApp->findChildren<QProcess*>().isEmpty(); }));
    testing::settleEvents();
    return report;
}

// Each kind of address gets its own advice when the desktop's opener fails; one that works tells
// nothing.
TEST(HandoffTest, AFailingOpenerSaysWhereToOpenItInstead)
{
    testing::TempDir documents;
    testing::writeFile(documents / "kvitto.pdf", "%PDF");
    const QString folder = QString::fromStdString(documents.path().string());

    const struct
    {
        const char* name;
        QUrl url;
        std::string advice;
    } cases[] = {
        {"file",
         QUrl::fromLocalFile(folder + QStringLiteral("/kvitto.pdf")),
         "Inget program kunde öppna kvitto.pdf. Installera ett program för filtypen, eller öppna "
         "filen från filhanteraren: "
             + folder.toStdString() + "."},
        {"folder",
         QUrl::fromLocalFile(folder),
         "Mappen kunde inte öppnas. Du hittar den i filhanteraren: " + folder.toStdString() + "."},
        {"web",
         QUrl(QStringLiteral("https://varnolt.se/villkor")),
         "Webbläsaren kunde inte öppnas. Gå till https://varnolt.se/villkor i din webbläsare."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // xdg-open ends with 3 or 4 when no program takes the address.
            const ProgramStub failing("xdg-open", "exit 4\n");
            EXPECT_EQ(
                waitForReport([&](HandoffFailed failed) { systemUrlOpener()(c.url, failed); }),
                c.advice);
        }
        {
            const ProgramStub working("xdg-open", "exit 0\n");
            EXPECT_EQ(
                waitForReport([&](HandoffFailed failed) { systemUrlOpener()(c.url, failed); }),
                std::nullopt);
        }
    }

    // No xdg-open at all.
    const ProgramStub other("xdg-email", "exit 0\n");
    EXPECT_EQ(waitForReport(
                  [&](HandoffFailed failed) { openWithDesktop(cases[2].url, std::move(failed)); }),
              cases[2].advice);
}

// Showing a file in the file manager falls back to opening its folder, and says so when that
// fails too.
TEST(HandoffTest, ARevealWithoutFileManagerOpensTheFolderOrSaysWhereItIs)
{
    testing::TempDir documents;
    testing::writeFile(documents / "kvitto.pdf", "%PDF");
    const QString folder = QString::fromStdString(documents.path().string());
    const ProgramStub failing(
        "xdg-open", "printf '%s' \"$1\" > '" + (documents / "opened").string() + "'\nexit 1\n");
    EXPECT_EQ(waitForReport([&](HandoffFailed failed) {
                  revealInFileManager(documents / "kvitto.pdf", std::move(failed));
              }),
              "Mappen kunde inte öppnas. Du hittar den i filhanteraren: " + folder.toStdString()
                  + ".");
    EXPECT_EQ(testing::readFile(documents / "opened"), folder.toStdString());
}

} // namespace
} // namespace varnolt

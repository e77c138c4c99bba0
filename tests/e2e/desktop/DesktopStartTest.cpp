/*
 * Runs the desktop program as a child process on temporary data roots and judges it from outside:
 * by its process state, its error output, and the active id and audit log it leaves on disk. The
 * fixture prepares an isolated environment and starts the program. The tests then poll until the
 * expected trace appears or the process ends, so that a crash fails at once with its error output
 * instead of using up the timeout. A program meant to stay up is killed at the end of its test.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include "database/AppDatabase.h"
#include "database/CompanyLibrary.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;

class DesktopStartTest : public ::testing::Test
{
protected:
    // Holds the data roots, the runtime folder and the home. As a fixture member it outlives the
    // QProcess objects local to a test body, so the folder is still there while their destructors
    // end a running program.
    testing::TempDir temp;

    // Varnolt on `dataRoot`, with its own runtime folder and home: offscreen, or on the X
    // display `display`.
    void start(QProcess& app, const fs::path& dataRoot, const QString& display = {})
    {
        // The runtime folder gets mode 0700 exactly, as XDG_RUNTIME_DIR must be closed to other
        // users. Repeated starts in one test share this folder and the home.
        fs::create_directories(temp / "runtime");
        fs::permissions(temp / "runtime", fs::perms::owner_all);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (display.isEmpty()) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            environment.insert(QStringLiteral("DISPLAY"), display);
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
        environment.insert(QStringLiteral("VARNOLT_DATA_DIRECTORY"),
                           QString::fromStdString(dataRoot.string()));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           QString::fromStdString((temp / "runtime").string()));
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(temp.path().string()));
        // With these two removed, the program falls back to folders under the HOME set above.
        // Values inherited from the developer's session would lead it out of the temporary folder.
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        environment.remove(QStringLiteral("XDG_DATA_HOME"));
        // Ended from outside: the leak check would only report what a killed process still held.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(VARNOLT_DESKTOP_PROGRAM), {});
        // A failed ASSERT only leaves this function. A test that must stop there wraps the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(app.waitForStarted(30000));
    }
};

TEST_F(DesktopStartTest, AnEmptyDataRootGetsItsFirstCompanyAndTheAppKeepsRunning)
{
    const fs::path root = temp / "data";
    QProcess app;
    start(app, root);
    const CompanyLibrary library(root);
    std::optional<std::string> active;
    testing::eventually(
        [&] {
            // An active id alone is not enough: the company counts as started once its audit log
            // holds an event.
            if (auto id = library.activeId()) {
                const auto events =
                    AppDatabase::onDisk(library.folder(*id)).observeAuditLog().current();
                if (!events.empty())
                    active = id;
            }
            return active || app.state() != QProcess::Running;
        },
        std::chrono::seconds(30),
        std::chrono::milliseconds(100));
    ASSERT_EQ(app.state(), QProcess::Running) << app.readAllStandardError().toStdString();
    ASSERT_TRUE(active.has_value());
    const auto entries = library.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().id, *active);
    EXPECT_FALSE(entries.front().isSetUp()); // the first-run set-up shows

    // waitForFinished returns false when the time runs out, so false is the wanted answer here, at
    // the cost of the full 1.5 seconds.
    EXPECT_FALSE(app.waitForFinished(1500)); // still up, showing its window
    app.kill();
    app.waitForFinished(30000);
    EXPECT_FALSE(app.readAllStandardError().contains("Kunde inte"));
}

// A second start on the same data root raises the running window and ends: it never opens the
// books a second time. A start on another data root runs beside it.
TEST_F(DesktopStartTest, ASecondStartOnTheSameDataRootEndsAndLeavesTheFirstRunning)
{
    const fs::path root = temp / "data";
    const CompanyLibrary library(root);
    const std::string id = testing::setUpCompany(library, "Alfa AB");
    library.setActiveId(id);
    // Counts the launches recorded in the company's audit log. Each call opens the file anew,
    // read-only, and so sees what the running program has written since the last call.
    const auto launches = [&] {
        const auto events = AppDatabase::openReadOnly(library.folder(id) / "varnolt.sqlite")
                                .observeAuditLog()
                                .current();
        return std::count_if(events.begin(), events.end(), [](const AuditEvent& event) {
            return event.summary.starts_with("Startade");
        });
    };
    // Taken before the first start, so that the checks below compare with whatever the set-up
    // logged.
    const auto before = launches();
    QProcess first;
    ASSERT_NO_FATAL_FAILURE(start(first, root));
    testing::eventually([&] { return launches() > before || first.state() != QProcess::Running; },
                        std::chrono::seconds(30),
                        std::chrono::milliseconds(100));
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();

    QProcess second;
    ASSERT_NO_FATAL_FAILURE(start(second, root));
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // Only the first start may have left an entry: from 0 the count must be 1, and a second
    // opening of the books would make it 2.
    EXPECT_EQ(launches(), before + 1);
    EXPECT_EQ(first.state(), QProcess::Running);

    // This start shares the runtime folder and home with the first one, so only the data root
    // tells the two apart.
    QProcess beside;
    ASSERT_NO_FATAL_FAILURE(start(beside, temp / "andra"));
    EXPECT_FALSE(beside.waitForFinished(3000));
    for (QProcess* app : {&first, &beside}) {
        app->kill();
        app->waitForFinished(30000);
    }
}

// Reads the app's error output until it holds `text`, or the app ends.
bool waitForError(QProcess& app, std::string& error, std::string_view text)
{
    // At most 120 rounds of up to a second each, about two minutes. The output is gathered in
    // `error`, so a text split over two reads is still found, and a caller can search all of it
    // later.
    for (int i = 0; i < 120 && error.find(text) == std::string::npos; ++i) {
        if (app.state() != QProcess::Running && !app.waitForReadyRead(0))
            return false;
        app.waitForReadyRead(1000);
        error += app.readAllStandardError().toStdString();
    }
    // The loop also ends when its rounds are used up, so the text is looked for once more.
    return error.find(text) != std::string::npos;
}

TEST_F(DesktopStartTest, ADataRootThatCannotBeUsedShowsTheProblemAndWaitsForTheUser)
{
    // A plain file stands where the root folder should be. Its content is compared at the end to
    // show that the program left it alone.
    const fs::path root = temp / "fil";
    testing::writeFile(root, "a file where the data folder should be");
    QProcess app;
    start(app, root);
    std::string error;
    ASSERT_TRUE(waitForError(app, error, "Kunde inte öppna databasen: ")) << error;
    // The description follows on the same line, for the log.
    EXPECT_NE(error.find("Kunde inte öppna databasen: filesystem error"), std::string::npos)
        << error;
    // The window waits for the user instead of the process ending.
    EXPECT_FALSE(app.waitForFinished(1500));
    app.kill();
    app.waitForFinished(30000);
    EXPECT_EQ(testing::readFile(root), "a file where the data folder should be");
}

// Under a real X server: the window for a broken active company, beside another company. Return
// tries the broken one again, never the other one or a new one; once its file is put back, Return
// opens it.
TEST_F(DesktopStartTest, ABrokenActiveCompanyIsShownAndReturnTriesItAgain)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xvfb.isEmpty() || xdotool.isEmpty())
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/deps.sh installs them)";

    const fs::path root = temp / "data";
    const CompanyLibrary library(root);
    const std::string other = testing::setUpCompany(library, "Annat AB");
    const std::string broken = testing::setUpCompany(library, "Trasig AB");
    const fs::path file = library.folder(broken) / "varnolt.sqlite";
    // The whole file is kept in memory, from before the program's first start, to be put back
    // later.
    const std::string books = testing::readFile(file);
    // Fixed noise, the same in every run: the bytes begin 38, 176, 63, while an SQLite file begins
    // with the letter S, 83. The company stays in the library; only its database is unreadable.
    std::string noise(16384, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919 + 38) % 251);
    testing::writeFile(file, noise);
    library.setActiveId(broken);

    // With -displayfd 1 the server picks a free display number itself and writes it to its
    // standard output, so parallel runs don't collide.
    QProcess server;
    server.start(xvfb,
                 {QStringLiteral("-displayfd"),
                  QStringLiteral("1"),
                  QStringLiteral("-screen"),
                  QStringLiteral("0"),
                  QStringLiteral("1280x1024x24"),
                  QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted(30000));
    QByteArray display;
    // The number may arrive in pieces; the line break marks it as complete. "7\n" then gives the
    // display name ":7".
    while (!display.endsWith('\n') && server.waitForReadyRead(30000))
        display += server.readAllStandardOutput();
    ASSERT_TRUE(display.endsWith('\n')) << "Xvfb did not start";
    const QString displayName = QStringLiteral(":") + QString::fromLatin1(display.trimmed());

    QProcess app;
    app.setProcessChannelMode(QProcess::SeparateChannels);
    ASSERT_NO_FATAL_FAILURE(start(app, root, displayName));

    // Runs xdotool to its end against the private display, not the developer's own, and returns
    // what it printed.
    auto run = [&](const QStringList& arguments) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), displayName);
        tool.setProcessEnvironment(environment);
        tool.start(xdotool, arguments);
        EXPECT_TRUE(tool.waitForFinished(60000));
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    };
    // Waits for the window by its title.
    const QString window = run({QStringLiteral("search"),
                                QStringLiteral("--sync"),
                                QStringLiteral("--onlyvisible"),
                                QStringLiteral("--name"),
                                QStringLiteral("kunde inte")})
                               .section(QLatin1Char('\n'), 0, 0);
    // The search prints one window id per line, and only the first is kept for the key presses.
    ASSERT_FALSE(window.isEmpty());
    const std::string refused = "Kunde inte öppna databasen: ";
    std::string error;
    ASSERT_TRUE(waitForError(app, error, refused)) << error;
    // Takes in new error output for up to 100 ms, then counts the refusals in everything read so
    // far, so the count never falls between calls.
    const auto refusals = [&] {
        app.waitForReadyRead(100);
        error += app.readAllStandardError().toStdString();
        std::size_t count = 0;
        for (std::size_t at = error.find(refused); at != std::string::npos;
             at = error.find(refused, at + 1))
            ++count;
        return count;
    };
    // The key goes to the window that has the focus, so the focus is set first, and --sync waits
    // until it has moved.
    const auto press = [&] {
        run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        run({QStringLiteral("key"), QStringLiteral("Return")});
    };
    // Opens the company's database, so it is asked about the broken company only after its books
    // are back.
    const auto started = [&](const std::string& id) {
        const auto events = AppDatabase::openReadOnly(library.folder(id) / "varnolt.sqlite")
                                .observeAuditLog()
                                .current();
        return std::count_if(events.begin(), events.end(), [](const AuditEvent& event) {
            return event.summary.starts_with("Startade");
        });
    };
    const auto otherStarts = started(other);

    // Return, pressed before the list of companies has come or after: the broken company is tried
    // again and refused again, and the window stays.
    press();
    // One refusal came from the start itself; the second shows that Return made another attempt.
    testing::eventually([&] { return refusals() >= 2 || app.state() != QProcess::Running; },
                        std::chrono::seconds(30),
                        std::chrono::milliseconds(100));
    ASSERT_EQ(app.state(), QProcess::Running) << error;
    EXPECT_GE(refusals(), 2U) << error;
    // The failed retry must not have switched to the other company.
    EXPECT_EQ(library.activeId(), broken);

    // Its books put back, Return opens it.
    testing::writeFile(file, books);
    bool opened = false;
    auto pressed = std::chrono::steady_clock::now();
    press();
    testing::eventually(
        [&] {
            // The saved books predate the program's first start, so counting from zero is enough
            // here. A Return can get lost while the window is busy, so it is pressed again every
            // three seconds until the launch is logged, and not after that.
            opened = started(broken) > 0;
            if (!opened && std::chrono::steady_clock::now() - pressed > std::chrono::seconds(3)) {
                press();
                pressed = std::chrono::steady_clock::now();
            }
            return opened || app.state() != QProcess::Running;
        },
        std::chrono::seconds(30),
        std::chrono::milliseconds(100));
    ASSERT_EQ(app.state(), QProcess::Running) << app.readAllStandardError().toStdString();
    EXPECT_TRUE(opened);
    // The program goes before the X server, so that it doesn't lose its display while running.
    app.kill();
    app.waitForFinished(30000);
    server.kill();
    server.waitForFinished(30000);

    EXPECT_EQ(library.activeId(), broken);
    EXPECT_EQ(started(other), otherStarts);
    // No Return made a company of its own.
    EXPECT_EQ(library.entries().size(), 2U);
}

} // namespace
} // namespace varnolt

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "database/AppDatabase.h"
#include "database/CompanyLibrary.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;

class DesktopStartTest : public ::testing::Test
{
protected:
    testing::TempDir temp;

    // Varnolt offscreen on `dataRoot`, with its own runtime folder and home.
    void start(QProcess& app, const fs::path& dataRoot)
    {
        fs::create_directories(temp / "runtime");
        fs::permissions(temp / "runtime", fs::perms::owner_all);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("VARNOLT_DATA_DIRECTORY"),
                           QString::fromStdString(dataRoot.string()));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           QString::fromStdString((temp / "runtime").string()));
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(temp.path().string()));
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        environment.remove(QStringLiteral("XDG_DATA_HOME"));
        // Ended from outside: the leak check would only report what a killed process still held.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(VARNOLT_DESKTOP_PROGRAM), {});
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
    for (int i = 0; i < 300 && !active; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (auto id = library.activeId()) {
            const auto events =
                AppDatabase::onDisk(library.folder(*id)).observeAuditLog().current();
            if (!events.empty())
                active = id;
        }
        ASSERT_EQ(app.state(), QProcess::Running) << app.readAllStandardError().toStdString();
    }
    ASSERT_TRUE(active.has_value());
    const auto entries = library.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().id, *active);
    EXPECT_FALSE(entries.front().isSetUp()); // the first-run set-up shows

    EXPECT_FALSE(app.waitForFinished(1500)); // still up, showing its window
    app.kill();
    app.waitForFinished(30000);
    EXPECT_FALSE(app.readAllStandardError().contains("Kunde inte"));
}

TEST_F(DesktopStartTest, ADataRootThatCannotBeOpenedStopsWithTheFatalMessage)
{
    const fs::path root = temp / "fil";
    testing::writeFile(root, "a file where the data folder should be");
    QProcess app;
    start(app, root);
    ASSERT_TRUE(app.waitForFinished(60000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(app.exitCode(), 0);
    const std::string error = app.readAllStandardError().toStdString();
    const std::string fatal = "Kunde inte öppna databasen: ";
    EXPECT_TRUE(error.starts_with(fatal)) << error;
    // The error's description follows on the same line.
    EXPECT_GT(error.find('\n'), fatal.size()) << error;
}

} // namespace
} // namespace varnolt

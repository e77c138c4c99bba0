#include "ui/OpeningProgress.h"

#include <set>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>

#include "database/Migrations.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

// The text names the step that runs by its number and its own name.
TEST(OpeningProgressTest, TextsNameAndCountTheUpgradesSteps)
{
    using Kind = UpgradeStep::Kind;
    const std::vector<UpgradeStep> plan{{Kind::backup},
                                        {Kind::backupCheck},
                                        {Kind::migration, "013_ledger_sums"},
                                        {Kind::migration, "099_later_change"},
                                        {Kind::guardsCheck}};
    EXPECT_EQ(openingProgressText(0, {}), QStringLiteral("Öppnar bokföringen…"));
    EXPECT_EQ(openingProgressText(1, plan),
              QStringLiteral("Bokföringen uppdateras för den här versionen av Varnolt (steg 2 av "
                             "5: kontroll av säkerhetskopian). Stora bokföringar kan ta en "
                             "stund."));

    const struct
    {
        int done;
        const char* shown;
    } cases[] = {
        {0, "(steg 1 av 5: säkerhetskopia av bokföringen)"},
        {1, "(steg 2 av 5: kontroll av säkerhetskopian)"},
        {2, "(steg 3 av 5: sparade kontosummor)"},
        {3, "(steg 4 av 5: uppdatering 099)"},
        {4, "(steg 5 av 5: kontroll av bokföringens skydd)"},
        {5, "(steg 5 av 5: kontroll av bokföringens skydd)"},
    };

    for (const auto& step : cases) {
        const QString text = openingProgressText(step.done, plan);
        EXPECT_TRUE(text.contains(QString::fromUtf8(step.shown))) << text.toStdString();
    }
}

// Every migration has a name of its own in the window, never the bare number.
TEST(OpeningProgressTest, EveryMigrationHasItsOwnName)
{
    std::set<QString> names;
    for (const Migration& migration : migrations()) {
        const QString name = upgradeStepName({UpgradeStep::Kind::migration, migration.id});
        EXPECT_FALSE(name.startsWith(QStringLiteral("uppdatering "))) << migration.id;
        EXPECT_TRUE(names.insert(name).second) << migration.id << " shares its name";
    }
}

// An upgrade that takes a while (here: it waits for another program's write) keeps the event loop
// turning and says what it does.
TEST(OpeningProgressTest, AnUpgradeShowsItsStepsWhileTheEventLoopTurns)
{
    const testing::TempDir temp;
    const auto folder = temp / "company";
    testing::makeOlderDatabase(folder, "012_company_mark");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((folder / AppDatabase::databaseFilename).c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    const auto counted = [](const QString& text) {
        return text.startsWith(QStringLiteral("Bokföringen uppdateras"));
    };
    int ticks = 0;
    QString seen;
    int barMaximum = -1;
    int barValue = -1;
    QPixmap shot;
    QTimer ticking;
    ticking.setInterval(20);
    QObject::connect(&ticking, &QTimer::timeout, [&] {
        ++ticks;
        // The window may first say only that the books open, on a slow machine before the open
        // has counted the steps; it is read until it counts them.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QStringLiteral("openingProgress") && window->isVisible()
                && !counted(seen)) {
                seen = window->findChild<QLabel*>()->text();
                barMaximum = window->findChild<QProgressBar*>()->maximum();
                barValue = window->findChild<QProgressBar*>()->value();
                // Not testing::screenshot: it waits for all background work, the open too.
                shot = window->grab();
            }
        }
        // Held until the window has counted the steps: the upgrade cannot finish before.
        if (other && counted(seen)) {
            EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(other);
            other = nullptr;
        }
    });
    ticking.start();
    const AppDatabase opened = openShowingProgress(folder);
    ticking.stop();
    if (other)
        sqlite3_close(other);

    EXPECT_GT(ticks, 0);
    QDir().mkpath(QStringLiteral(VARNOLT_SCREENSHOT_DIR));
    shot.save(QStringLiteral(VARNOLT_SCREENSHOT_DIR "/opening-progress.png"));
    EXPECT_TRUE(counted(seen)) << seen.toStdString();
    // The step that runs, by its number and name.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("\\(steg \\d+ av \\d+: [^)]+\\)")).match(seen).hasMatch())
        << seen.toStdString();
    // Busy until a step is done (an empty bar standing still reads as stuck), then filled by the
    // steps done.
    if (seen.contains(QStringLiteral("(steg 1 av"))) {
        EXPECT_EQ(barMaximum, 0);
    } else {
        EXPECT_GT(barMaximum, 0);
        EXPECT_GE(barValue, 1);
    }
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_NE(window->objectName(), QStringLiteral("openingProgress"));
}

} // namespace
} // namespace varnolt

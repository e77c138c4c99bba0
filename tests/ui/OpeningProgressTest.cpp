#include "ui/OpeningProgress.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>

#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

TEST(OpeningProgressTest, TextsCountTheUpgradesSteps)
{
    EXPECT_EQ(openingProgressText(0, 0), QStringLiteral("Öppnar bokföringen…"));
    EXPECT_EQ(openingProgressText(1, 3),
              QStringLiteral("Bokföringen uppdateras för den här versionen av Varnolt (steg 2 av "
                             "3). Stora bokföringar kan ta en stund."));
    EXPECT_TRUE(openingProgressText(3, 3).contains(QStringLiteral("steg 3 av 3")));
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

/*
 * Checks that each sidebar row maps to a theme icon which exists once the fallback theme is in
 * use, and that no two rows share one.
 */
#include "features/Support/SidebarItem.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include <QIcon>

#include "ui/DesktopStartup.h"
#include "ui/Icons.h"

namespace varnolt {
namespace {

// Without a desktop session the sidebar still tells its screens apart by their icons.
TEST(SidebarItemTest, EveryRowHasAnIconOfItsOwnFromTheFallbackTheme)
{
    // Icon theme settings belong to the whole process, so they are noted before
    // useIconThemeFallback() and put back at the end.
    const QString theme = QIcon::themeName();
    const QString fallback = QIcon::fallbackThemeName();
    const QStringList paths = QIcon::themeSearchPaths();
    useIconThemeFallback();
    std::map<std::string, std::string> owners;
    for (const SidebarRow& row : sidebarRows()) {
        const std::string title = sidebarTitle(row, LegalForm::limitedCompany).toStdString();
        SCOPED_TRACE(title);
        // Stays empty when no entry has the row's symbol, which the assertion below catches.
        std::string themeName;
        for (const SymbolIcon& entry : symbolIcons())
            if (entry.symbol == row.icon)
                themeName = entry.themeName;
        ASSERT_FALSE(themeName.empty()) << row.icon;
        EXPECT_TRUE(QIcon::hasThemeIcon(QString::fromStdString(themeName))) << themeName;
        EXPECT_FALSE(sidebarIcon(row).isNull());
        // emplace() keeps the earlier entry on a duplicate, so `owner` names the row that took the
        // icon first.
        const auto [owner, fresh] = owners.emplace(themeName, title);
        EXPECT_TRUE(fresh) << themeName << " is also " << owner->second << "'s icon";
    }
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallback);
    QIcon::setThemeSearchPaths(paths);
}

} // namespace
} // namespace varnolt

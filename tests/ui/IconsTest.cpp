#include "ui/Icons.h"

#include <set>

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "support/qt/WidgetTesting.h"
#include "ui/DesktopStartup.h"
#include "ui/TextStyle.h"

namespace varnolt {
namespace {

// Offscreen there is no icon theme: every symbol must still draw through its fallback.
TEST(IconsTest, EverySymbolDrawsWithoutATheme)
{
    std::set<std::string_view> seen;
    for (const SymbolIcon& entry : symbolIcons()) {
        SCOPED_TRACE(std::string(entry.symbol));
        EXPECT_TRUE(seen.insert(entry.symbol).second) << "listed twice";
        EXPECT_FALSE(symbolIcon(entry.symbol).pixmap(16, 16).isNull());
    }
    EXPECT_TRUE(symbolIcon("no.such.symbol").isNull());
}

// A symbol in a state's colour is drawn in that colour: the theme's one-colour form exactly, a
// picture in colours (the style's, without a theme) in shades of it.
TEST(IconsTest, ATintedSymbolIsDrawnInItsColour)
{
    const QString theme = QIcon::themeName();
    const QStringList paths = QIcon::themeSearchPaths();
    for (const bool themed : {false, true}) {
        SCOPED_TRACE(themed ? "the desktop's theme" : "no theme");
        if (themed)
            useIconThemeFallback();
        else
            QIcon::setThemeName(QStringLiteral("inget-tema"));
        const bool oneColour = themed
                               && !QIcon::fromTheme(QStringLiteral("folder-documents-symbolic"))
                                       .availableSizes()
                                       .isEmpty();
        for (const Tone tone : {Tone::accent, Tone::waiting, Tone::alert}) {
            const QColor wanted = toneColor(tone);
            const QColor drawn = testing::dominantColour(tintedSymbol("tray.full", 20, wanted));
            ASSERT_TRUE(drawn.isValid());
            if (oneColour) {
                EXPECT_EQ(drawn.rgb(), wanted.rgb());
            }
            EXPECT_NEAR(drawn.hsvHue(), wanted.hsvHue(), 8) << drawn.name().toStdString();
        }
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
}

} // namespace
} // namespace varnolt

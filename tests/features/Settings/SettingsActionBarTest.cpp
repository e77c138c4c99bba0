/*
 * Lays a settings tab out with SettingsActionBar::tab and checks the geometry: the content stops
 * where the bar begins, the bar reaches the tab's bottom edge, and the row keeps its margins and
 * stretch. Positions are only read after show and processEvents, once layout has run.
 */
#include "features/Settings/SettingsActionBar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>

namespace varnolt {
namespace {

TEST(SettingsActionBarTest, ContentEndsAboveTheBarAndTheRowKeepsItsOwnStretch)
{
    auto* content = new QTextEdit;
    auto* bar = new SettingsActionBar;
    auto* button = new QPushButton(QStringLiteral("Spara"));
    bar->row()->addStretch();
    bar->row()->addWidget(button);
    std::unique_ptr<QWidget> tab(SettingsActionBar::tab(content, bar));
    tab->resize(600, 400);
    tab->show();
    QApplication::processEvents();

    EXPECT_LE(content->geometry().bottom(), bar->geometry().top());
    EXPECT_EQ(bar->geometry().bottom(), tab->rect().bottom());
    EXPECT_EQ(bar->row()->contentsMargins(), QMargins(10, 10, 10, 10));
    // QRect::right() is left + width - 1, so a bar 600 wide puts the button's last pixel at 589.
    EXPECT_EQ(button->geometry().right(), bar->width() - 1 - 10)
        << "a leading stretch puts it at the trailing edge";
}

} // namespace
} // namespace varnolt

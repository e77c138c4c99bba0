#pragma once

#include <functional>

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTest>
#include <QWidget>

namespace varnolt::testing {

inline bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 15000);
}

// Writes the widget as a PNG into the build tree's screenshot folder for people to look at.
inline void screenshot(QWidget* widget, const QString& name)
{
    const QString folder = QStringLiteral(VARNOLT_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    // Late layout passes (rows that arrived with an observation) settle first.
    QTest::qWait(50);
    widget->grab().save(folder + QStringLiteral("/") + name + QStringLiteral(".png"));
}

// A tab shown at the settings window's ideal size.
template <typename Tab>
void showTab(Tab& tab)
{
    tab.resize(820, 560);
    tab.show();
}

} // namespace varnolt::testing

#include "AreaScreens.h"

// Overview, reports and the processing history. Not built yet: the shell shows its placeholder.

namespace varnolt {

QWidget* overviewScreen(const ScreenRequest&)
{
    return nullptr;
}

QWidget* reportsScreen(const ScreenRequest&)
{
    return nullptr;
}

QWidget* historyScreen(const ScreenRequest&)
{
    return nullptr;
}

} // namespace varnolt

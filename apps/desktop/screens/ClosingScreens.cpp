#include "AreaScreens.h"

// VAT, year-end, fixed assets and the tax form. Not built yet: the shell shows its placeholder.

namespace varnolt {

QWidget* vatScreen(const ScreenRequest&)
{
    return nullptr;
}

QWidget* yearEndScreen(const ScreenRequest&)
{
    return nullptr;
}

QWidget* assetsScreen(const ScreenRequest&)
{
    return nullptr;
}

QWidget* taxFormScreen(const ScreenRequest&)
{
    return nullptr;
}

} // namespace varnolt

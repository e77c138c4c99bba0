#include "AreaScreens.h"

// Bank and supplier bills. Not built yet: the shell shows its placeholder.

namespace varnolt {

QWidget* bankScreen(const ScreenRequest&)
{
    return nullptr;
}

QWidget* supplierBillsScreen(const ScreenRequest&)
{
    return nullptr;
}

} // namespace varnolt

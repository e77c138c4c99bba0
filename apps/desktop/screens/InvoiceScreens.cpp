#include "AreaScreens.h"

// Invoices and customers. Not built yet: the shell shows its placeholder.

namespace varnolt {

QWidget* invoicesScreen(const ScreenRequest&)
{
    return nullptr;
}

QWidget* customersScreen(const ScreenRequest&)
{
    return nullptr;
}

} // namespace varnolt

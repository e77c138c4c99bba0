#include "AreaScreens.h"

// The remote connections. Not built yet: the settings keep their placeholder tab and the inbox
// offers no phone camera.

namespace varnolt {

QWidget* connectionsTab(const WindowContext&)
{
    return nullptr;
}

QDialog* phoneCameraSheet(const WindowContext&, QWidget*)
{
    return nullptr;
}

} // namespace varnolt

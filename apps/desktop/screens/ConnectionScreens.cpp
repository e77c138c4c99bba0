#include "AreaScreens.h"

// The remote connections. Not built yet: the inbox offers no phone camera.

namespace varnolt {

QDialog* phoneCameraSheet(const WindowContext&, QWidget*)
{
    return nullptr;
}

} // namespace varnolt

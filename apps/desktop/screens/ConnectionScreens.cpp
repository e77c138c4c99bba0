#include "AreaScreens.h"
#include "features/Connections/ConnectionsSettingsView.h"
#include "features/Connections/PhoneCameraSheet.h"

// The remote connections: the settings window's "Anslutningar" tab and the phone-camera sheet,
// which the inbox opens too.

namespace varnolt {

QWidget* connectionsTab(const WindowContext& context)
{
    return new ConnectionsSettingsView(context.session);
}

QDialog* phoneCameraSheet(const WindowContext& context, QWidget* parent)
{
    // It deletes itself once closed.
    auto* sheet = new PhoneCameraSheet(context.session, parent);
    sheet->open();
    return sheet;
}

} // namespace varnolt

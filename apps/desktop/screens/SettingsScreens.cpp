#include "AreaScreens.h"
#include "features/Settings/SettingsView.h"

namespace varnolt {

QWidget* settingsContent(const WindowContext& context)
{
    return new SettingsView(context.database, context.session);
}

} // namespace varnolt

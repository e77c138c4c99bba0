/*
 * Builds the settings view and gives it a connections tab made from the same context.
 */
#include "AreaScreens.h"
#include "features/Settings/SettingsView.h"

namespace varnolt {

QWidget* settingsContent(const WindowContext& context)
{
    auto* view = new SettingsView(context.database, context.session);
    view->setConnectionsTab(connectionsTab(context));
    return view;
}

} // namespace varnolt

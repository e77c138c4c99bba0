#pragma once

#include "features/Support/ScreenFactory.h"

class QDialog;
class QWidget;

namespace varnolt {

// One function per sidebar item; each area's file in this folder defines its own. A null result
// shows the shell's placeholder.
QWidget* overviewScreen(const ScreenRequest& request);
QWidget* attachmentsScreen(const ScreenRequest& request);
QWidget* vouchersScreen(const ScreenRequest& request);
QWidget* bankScreen(const ScreenRequest& request);
QWidget* vatScreen(const ScreenRequest& request);
QWidget* invoicesScreen(const ScreenRequest& request);
QWidget* customersScreen(const ScreenRequest& request);
QWidget* supplierBillsScreen(const ScreenRequest& request);
QWidget* reportsScreen(const ScreenRequest& request);
QWidget* yearEndScreen(const ScreenRequest& request);
QWidget* assetsScreen(const ScreenRequest& request);
QWidget* taxFormScreen(const ScreenRequest& request);
QWidget* archiveScreen(const ScreenRequest& request);
QWidget* historyScreen(const ScreenRequest& request);

// The settings window's content, with the tabs of the areas that add one.
QWidget* settingsContent(const WindowContext& context);

// The settings window's "Anslutningar" tab; null keeps its placeholder.
QWidget* connectionsTab(const WindowContext& context);

// The phone-camera sheet the inbox opens through its window context.
QDialog* phoneCameraSheet(const WindowContext& context, QWidget* parent);

} // namespace varnolt

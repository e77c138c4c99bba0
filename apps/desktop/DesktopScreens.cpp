/*
 * Fills a ScreenFactory with callables: a switch from sidebar item to area screen, a lambda for
 * the set-up and plain functions for the rest. No widget is made while the factory is filled; each
 * call of a slot makes one from the request or context passed in, so the factory itself holds no
 * database or session.
 */
#include "DesktopScreens.h"

#include "features/Setup/SetupView.h"
#include "features/Vouchers/VoucherEditor.h"
#include "screens/AreaScreens.h"

namespace varnolt {

ScreenFactory desktopScreens()
{
    ScreenFactory factory;
    factory.screen = [](const ScreenRequest& request) -> QWidget* {
        // Without a default label, a compiler that checks enum switches can point out a new
        // SidebarItem that has no case.
        switch (request.item) {
        case SidebarItem::overview:
            return overviewScreen(request);
        case SidebarItem::attachments:
            return attachmentsScreen(request);
        case SidebarItem::vouchers:
            return vouchersScreen(request);
        case SidebarItem::bank:
            return bankScreen(request);
        case SidebarItem::vat:
            return vatScreen(request);
        case SidebarItem::invoices:
            return invoicesScreen(request);
        case SidebarItem::customers:
            return customersScreen(request);
        case SidebarItem::supplierBills:
            return supplierBillsScreen(request);
        case SidebarItem::reports:
            return reportsScreen(request);
        case SidebarItem::yearEnd:
            return yearEndScreen(request);
        case SidebarItem::assets:
            return assetsScreen(request);
        case SidebarItem::taxForm:
            return taxFormScreen(request);
        case SidebarItem::archive:
            return archiveScreen(request);
        case SidebarItem::history:
            return historyScreen(request);
        }
        // Reached only by a value no case names.
        return nullptr;
    };
    factory.setup = [](const WindowContext& context) -> QWidget* {
        return new SetupView(context.database, context.session);
    };
    factory.settings = settingsContent;
    factory.voucherEditor = openVoucherEditorSheet;
    factory.phoneCameraSheet = phoneCameraSheet;
    return factory;
}

} // namespace varnolt

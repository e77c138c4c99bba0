#include "DesktopScreens.h"

#include <QKeySequence>
#include <QPointer>
#include <QShortcut>

#include "features/Settings/SettingsView.h"
#include "features/Setup/SetupView.h"
#include "features/Support/Screen.h"
#include "features/Vouchers/VoucherEditor.h"
#include "features/Vouchers/VouchersView.h"

namespace varnolt {

namespace {

QWidget* vouchersScreen(const ScreenRequest& request)
{
    auto* screen = new Screen;
    auto* view =
        new VouchersView(request.context.database, request.year, request.context.legalForm);
    // The journal draws its own header and has a Ctrl+N of its own; the menu item "Ny" holds that
    // key in the app, so the journal's own shortcut would make it ambiguous.
    for (auto* shortcut : view->findChildren<QShortcut*>()) {
        if (shortcut->key() == QKeySequence(QStringLiteral("Ctrl+N")))
            shortcut->setEnabled(false);
    }
    screen->setToolbarHidden(true);
    screen->setContent(view);
    screen->setNewItem(
        NewItemAction{QStringLiteral("Ny verifikation"), [view = QPointer<VouchersView>(view)] {
                          if (view)
                              view->newVoucher();
                      }});
    return screen;
}

QDialog* voucherEditor(const WindowContext& context, VoucherEditorRequest request, QWidget* parent)
{
    VoucherEditorModel::Input input{std::move(request.year),
                                    std::move(request.accounts),
                                    std::move(request.original),
                                    std::move(request.attachments),
                                    request.allowsDraft,
                                    context.legalForm};
    auto* editor =
        new VoucherEditor(std::move(input), context.database, std::move(request.onSave), parent);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
    return editor;
}

} // namespace

ScreenFactory desktopScreens()
{
    ScreenFactory factory;
    factory.screen = [](const ScreenRequest& request) -> QWidget* {
        switch (request.item) {
        case SidebarItem::vouchers:
            return vouchersScreen(request);
        default:
            return nullptr; // not built yet: the shell's placeholder
        }
    };
    factory.setup = [](const WindowContext& context) -> QWidget* {
        return new SetupView(context.database, context.session);
    };
    factory.settings = [](const WindowContext& context) -> QWidget* {
        return new SettingsView(context.database, context.session);
    };
    factory.voucherEditor = voucherEditor;
    return factory;
}

} // namespace varnolt

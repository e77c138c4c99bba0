#include <QKeySequence>
#include <QPointer>
#include <QShortcut>

#include "AreaScreens.h"
#include "features/Support/Screen.h"
#include "features/Vouchers/VoucherEditor.h"
#include "features/Vouchers/VouchersView.h"

namespace varnolt {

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

QDialog*
voucherEditorSheet(const WindowContext& context, VoucherEditorRequest request, QWidget* parent)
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

} // namespace varnolt

#include "AreaScreens.h"
#include "features/Vouchers/VoucherEditor.h"
#include "features/Vouchers/VouchersView.h"

namespace varnolt {

QWidget* vouchersScreen(const ScreenRequest& request)
{
    return new VouchersView(request.context.database, request.year, request.context.legalForm);
}

QDialog*
voucherEditorSheet(const WindowContext& context, VoucherEditorRequest request, QWidget* parent)
{
    VoucherEditorModel::Input input{std::move(request.year),
                                    std::move(request.accounts),
                                    std::move(request.original),
                                    std::move(request.attachments),
                                    request.allowsDraft,
                                    context.legalForm,
                                    request.templateAmountValue};
    auto* editor =
        new VoucherEditor(std::move(input), context.database, std::move(request.onSave), parent);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
    return editor;
}

} // namespace varnolt

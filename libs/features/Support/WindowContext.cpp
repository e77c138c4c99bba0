/*
 * Forwards the request, moved rather than copied, to the context's opener, or returns null without
 * one.
 */
#include "features/Support/WindowContext.h"

#include <utility>

namespace varnolt {

QDialog*
openVoucherEditor(const WindowContext& context, VoucherEditorRequest request, QWidget* parent)
{
    if (!context.voucherEditor)
        return nullptr;
    return context.voucherEditor(context, std::move(request), parent);
}

} // namespace varnolt

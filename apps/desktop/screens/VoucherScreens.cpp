/*
 * Builds the vouchers view for the request's year, with the window context's legal form.
 */
#include "AreaScreens.h"
#include "features/Vouchers/VoucherEditor.h"
#include "features/Vouchers/VouchersView.h"

namespace varnolt {

QWidget* vouchersScreen(const ScreenRequest& request)
{
    return new VouchersView(request.context.database, request.year, request.context.legalForm);
}

} // namespace varnolt

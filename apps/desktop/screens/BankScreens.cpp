#include "AreaScreens.h"
#include "features/Bank/BankView.h"
#include "features/SupplierBills/SupplierBillsView.h"

namespace varnolt {

QWidget* bankScreen(const ScreenRequest& request)
{
    // Bank rows belong to the company, not to one year: every year is handed over for booking.
    return new BankView(request.context, request.years);
}

QWidget* supplierBillsScreen(const ScreenRequest& request)
{
    return new SupplierBillsView(request.context, request.year);
}

} // namespace varnolt

#include "AreaScreens.h"
#include "features/Bank/BankView.h"

namespace varnolt {

QWidget* bankScreen(const ScreenRequest& request)
{
    // Bank rows belong to the company, not to one year: every year is handed over for booking.
    return new BankView(request.context, request.years);
}

QWidget* supplierBillsScreen(const ScreenRequest&)
{
    return nullptr;
}

} // namespace varnolt

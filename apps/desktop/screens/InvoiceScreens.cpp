#include "AreaScreens.h"
#include "features/Customers/CustomersView.h"

// Invoices and customers.

namespace varnolt {

QWidget* invoicesScreen(const ScreenRequest&)
{
    return nullptr;
}

QWidget* customersScreen(const ScreenRequest& request)
{
    return new CustomersView(request.context.database);
}

} // namespace varnolt

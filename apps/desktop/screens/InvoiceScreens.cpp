#include "AreaScreens.h"
#include "features/Customers/CustomerEditor.h"
#include "features/Customers/CustomersView.h"
#include "features/Invoices/InvoicesView.h"
#include "features/Support/RootView.h"

// Invoices and customers. The invoice editor opens the customer register's sheet through the
// opener bound here, since the two areas do not link each other.

namespace varnolt {

namespace {

QDialog* customerEditorSheet(CustomerEditorRequest request, QWidget* parent)
{
    auto* editor = new CustomerEditor(std::move(request.customer),
                                      std::move(request.onSave),
                                      std::move(request.onSaved),
                                      nullptr,
                                      parent);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
    return editor;
}

} // namespace

QWidget* invoicesScreen(const ScreenRequest& request)
{
    InvoiceServices services;
    services.customerEditor = customerEditorSheet;
    auto* view = new InvoicesView(request.context.database, request.company, std::move(services));
    if (request.root != nullptr)
        QObject::connect(request.root, &RootView::companyChanged, view, &InvoicesView::setCompany);
    return view;
}

QWidget* customersScreen(const ScreenRequest& request)
{
    return new CustomersView(request.context.database);
}

} // namespace varnolt

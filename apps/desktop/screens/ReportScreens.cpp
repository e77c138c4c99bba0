#include "AreaScreens.h"
#include "features/History/AuditLogView.h"
#include "features/Overview/OverviewView.h"
#include "features/Reports/ReportsView.h"
#include "features/Support/RootView.h"

// Overview, reports and the processing history.

namespace varnolt {

// Each screen follows the company row: another program may rename the company while it shows.
QWidget* overviewScreen(const ScreenRequest& request)
{
    // It observes the company row itself.
    return new OverviewView(
        request.context.database, request.company, request.year, request.onNavigate);
}

QWidget* reportsScreen(const ScreenRequest& request)
{
    auto* view = new ReportsView(request.context.database, request.company, request.year);
    if (request.root)
        QObject::connect(request.root, &RootView::companyChanged, view, &ReportsView::setCompany);
    return view;
}

QWidget* historyScreen(const ScreenRequest& request)
{
    auto* view = new AuditLogView(request.context.database, request.company);
    if (request.root)
        QObject::connect(request.root, &RootView::companyChanged, view, &AuditLogView::setCompany);
    return view;
}

} // namespace varnolt

#include "AreaScreens.h"
#include "features/History/AuditLogView.h"
#include "features/Overview/OverviewView.h"
#include "features/Reports/ReportsView.h"

// Overview, reports and the processing history.

namespace varnolt {

QWidget* overviewScreen(const ScreenRequest& request)
{
    return new OverviewView(
        request.context.database, request.company, request.year, request.onNavigate);
}

QWidget* reportsScreen(const ScreenRequest& request)
{
    return new ReportsView(request.context.database, request.company, request.year);
}

QWidget* historyScreen(const ScreenRequest& request)
{
    return new AuditLogView(request.context.database, request.company);
}

} // namespace varnolt

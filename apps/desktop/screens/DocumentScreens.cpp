#include "AreaScreens.h"
#include "features/Archive/ArchiveView.h"
#include "features/Attachments/AttachmentsView.h"
#include "features/Support/RootView.h"

// The inbox of source documents and the archive.

namespace varnolt {

QWidget* attachmentsScreen(const ScreenRequest& request)
{
    return new AttachmentsView(request.context, request.year);
}

QWidget* archiveScreen(const ScreenRequest& request)
{
    auto* view =
        new ArchiveView(request.context.database, request.company, request.year, request.years);
    // The SIE file and the documentation name the company as it is when they are made.
    if (request.root)
        QObject::connect(request.root, &RootView::companyChanged, view, &ArchiveView::setCompany);
    return view;
}

} // namespace varnolt

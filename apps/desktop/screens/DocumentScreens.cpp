#include "AreaScreens.h"
#include "features/Archive/ArchiveView.h"
#include "features/Attachments/AttachmentsView.h"

// The inbox of source documents and the archive.

namespace varnolt {

QWidget* attachmentsScreen(const ScreenRequest& request)
{
    return new AttachmentsView(request.context, request.year);
}

QWidget* archiveScreen(const ScreenRequest& request)
{
    return new ArchiveView(request.context.database, request.company, request.year, request.years);
}

} // namespace varnolt

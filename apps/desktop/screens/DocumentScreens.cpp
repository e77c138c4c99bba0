#include "AreaScreens.h"

// The inbox of source documents and the archive. Not built yet: the shell shows its placeholder.

namespace varnolt {

QWidget* attachmentsScreen(const ScreenRequest&)
{
    return nullptr;
}

QWidget* archiveScreen(const ScreenRequest&)
{
    return nullptr;
}

} // namespace varnolt

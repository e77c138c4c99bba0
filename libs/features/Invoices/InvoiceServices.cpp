/*
 * Supplies the real URL opener, which hands addresses to the desktop.
 */
#include "features/Invoices/InvoiceServices.h"

#include <QDesktopServices>

namespace varnolt {

UrlOpener systemUrlOpener()
{
    return [](const QUrl& url) {
        QDesktopServices::openUrl(url);
    };
}

} // namespace varnolt

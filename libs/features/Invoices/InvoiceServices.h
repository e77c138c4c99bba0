#pragma once

#include <functional>
#include <memory>

#include <QUrl>

#include "features/Support/CustomerEditorOpener.h"
#include "features/Support/MailComposer.h"
#include "ui/FileExport.h"
#include "ui/SystemViewer.h"

namespace varnolt {

// What the invoice screens reach outside the app through; the app binds the real ones, tests
// fakes, so that no dialog or mail program opens.
struct InvoiceServices
{
    std::shared_ptr<MailComposer> mail = systemMailComposer();
    SaveLocationPicker savePicker = systemSaveLocationPicker();
    UrlOpener openUrl = systemUrlOpener();
    // The customer sheet of the customer register; empty: "Ny kund…" does nothing.
    CustomerEditorOpener customerEditor;
};

} // namespace varnolt

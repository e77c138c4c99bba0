#pragma once

#include <functional>

#include <QUrl>

#include "core/books/Attachment.h"
#include "ui/Handoff.h"

namespace varnolt {

// Document types the desktop's own program may open (PDF, pictures, text, CSV, spreadsheets); any
// other stored file is shown in the app's own preview, so a document's name never picks a program
// to run.
bool opensInSystemViewer(const Attachment& attachment);

// Opens a file or address with the desktop's default program, telling `failed` (the screen's
// error alert) when none could; tests replace it.
using UrlOpener = std::function<void(const QUrl& url, const HandoffFailed& failed)>;
UrlOpener systemUrlOpener();

} // namespace varnolt

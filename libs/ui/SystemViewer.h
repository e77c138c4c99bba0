#pragma once

#include <functional>

#include <QUrl>

#include "core/books/Attachment.h"

namespace varnolt {

// Document types the desktop's own program may open (PDF, pictures, text, CSV, spreadsheets); any
// other stored file is shown in the app's own preview, so a document's name never picks a program
// to run.
bool opensInSystemViewer(const Attachment& attachment);

// Opens a file or address with the desktop's default program; tests replace it.
using UrlOpener = std::function<void(const QUrl&)>;
UrlOpener systemUrlOpener();

} // namespace varnolt

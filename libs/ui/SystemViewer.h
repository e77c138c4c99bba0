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

class BackgroundWork;

// Copies a stored document to `filename` (cleaned for a file name) in a fresh private folder
// (mode 0700) in the temporary folder, read-only, and returns the copy's path; the folder goes
// when the app quits. Throws FileExportError naming the document.
QString documentCopy(const QString& stored, const QString& filename);

// "Öppna" on a stored document: the desktop's program gets a copy named after the document, never
// the stored original (a hash name it could change). The copy is made by `background`; a failure
// goes to `failed` and names the document.
void openStoredCopy(BackgroundWork& background,
                    const QString& stored,
                    const QString& filename,
                    const UrlOpener& opener,
                    const HandoffFailed& failed);

} // namespace varnolt

#pragma once

#include "core/books/Attachment.h"

namespace varnolt {

// Document types the desktop's own program may open (PDF, pictures, text, CSV, spreadsheets); any
// other stored file is shown in the app's own preview, so a document's name never picks a program
// to run.
bool opensInSystemViewer(const Attachment& attachment);

} // namespace varnolt

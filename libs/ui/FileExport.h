#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include "core/foundation/Error.h"
#include "database/AttachmentStore.h"
#include "ui/DataDocument.h"

class QWidget;

namespace varnolt {

// Bytes a screen has produced and the type the save dialog offers for them.
struct ExportedFile
{
    DataDocument document;
    UniformType contentType = UniformType::data();
};

// Saving a file failed; what() says why, in Swedish.
class FileExportError : public VarnoltError
{
public:
    explicit FileExportError(std::string message)
        : VarnoltError(std::move(message))
    {}
};

// Asks the user where to save: the file name to propose and the name filter of the type. Absent
// when the user cancels. Tests replace it so that no dialog blocks.
using SaveLocationPicker = std::function<std::optional<QString>(
    QWidget* parent, const QString& proposedFilename, const QString& nameFilter)>;
// The save dialog. A name typed without an extension gets savePath's; a name that is a pattern
// ("*", "*.xml") opens the dialog again, as it names no file.
SaveLocationPicker systemSaveLocationPicker();

// Where a name chosen in a save dialog is saved: a name that does not end in the filter's extension
// gets it ("Moms Q4" under "XML (*.xml)" is "Moms Q4.xml"); under "Alla filer (*)" a name without
// any extension gets the proposed name's. Absent when the name holds a wildcard (* ? [ ]).
std::optional<QString>
savePath(const QString& chosen, const QString& nameFilter, const QString& proposedFilename);

// Each of / \ : ? * " < > | becomes one "-"; nothing else changes. For names from the books that
// become part of a file or folder name, the same wherever the file is saved or archived.
std::string cleanedFilename(std::string_view name);

// The save dialog's filter for a type: "PDF (*.pdf)"; generic data: "Alla filer (*)".
QString nameFilter(const UniformType& type);

// Refuses, before anything is written, a save at `path` that would land on a company's database,
// its log or shared memory (by device and inode, links followed): throws FileExportError. Every
// write of a file the user chose passes here.
void refuseCompanyFile(const QString& path);

// Writes the bytes as one regular file, replacing the file only once all of it is written.
// Refuses a company's own files (refuseCompanyFile). Throws FileExportError.
void writeDocument(const QString& path, std::string_view data);

// Asks where to save the document, proposing its file name unchanged, and writes it there. A
// cancelled dialog does nothing; a failure goes to `failed` (the screen's error alert).
void exportFile(QWidget* parent,
                const ExportedFile& file,
                const SaveLocationPicker& picker,
                const std::function<void(std::exception_ptr)>& failed);

} // namespace varnolt

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QStringList>

#include "core/books/Attachment.h"
#include "core/foundation/Error.h"
#include "core/foundation/Instant.h"
#include "database/AttachmentStore.h"

class QMimeData;

namespace varnolt {

// What a paste or a drop carries, read on the main thread so the import can run elsewhere: the
// copied files, else the first document data found (PDF, PNG, TIFF, JPEG in that order).
struct PasteboardContent
{
    std::vector<std::filesystem::path> files;
    std::string data;
    std::optional<UniformType> contentType;

    static PasteboardContent read(const QMimeData& mime);
};

// A chosen file that could not be imported: what() names it, says why, and what became of the
// files before and after it.
class AttachmentImportError : public VarnoltError
{
public:
    explicit AttachmentImportError(std::string message)
        : VarnoltError(std::move(message))
    {}
};

// The documents an import stored (or found stored) and a short Swedish summary for the user.
struct AttachmentImportResult
{
    std::vector<Attachment> attachments;
    std::string summary;
};

// Brings source documents into the company's attachment store from files and from the clipboard.
// Each document is its own write, so documents stored before a failure stay stored.
class AttachmentImporter
{
public:
    explicit AttachmentImporter(AppDatabase database)
        : m_database(std::move(database))
    {}

    // In the given order; the first failure ends the import with an AttachmentImportError that
    // names the file and its reason (the files before it stay stored).
    AttachmentImportResult importFiles(const std::vector<std::filesystem::path>& files) const;
    // Copied files win over any picture data with them; nothing usable is no error.
    AttachmentImportResult importPasteboard(const PasteboardContent& content) const;

    // "2 underlag importerade, 1 fanns redan (kvitto.png)", each file already stored named by
    // `names` (the chosen file's name, in the imports' order; the stored name where absent); no
    // imports: the empty text.
    static std::string summary(const std::vector<AttachmentImport>& imports,
                               const std::vector<std::string>& names = {});
    // "Inklistrat 2025-03-14 14:05:09", date and time in Swedish time: a name without an extension,
    // so the store adds the type's own.
    static std::string pastedFilename(Instant now);

private:
    AppDatabase m_database;
};

// The types pickers and drop areas accept as documents, most specific first; generic data last,
// so any file is accepted.
const std::vector<std::string>& attachmentContentTypes();
// The same as the file dialog's filters, the first (the dialog's own) showing PDFs and pictures
// together.
QStringList attachmentNameFilters();

// A document's size for lists: "noll byte", "512 byte", "12 kB", "1,5 MB", "2,25 GB" (1 kB is 1000
// bytes).
std::string formattedSize(const Attachment& attachment);
std::string formattedByteCount(std::int64_t bytes);

} // namespace varnolt

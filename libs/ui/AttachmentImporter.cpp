/*
 * Imports files or pasted bytes into the database as attachments and words the outcome in Swedish.
 * A paste is first read into a PasteboardContent; importPasteboard() then sends its files through
 * importFiles(), or stores its bytes under a name made from the time. Files go in one at a time,
 * and the first failure ends the run with an AttachmentImportError that tells what went in before
 * it and how many files were left. The remaining functions supply content types, file dialog
 * filters and size texts.
 */
#include "ui/AttachmentImporter.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <utility>

#include <QMimeData>
#include <QUrl>

#include "core/foundation/Day.h"
#include "ui/UserMessage.h"

namespace varnolt {

namespace {

// Duplicates are among the attachments returned too; only the summary tells them apart. The names
// run parallel to the imports, and may be left out.
AttachmentImportResult resultOf(const std::vector<AttachmentImport>& imports,
                                const std::vector<std::string>& names = {})
{
    AttachmentImportResult result;
    for (const auto& import : imports)
        result.attachments.push_back(import.attachment);
    result.summary = AttachmentImporter::summary(imports, names);
    return result;
}

// "saknas.pdf kunde inte importeras. Filen eller mappen finns inte. 1 underlag importerat. 1 fil
// efter den importerades inte."
std::string refusal(const std::string& name,
                    const std::exception_ptr& error,
                    const std::vector<AttachmentImport>& before,
                    const std::vector<std::string>& names,
                    std::size_t after)
{
    // A reason ending in " (saknas.pdf)." gets that ending replaced by a plain full stop. Only the
    // last path component is compared, because the name may be a whole path such as /dev/fd/4,
    // which matches " (4).".
    std::string reason = userMessage(error);
    // The file is named once, at the start.
    if (const std::string named = " (" + std::filesystem::path(name).filename().string() + ").";
        reason.ends_with(named))
        reason.replace(reason.size() - named.size(), named.size(), ".");
    std::string text = name + " kunde inte importeras. " + reason;
    if (!text.ends_with('.'))
        text += '.';
    if (!before.empty())
        text += " " + AttachmentImporter::summary(before, names) + ".";
    if (after == 1)
        text += " 1 fil efter den importerades inte.";
    else if (after > 1)
        text += " " + std::to_string(after) + " filer efter den importerades inte.";
    return text;
}

// How a refused file is named: by its file name, but a descriptor's path (/proc/self/fd/13,
// /dev/fd/4) by the whole path, since its last part is only a number.
std::string refusedName(const std::filesystem::path& file)
{
    // Normalizing works on the text alone and comes before the prefix test, so
    // "/dev/../home/a.pdf" counts as "/home/a.pdf" and is named "a.pdf".
    std::string path = file.lexically_normal().string();
    if (path.starts_with("/proc/") || path.starts_with("/dev/"))
        return path;
    return file.filename().string();
}

// Writes a fixed number of decimals with a decimal comma: 1.25 with two places gives "1,25".
std::string decimals(double value, int places)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", places, value);
    std::string text(buffer);
    for (char& c : text)
        if (c == '.')
            c = ',';
    return text;
}

} // namespace

// Local files win over data offered beside them: the document formats are looked at only when
// there is no local file. URLs that are not local are passed over.
PasteboardContent PasteboardContent::read(const QMimeData& mime)
{
    PasteboardContent content;
    for (const QUrl& url : mime.urls())
        if (url.isLocalFile())
            content.files.emplace_back(url.toLocalFile().toStdString());
    if (!content.files.empty())
        return content;

    // The order is the preference: the first type with data is taken, so a document offered both
    // as PDF and as an image is imported as the PDF.
    const std::array<std::pair<const char*, UniformType>, 4> documentTypes{{
        {"application/pdf", UniformType::pdf()},
        {"image/png", UniformType::png()},
        {"image/tiff", *UniformType::forIdentifier("public.tiff")},
        {"image/jpeg", UniformType::jpeg()},
    }};
    for (const auto& [mimeType, type] : documentTypes) {
        // Qt returns an empty array for a format that is not there, so a missing format and an
        // empty one are skipped alike. If none has data, contentType stays unset, which
        // importPasteboard() checks.
        const QByteArray data = mime.data(QString::fromLatin1(mimeType));
        if (!data.isEmpty()) {
            content.data.assign(data.constData(), static_cast<std::size_t>(data.size()));
            content.contentType = type;
            break;
        }
    }
    return content;
}

// Earlier imports are not undone when a later file is refused, which is why the error text lists
// them. No files at all gives an empty result with an empty summary.
AttachmentImportResult
AttachmentImporter::importFiles(const std::vector<std::filesystem::path>& files) const
{
    std::vector<AttachmentImport> imports;
    std::vector<std::string> names;
    imports.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = files[i].filename().string();
        try {
            imports.push_back(m_database.importAttachment(files[i]));
        } catch (...) {
            // The last argument is the number of files never tried: when the second of five is
            // refused, i is 1 and 3 remain.
            throw AttachmentImportError(refusal(refusedName(files[i]),
                                                std::current_exception(),
                                                imports,
                                                names,
                                                files.size() - i - 1));
        }
        // Added only once the import has succeeded, so that names[i] belongs to imports[i], also
        // in the text of a refusal.
        names.push_back(name);
    }
    return resultOf(imports, names);
}

AttachmentImportResult AttachmentImporter::importPasteboard(const PasteboardContent& content) const
{
    if (!content.files.empty())
        return importFiles(content.files);
    // Nothing usable is not an error: the message takes the place of the summary and the
    // attachment list is empty.
    if (!content.contentType)
        return {{}, "Urklippet innehåller inget underlag."};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data.data());
    // There is no catch here, so a failure reaches the caller as it was thrown, not as an
    // AttachmentImportError.
    const AttachmentImport import =
        m_database.importAttachment(std::span(bytes, content.data.size()),
                                    pastedFilename(m_database.clock().now()),
                                    *content.contentType);
    // No names are passed, so a duplicate is reported under the filename of the attachment it
    // returned and not under the name made up for the paste.
    return resultOf({import});
}

// Three imports with one duplicate give "2 underlag importerade, 1 fanns redan (kvitto.pdf)". If
// all are duplicates the first part is left out, and without imports the text is empty.
std::string AttachmentImporter::summary(const std::vector<AttachmentImport>& imports,
                                        const std::vector<std::string>& names)
{
    std::size_t duplicates = 0;
    std::string skipped;
    for (std::size_t i = 0; i < imports.size(); ++i) {
        if (!imports[i].isDuplicate)
            continue;
        ++duplicates;
        skipped += (skipped.empty() ? "" : ", ")
                   + (i < names.size() ? names[i] : imports[i].attachment.originalFilename);
    }
    const std::size_t fresh = imports.size() - duplicates;
    std::vector<std::string> parts;
    if (fresh == 1)
        parts.emplace_back("1 underlag importerat");
    else if (fresh > 1)
        parts.push_back(std::to_string(fresh) + " underlag importerade");
    // The files already stored by name: a duplicate in a long import is otherwise never found.
    if (duplicates >= 1)
        parts.push_back(std::to_string(duplicates) + " fanns redan (" + skipped + ")");
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

std::string AttachmentImporter::pastedFilename(Instant now)
{
    // Date and time both in Swedish time: a time in the machine's locale could hold a point
    // ("2.05.09 em") that the store would take for an extension.
    const Instant local = now + swedishCalendar().offsetAt(now);
    // Since local is already shifted by the Swedish offset, cutting it down to whole days gives
    // Swedish midnight. The day in the name is taken from the unshifted instant instead.
    const auto sinceMidnight = local - std::chrono::floor<std::chrono::days>(local);
    // 7509 seconds after midnight become 02:05:09: 7509 / 3600 is 2, 7509 / 60 is 125 and leaves 5
    // after whole hours, and 7509 % 60 is 9.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceMidnight).count();
    char time[16];
    std::snprintf(time,
                  sizeof time,
                  "%02d:%02d:%02d",
                  static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
    return "Inklistrat " + Day::fromInstant(now).description() + " " + time;
}

// The list is built on the first call and lives as long as the program, so the returned reference
// stays valid.
const std::vector<std::string>& attachmentContentTypes()
{
    static const std::vector<std::string> types{
        "com.adobe.pdf",
        "public.image",
        "public.plain-text",
        "public.comma-separated-values-text",
        "public.spreadsheet",
        "public.data",
    };
    return types;
}

QStringList attachmentNameFilters()
{
    // Receipts come as PDFs and as photos alike: the first filter shows both.
    return {
        QStringLiteral("PDF och bilder (*.pdf *.png *.jpg *.jpeg *.jpe *.heic *.heif *.tif *.tiff "
                       "*.gif *.bmp *.webp)"),
        QStringLiteral("PDF (*.pdf)"),
        QStringLiteral(
            "Bilder (*.png *.jpg *.jpeg *.jpe *.heic *.heif *.tif *.tiff *.gif *.bmp *.webp)"),
        QStringLiteral("Text (*.txt)"),
        QStringLiteral("CSV (*.csv)"),
        QStringLiteral("Kalkylblad (*.xlsx *.xls *.ods)"),
        QStringLiteral("Alla filer (*)"),
    };
}

// Units are decimal, with 1000 bytes to the kB, and larger units get more decimals: 1 234 567
// bytes become "1,2 MB". A no-break space keeps number and unit on one line.
std::string formattedByteCount(std::int64_t bytes)
{
    if (bytes == 0)
        return "noll byte";
    if (bytes > -1000 && bytes < 1000)
        return std::to_string(bytes) + "\u00a0byte";
    static constexpr std::array<const char*, 6> units{"kB", "MB", "GB", "TB", "PB", "EB"};
    static constexpr std::array<int, 6> places{0, 1, 2, 2, 2, 2};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // Move up a unit when rounding would show 1000 of this one.
    while (unit + 1 < units.size()) {
        // Rounds as the output will: 999 600 bytes are 999.6 kB, which would show as 1000, so the
        // value moves on to 0.9996 MB and is written "1,0 MB". 999 400 bytes stay at "999 kB". The
        // absolute value gives negative counts the same units.
        const double factor = std::pow(10.0, places[unit]);
        if (std::round(std::abs(value) * factor) / factor < 1000)
            break;
        value /= 1000;
        ++unit;
    }
    return decimals(value, places[unit]) + "\u00a0" + units[unit];
}

std::string formattedSize(const Attachment& attachment)
{
    return formattedByteCount(attachment.byteSize);
}

} // namespace varnolt

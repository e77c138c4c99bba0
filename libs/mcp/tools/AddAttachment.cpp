#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "core/books/BookkeepingError.h"
#include "core/foundation/Text.h"
#include "database/AttachmentLinks.h"
#include "database/AttachmentStore.h"
#include "database/CallerFile.h"
#include "mcp/VarnoltTools.h"
#include "mcp/tools/Base64.h"
#include "mcp/tools/Documents.h"
#include "mcp/tools/ToolArguments.h"
#include "mcp/tools/ToolSchema.h"
#include "platform/Environment.h"

namespace varnolt {

MCPTool VarnoltTools::addAttachmentTool()
{
    return MCPTool{
        .name = "add_attachment",
        .description =
            "Adds a file (receipt, invoice) to the underlag inbox, optionally attached to "
            "a draft. Give the file as a path on this computer (see find_files), as "
            "base64, or as file_url. An image the user attached in the chat can't be "
            "passed on directly: find it with find_files, or ask the user to drag it into "
            "Varnolt.",
        .inputSchema = detail::toolSchema(
            {
                {"filename",
                 detail::schemaProperty("string", "With extension, e.g. \"kvitto.pdf\".")},
                {"content_base64", detail::schemaProperty("string")},
                {"path",
                 detail::schemaProperty("string",
                                        "Absolute path to a file on this computer, instead of "
                                        "content_base64.")},
                {"voucher_id", detail::schemaProperty("string", "A draft to attach it to.")},
            },
            {}),
        .readOnly = false,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                return self->addAttachment(arguments, access);
            },
    };
}

namespace {

// The most a document may hold, by path or as Base64.
constexpr std::int64_t maximumFileSize = std::int64_t{100} * 1024 * 1024;

// "~" and "~/..." in the home folder.
std::filesystem::path expandedPath(const std::string& path)
{
    if (path == "~" || path.starts_with("~/")) {
        if (std::optional<std::string> home = Environment::process().absolutePath("HOME"))
            return std::filesystem::path(*home)
                   / path.substr(std::min<std::size_t>(2, path.size()));
    }
    return path;
}

constexpr const char* tooLarge = "Filen är större än 100 MB.";
constexpr const char* fileNameTooLong =
    "Filnamnets ändelse är för lång för att filen ska kunna sparas.";

// The bytes of a file on this computer. The file is known before it is opened: one of the
// company's own files (a link or /proc/self/fd/N may lead there, and a hostile document may
// supply the path), a device, a pipe or a folder is refused without reading.
std::string readLocalFile(const std::string& given)
{
    // A NUL would end the path early and another file would be read.
    if (given.find('\0') != std::string::npos)
        throw ToolError("Sökvägen innehåller tecknet NUL och kan inte läsas.");
    std::filesystem::path path = expandedPath(given);
    // Relative to nothing the caller knows: this program's working folder is no place of theirs.
    if (!path.is_absolute())
        throw ToolError("Ange sökvägen till filen i sin helhet, från / (eller ~ för hemmappen).");
    try {
        return readCallerFile(path, maximumFileSize);
    } catch (const CallerFileError& error) {
        if (error.is<CallerFileError::NotAFile>())
            throw ToolError(given + " är ingen vanlig fil.");
        if (error.is<CallerFileError::TooLarge>())
            throw ToolError(tooLarge);
        throw ToolError(error.what());
    } catch (const std::filesystem::filesystem_error&) {
        throw ToolError("Kan inte läsa filen " + given + ".");
    }
}

// The file's name as the store keeps it: the last component of what was given (a client may send
// a whole path, its own or a hostile one such as "../../x.pdf"), without control characters and
// blanks at its ends; "underlag" when nothing is left.
std::string cleanedFilename(std::string_view given)
{
    if (std::size_t separator = given.find_last_of("/\\"); separator != std::string_view::npos)
        given.remove_prefix(separator + 1);
    std::string name;
    name.reserve(given.size());
    for (char c : given) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f)
            name += c;
    }
    std::string trimmed = text::trimmedWhiteSpaceAndNewlines(name);
    if (trimmed.empty() || trimmed == "." || trimmed == "..")
        return "underlag";
    return trimmed;
}

// A document is stored under its checksum and the name's extension, written through a temporary
// name eight bytes longer; a name whose extension makes that longer than a file system holds is
// refused here, in Swedish, rather than failing in the store.
void requireStorableName(std::string_view filename)
{
    constexpr std::size_t checksumLength = 64;
    constexpr std::size_t temporarySuffix = 8;
    Attachment named;
    named.originalFilename = std::string(filename);
    std::size_t extension = named.fileExtension().size();
    if (extension > 0 && checksumLength + 1 + extension + temporarySuffix > NAME_MAX)
        throw ToolError(fileNameTooLong);
}

// The type a file name's extension names, else plain data.
UniformType typeOfName(std::string_view filename)
{
    Attachment named;
    named.originalFilename = std::string(filename);
    std::string extension = named.fileExtension();
    std::optional<UniformType> type =
        extension.empty() ? std::nullopt : UniformType::forFilenameExtension(extension);
    return type.value_or(UniformType::data());
}

// The import, with a name the file system refuses after all told in Swedish, not as the store's
// own text with its folder in it.
template <typename Import>
AttachmentImport storedSafely(Import import)
{
    try {
        return import();
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::filename_too_long)
            throw ToolError(fileNameTooLong);
        throw;
    }
}

std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

JSONValue::Array VarnoltTools::addAttachment(const JSONValue& arguments,
                                             const AccessContext& access)
{
    CallContext call = context(arguments, access);

    AttachmentImport imported;
    const std::string* base64 = detail::stringArgument(arguments, "content_base64");
    // No path on this computer is longer, so the refusals that name a path stay short.
    if (const std::string* path = detail::boundedStringArgument(arguments, "path", PATH_MAX)) {
        if (!access.allowsLocalFiles)
            throw ToolError("Filer på datorn kan inte läsas härifrån.");
        std::string bytes = readLocalFile(*path);
        std::string filename = cleanedFilename(expandedPath(*path).filename().string());
        if (bytes.empty())
            throw ToolError("Filen " + *path + " är tom (0 byte). Inget sparades.");
        requireStorableName(filename);
        // What the file holds decides, never its name: a link named kvitto.pdf may lead anywhere.
        std::optional<UniformType> type = detail::documentTypeOf(bytes);
        if (!type)
            throw ToolError("Bara PDF-filer och bilder kan läggas till från datorn.");
        imported = storedSafely(
            [&] { return call.database.importAttachment(bytesOf(bytes), filename, *type); });
    } else if (base64 != nullptr) {
        // Checked before anything is decoded, so an oversized payload costs no second copy.
        std::variant<std::size_t, detail::Base64Fault> size = detail::base64Size(*base64);
        if (std::holds_alternative<detail::Base64Fault>(size)) {
            if (std::get<detail::Base64Fault>(size) == detail::Base64Fault::foreignCharacter)
                throw ToolError("content_base64 innehåller tecken som inte hör till Base64.");
            throw ToolError("Ange content_base64 (med filename) eller path.");
        }
        if (std::get<std::size_t>(size) == 0)
            throw ToolError("Filen i content_base64 är tom.");
        if (std::get<std::size_t>(size) > static_cast<std::size_t>(maximumFileSize))
            throw ToolError(tooLarge);
        std::optional<std::string> decoded = detail::decodedBase64(*base64);
        const std::string* givenName =
            detail::boundedStringArgument(arguments, "filename", detail::longestFilename);
        std::string filename = givenName != nullptr ? cleanedFilename(*givenName) : "underlag";
        requireStorableName(filename);
        imported = storedSafely([&] {
            return call.database.importAttachment(
                bytesOf(*decoded), filename, typeOfName(filename));
        });
    } else {
        throw ToolError("Ange content_base64 (med filename) eller path.");
    }
    const Attachment& attachment = imported.attachment;

    // The document stays stored whatever the link meets: a draft gone, or one posted meanwhile.
    const auto noDraft = [&] {
        return ToolError(
            "Hittade inget utkast med det id:t; det kan ha tagits bort. Filen sparades "
            "ändå bland underlagen, med id "
            + attachment.id.text() + ".");
    };
    const auto posted = [] {
        return ToolError("Underlag kan bara kopplas till ett utkast här. Bokförda "
                         "verifikationer kompletteras i Varnolt.");
    };
    std::optional<Uuid> draftId;
    if (const std::string* voucherId = detail::stringArgument(arguments, "voucher_id")) {
        draftId = Uuid::parse(*voucherId);
        if (draftId) {
            std::optional<VoucherDetail> voucher = call.database.observeVoucher(*draftId).current();
            if (!voucher)
                throw noDraft();
            if (voucher->voucher.isPosted())
                throw posted();
        }
    }
    try {
        // Moved from where the import found it, never from a draft that took it since.
        linkAttachmentLoggingAIAccess(call.database,
                                      attachment.id,
                                      draftId,
                                      attachment.voucherId,
                                      access.client + ": la till underlaget "
                                          + attachment.originalFilename);
    } catch (const BookkeepingError& error) {
        // The draft went, or was posted, after it was read.
        if (draftId && error.is<BookkeepingError::NotFound>())
            throw noDraft();
        if (draftId && error.is<BookkeepingError::AlreadyPosted>())
            throw posted();
        throw;
    }
    AppDatabase::announceExternalChange();

    return MCPTool::text(JSONValue::Object{
        {"id", attachment.id.text()},
        {"filename", attachment.originalFilename},
        {"already_imported", imported.isDuplicate},
    });
}

} // namespace varnolt

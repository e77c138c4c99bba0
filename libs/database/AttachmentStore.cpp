/*
 * Stores documents as read-only files named by content, with one attachment row per distinct
 * SHA-256. An import hashes the bytes, settles a display name and type, then looks for a row,
 * stores the file and inserts the row under one write lock. Deletion goes the other way round: the
 * row goes in a first write, the file in a second that first looks for a new row with the same
 * checksum. The order in both directions keeps a row from naming a file that is not there, at the
 * price of an occasional file without a row, which a later import can adopt.
 */
#include "database/AttachmentStore.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <openssl/evp.h>

#include "core/books/AuditEvent.h"
#include "core/foundation/Error.h"
#include "core/foundation/Text.h"
#include "database/CallerFile.h"
#include "database/DatabaseError.h"
#include "database/internal/Access.h"
#include "database/internal/Frame.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Pool.h"
#include "database/internal/tables/BooksTables.h"
#include "platform/FileDescriptor.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt {

namespace fs = std::filesystem;

// --- Content types ----------------------------------------------------------------------------

namespace {

// The views point at string literals in the table below, so copying an entry owns no text;
// toUniformType() makes the owning strings that callers receive.
struct RegisteredType
{
    std::string_view identifier;
    std::string_view preferredExtension; // empty: none
    // Lower case and without the point, since forFilenameExtension() compares its lowered input
    // with these exactly. An empty list makes a type reachable by identifier only.
    std::vector<std::string_view> extensions;
};

// The document types the store names; everything else is generic data.
const std::vector<RegisteredType>& registeredTypes()
{
    // Built once, on the first call, and constant afterwards, so concurrent callers can share the
    // reference. Both lookups scan from the top and stop at the first match, so an extension
    // listed under two types would belong to the earlier one.
    static const std::vector<RegisteredType> types{
        {"public.data", "", {}},
        {"com.adobe.pdf", "pdf", {"pdf"}},
        {"public.png", "png", {"png"}},
        {"public.jpeg", "jpeg", {"jpeg", "jpg", "jpe"}},
        {"public.heic", "heic", {"heic"}},
        {"public.heif", "heif", {"heif"}},
        {"com.compuserve.gif", "gif", {"gif"}},
        {"public.tiff", "tiff", {"tiff", "tif"}},
        {"com.microsoft.bmp", "bmp", {"bmp"}},
        {"org.webmproject.webp", "webp", {"webp"}},
        {"public.plain-text", "txt", {"txt", "text"}},
        {"public.comma-separated-values-text", "csv", {"csv"}},
        {"public.xml", "xml", {"xml"}},
        {"public.json", "json", {"json"}},
        {"public.html", "html", {"html", "htm"}},
        {"public.rtf", "rtf", {"rtf"}},
        {"public.zip-archive", "zip", {"zip"}},
        {"com.apple.mail.email", "eml", {"eml"}},
        {"com.microsoft.word.doc", "doc", {"doc"}},
        {"org.openxmlformats.wordprocessingml.document", "docx", {"docx"}},
        {"com.microsoft.excel.xls", "xls", {"xls"}},
        {"org.openxmlformats.spreadsheetml.sheet", "xlsx", {"xlsx"}},
    };
    return types;
}

// An empty preferred extension becomes an absent one, which importAttachment() relies on: it
// appends an extension whenever the optional holds a value, and an empty string there would leave
// a name ending in a bare point.
UniformType toUniformType(const RegisteredType& type)
{
    UniformType result{std::string(type.identifier), std::nullopt};
    if (!type.preferredExtension.empty()) {
        result.preferredFilenameExtension = std::string(type.preferredExtension);
    }
    return result;
}

// For identifiers known to be in the table. value() throws std::bad_optional_access otherwise, so
// removing or renaming an entry used by data(), pdf(), png() or jpeg() shows up only when that
// function is called.
UniformType registered(std::string_view identifier)
{
    return UniformType::forIdentifier(identifier).value();
}

} // namespace

UniformType UniformType::data()
{
    return registered("public.data");
}

UniformType UniformType::pdf()
{
    return registered("com.adobe.pdf");
}

UniformType UniformType::png()
{
    return registered("public.png");
}

UniformType UniformType::jpeg()
{
    return registered("public.jpeg");
}

std::optional<UniformType> UniformType::forFilenameExtension(std::string_view extension)
{
    std::string lowered(extension);
    // Folds ASCII letters only, independent of the locale. "JPG" becomes "jpg", matches the
    // public.jpeg entry and comes back with the preferred extension "jpeg"; ".jpg" with its point
    // matches nothing.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    for (const auto& type : registeredTypes()) {
        if (std::find(type.extensions.begin(), type.extensions.end(), lowered)
            != type.extensions.end()) {
            return toUniformType(type);
        }
    }
    return std::nullopt;
}

std::optional<UniformType> UniformType::forIdentifier(std::string_view identifier)
{
    for (const auto& type : registeredTypes()) {
        if (type.identifier == identifier) {
            return toUniformType(type);
        }
    }
    return std::nullopt;
}

// --- Files ------------------------------------------------------------------------------------

namespace {

// Guards removalProbe, which one thread may replace while another is deleting an attachment.
std::mutex probeMutex;
std::function<void()> removalProbe;

// Takes the error number as an argument, so the caller reads errno at the failing call, before
// building a path or message can change it. The generic category keeps it a plain errno value,
// which the import later hands to DiskError::kindOf().
[[noreturn]] void throwSystem(const char* what, const fs::path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A view into the string, not a copy: the string must outlive every use of the span. A temporary
// is fine as an argument within a single full expression, as in holdsBytes().
std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string sha256Hex(std::span<const std::uint8_t> data)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 could not be computed");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // Two hex digits for each byte: the 32 bytes of a SHA-256 digest give 64 characters. A byte
    // 0xaf is split into 10 and 15 and written as "af"; 0x0f keeps its leading zero as "0f".
    text.reserve(std::size_t{2} * length);
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0f];
    }
    return text;
}

// Accepts just the form sha256Hex() produces, 64 characters of 0-9 and a-f; upper case is refused.
bool isChecksum(std::string_view text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

void writeAll(int fd, std::span<const std::uint8_t> data, const fs::path& path)
{
    std::size_t written = 0;
    while (written < data.size()) {
        // write() may take fewer bytes than offered. With 10 bytes to write and 4 taken, the next
        // round offers the 6 from offset 4. A call interrupted by a signal before it wrote
        // anything is simply repeated.
        const ssize_t count = ::write(fd, data.data() + written, data.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwSystem("cannot write the file", path, errno);
        }
        written += static_cast<std::size_t>(count);
    }
}

// Writes a temporary file beside `path`, read-only and synced, then renames it over `path`, so the
// name only ever holds all of the bytes.
void writeReadOnlyAtomically(const fs::path& path, std::span<const std::uint8_t> data)
{
    // The temporary file lies in the destination's own folder, because rename() cannot move a file
    // across file systems.
    std::string pattern =
        (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    UniqueFd file(::mkostemp(pattern.data(), O_CLOEXEC));
    if (file.get() < 0) {
        throwSystem("cannot create a temporary file", path, errno);
    }
    // Read only now, as mkostemp() has replaced the X's in the pattern with the name it really
    // created.
    const fs::path temporary = pattern;
    try {
        writeAll(file.get(), data, temporary);
        // The mode is set on the open descriptor before the rename, so the file is never writable
        // under its final name.
        if (::fchmod(file.get(), 0400) != 0) {
            throwSystem("cannot set the file's permissions", temporary, errno);
        }
        if (::fsync(file.get()) != 0) {
            throwSystem("cannot sync the file", temporary, errno);
        }
        // Closed explicitly because some file systems report a failed write only here; a
        // destructor could not pass that on.
        if (file.close() != 0) {
            throwSystem("cannot close the file", temporary, errno);
        }
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            throwSystem("cannot move the file into place", path, errno);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The row that names the file is committed next: make the new name durable first.
    UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        ::fsync(folder.get());
    }
}

// A file already at the checksum's name is kept only when it holds these bytes: it may be the
// leftover of a rolled-back import, or anything else that took the name.
bool holdsBytes(const fs::path& path, std::string_view checksum, std::size_t size)
{
    struct stat status
    {};

    // lstat() looks at the name itself, so a symbolic link counts as something other than a
    // regular file, and the rename in writeReadOnlyAtomically() then replaces the link and leaves
    // its target alone.
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return false;
        }
        throwSystem("cannot inspect the file", path, errno);
    }
    // The cheap comparison first: a file of another size cannot hold the same bytes and need not
    // be read and hashed.
    if (!S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) != size) {
        return false;
    }
    try {
        return sha256Hex(bytesOf(readCallerFile(path))) == checksum;
    } catch (const fs::filesystem_error&) {
        // A file that cannot be read back counts as not holding the bytes, so storeFile() writes
        // it anew instead of failing the import.
        return false;
    } catch (const CallerFileError&) {
        return false;
    }
}

void storeFile(const fs::path& path, std::span<const std::uint8_t> data, std::string_view checksum)
{
    if (!holdsBytes(path, checksum, data.size())) {
        writeReadOnlyAtomically(path, data);
    }
}

} // namespace

void AppDatabaseAccess::setAttachmentFileRemovalProbe(std::function<void()> probe)
{
    // An empty function switches the probe off again, as deleteAttachment() calls it only when it
    // holds a target.
    std::lock_guard lock(probeMutex);
    removalProbe = std::move(probe);
}

// --- Operations -------------------------------------------------------------------------------

AttachmentImport AppDatabase::importAttachment(const fs::path& file) const
{
    // A path the user picked, dropped or pasted: never one of the company's own files.
    const std::string data = readCallerFile(file);
    const std::string filename = file.filename().string();
    // A throwaway attachment, used so that the extension is derived by the same fileExtension() as
    // for a stored one.
    Attachment named;
    named.originalFilename = filename;
    const std::string extension = named.fileExtension();
    const auto type =
        extension.empty() ? std::nullopt : UniformType::forFilenameExtension(extension);
    return importAttachment(bytesOf(data), filename, type.value_or(UniformType::data()));
}

AttachmentImport AppDatabase::importAttachment(std::span<const std::uint8_t> data,
                                               std::string_view filename,
                                               const UniformType& contentType) const
{
    // The extension becomes part of a path; a NUL would cut it short there.
    if (filename.find('\0') != std::string_view::npos) {
        throw StoreError(StoreError::InvalidFilename{std::string(filename)});
    }
    Attachment attachment;
    attachment.id = Uuid::random();
    // Hashes the bytes alone, so the same document under two names has one checksum and ends up as
    // one row.
    attachment.sha256 = sha256Hex(data);
    // Every door (a picked, dropped or pasted file, a tool's bytes, a phone's upload) ends here: a
    // name must show as what it is, so control and direction characters go.
    const std::string cleaned = text::removingControlAndDirectionCharacters(filename);
    // A name with nothing visible left becomes "underlag". The extension is added after that, so
    // such a PDF is stored as "underlag.pdf", while "kvitto.pdf" keeps its name.
    attachment.originalFilename = text::isBlank(cleaned) ? "underlag" : cleaned;
    if (attachment.fileExtension().empty() && contentType.preferredFilenameExtension) {
        attachment.originalFilename += "." + *contentType.preferredFilenameExtension;
    }
    attachment.contentType = contentType.identifier;
    attachment.byteSize = static_cast<std::int64_t>(data.size());
    attachment.importedAt = clock().now();

    // Computed only once checksum and name are final, since the stored filename is derived from
    // the attachment.
    const fs::path path = fileURL(attachment);
    return AppDatabaseAccess::writer(*this).write([&](sqlite::Connection& connection) {
        // Looked up under the write lock, so two imports of the same bytes cannot both miss. When
        // a row exists it is returned with true as it stands; the new id, name, type and time are
        // dropped and no file is touched.
        if (auto existing = fetchOne<Attachment>(
                connection, "SELECT * FROM attachment WHERE sha256 = ?", attachment.sha256)) {
            return AttachmentImport{std::move(*existing), true};
        }
        // The file first: a row must never name a file that is not there.
        try {
            storeFile(path, data, attachment.sha256);
        } catch (const fs::filesystem_error& error) {
            // Errors that DiskError recognises are reported as such; others pass on unchanged.
            // Either way the exception leaves the write before the row is inserted.
            if (const auto trouble = DiskError::kindOf(error.code().value()))
                throw DiskError(*trouble, error.what());
            throw;
        }
        insert(connection, attachment);
        return AttachmentImport{attachment, false};
    });
}

std::optional<Attachment> AppDatabase::attachment(const Uuid& id) const
{
    return AppDatabaseAccess::writer(*this).read(
        [&](sqlite::Connection& connection) { return fetchByKey<Attachment>(connection, id); });
}

fs::path AppDatabase::fileURL(const Attachment& attachment) const
{
    return attachmentsDirectory() / attachment.storedFilename();
}

void AppDatabase::deleteAttachment(const Uuid& id) const
{
    const auto deleted = AppDatabaseAccess::writer(*this).write(
        [&](sqlite::Connection& connection) -> std::optional<Attachment> {
            // Fetched before the deletion because the audit text, and the file removal after the
            // commit, need the row's name, voucher and checksum.
            auto attachment = fetchByKey<Attachment>(connection, id);
            if (!attachment) {
                return std::nullopt;
            }
            deleteByKey<Attachment>(connection, id);
            appendAudit(*this,
                        connection,
                        AuditKind::attachmentRemoved,
                        "Tog bort underlaget " + attachment->originalFilename
                            + (attachment->voucherId ? " från ett utkast" : " från inkorgen"),
                        entityId(id));
            return attachment;
        });
    // Ends here when there was no such row. The file is left alone too when the checksum lacks its
    // proper form, because the path to remove is derived from this row.
    if (!deleted || !isChecksum(deleted->sha256)) {
        return;
    }
    {
        // Copied under the mutex and called outside it, so a probe may run for long, or set
        // another probe, without blocking on probeMutex. It runs in the gap between the commit and
        // the file's removal, where another import can step in.
        std::function<void()> probe;
        {
            std::lock_guard lock(probeMutex);
            probe = removalProbe;
        }
        if (probe) {
            probe();
        }
    }
    // An import of the same bytes (in this process or another) may have adopted the file since
    // the commit. Imports store their file under the write lock, so checking for a row under it
    // too decides who owns the file.
    try {
        AppDatabaseAccess::writer(*this).write([&](sqlite::Connection& connection) {
            if (connection.fetchOne<std::int64_t>("SELECT 1 FROM attachment WHERE sha256 = ?",
                                                  deleted->sha256)) {
                return;
            }
            const fs::path path = fileURL(*deleted);
            std::error_code ignored;
            // Checked without following links, as changing permissions through a symbolic link
            // would alter the file it points to.
            if (fs::is_regular_file(fs::symlink_status(path, ignored))) {
                fs::permissions(path, fs::perms(0644), fs::perm_options::replace, ignored);
            }
            fs::remove(path, ignored);
        });
    } catch (...) {
        // The file stays without a row; an import of the same bytes adopts it again.
    }
}

} // namespace varnolt

/*
 * Offers the client a tool that looks for recent pictures and PDFs in the user's own folders.
 * findFiles checks access first, then turns the arguments into a cut-off time, a lowercased name
 * filter and a folder list. recentFiles walks those folders and returns its matches unsorted, with
 * isDocumentName deciding by extension what counts. findFiles then sorts them newest first and
 * fills a bounded list, so a long result loses its oldest files. File contents are not read; the
 * answer holds path, name, time and size.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/foundation/Text.h"
#include "database/AttachmentStore.h"
#include "mcp/VarnoltTools.h"
#include "mcp/tools/BoundedList.h"
#include "mcp/tools/ToolArguments.h"
#include "mcp/tools/ToolSchema.h"
#include "platform/UserDirs.h"

namespace varnolt {

MCPTool VarnoltTools::findFilesTool()
{
    return MCPTool{
        .name = "find_files",
        .description =
            "Lists images and PDFs changed recently in Downloads, Desktop and Documents "
            "on this computer, newest first. When the user shows you a receipt in the "
            "chat, you can see it but can't pass the file on: find it here and import it "
            "with add_attachment's path.",
        .inputSchema = detail::toolSchema(
            {
                {"query", detail::schemaProperty("string", "Part of the file name.")},
                {"days", detail::schemaProperty("integer", "How far back, default 3.")},
                {"limit",
                 detail::schemaLimit(detail::maximumListCount, "Default 20, at most 1000.")},
            },
            {}),
        .readOnly = true,
        .localOnly = true,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                // Only two flags of the access context are handed on, so findFiles sees nothing
                // else of the caller.
                return self->findFiles(arguments, access.allowsLocalFiles, access.isLocal);
            },
    };
}

namespace {

// Pictures and PDFs, by the type their extension names.
bool isDocumentName(const std::filesystem::path& path)
{
    // The extension comes with its dot: "scan.pdf" gives ".pdf", "scan." gives "." and "scan"
    // gives nothing. The last two are shorter than two characters and are turned away before
    // substr(1) strips the dot.
    std::string extension = path.extension().string();
    if (extension.size() < 2)
        return false;
    std::optional<UniformType> type = UniformType::forFilenameExtension(extension.substr(1));
    if (!type)
        return false;
    static constexpr std::array<std::string_view, 9> documents{"com.adobe.pdf",
                                                               "public.png",
                                                               "public.jpeg",
                                                               "public.heic",
                                                               "public.heif",
                                                               "com.compuserve.gif",
                                                               "public.tiff",
                                                               "com.microsoft.bmp",
                                                               "org.webmproject.webp"};
    return std::find(documents.begin(), documents.end(), type->identifier) != documents.end();
}

// Writes a file time as UTC text to the second, such as 2024-05-01T08:30:00Z. The file clock may
// count from another epoch than the system clock, so the time is converted before it becomes a
// time_t.
std::string isoTime(std::filesystem::file_time_type time)
{
    auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(time));
    std::time_t t = static_cast<std::time_t>(seconds.time_since_epoch().count());
    std::tm parts{};
    // UTC, not local time, because the format below ends in a literal Z.
    gmtime_r(&t, &parts);
    std::array<char, 32> text{};
    std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text.data(), length);
}

} // namespace

// Expects query already lowercased, since only the file name is lowercased here; an empty query
// matches every name. A folder that cannot be opened is skipped, and a walk that fails midway
// keeps what it had found. The result follows the order of the walk, so the caller has to sort it.
std::vector<VarnoltTools::FoundFile> VarnoltTools::recentFiles(
    const std::vector<std::filesystem::path>& folders, Instant since, std::string_view query)
{
    namespace fs = std::filesystem;
    std::vector<FoundFile> found;
    for (const fs::path& folder : folders) {
        std::error_code error;
        fs::recursive_directory_iterator walk(
            folder, fs::directory_options::skip_permission_denied, error);
        if (error)
            continue;
        for (fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
            if (error)
                break;
            const fs::directory_entry& entry = *walk;
            std::string name = entry.path().filename().string();
            // Hidden files and folders, and anything below the first level of sub-folders.
            if (name.starts_with(".") || walk.depth() >= 2) {
                walk.disable_recursion_pending();
                continue;
            }
            // Depth 0 is the folder itself and depth 1 its direct sub-folders' contents. With
            // Downloads as the folder, Downloads/a/x.pdf is found, but Downloads/a/b is not
            // entered.
            if (walk.depth() >= 1)
                walk.disable_recursion_pending();
            // Kept apart from the walk's own error, so that one unreadable file is passed over
            // without ending the folder.
            std::error_code statusError;
            // is_regular_file follows links, so a link to a regular file would pass it; the second
            // test leaves links out.
            if (!entry.is_regular_file(statusError) || entry.is_symlink(statusError))
                continue;
            if (!isDocumentName(entry.path()))
                continue;
            fs::file_time_type modified = entry.last_write_time(statusError);
            // Compared in milliseconds: `since` may lie centuries back, beyond the file clock.
            if (statusError
                || std::chrono::floor<std::chrono::milliseconds>(
                       std::chrono::file_clock::to_sys(modified))
                       < since)
                continue;
            if (!query.empty() && text::lowercased(name).find(query) == std::string::npos)
                continue;
            // A size that cannot be read is given as 0, and the file is still listed.
            std::uintmax_t size = entry.file_size(statusError);
            found.push_back(FoundFile{entry.path(), modified, statusError ? 0 : size});
        }
    }
    return found;
}

JSONValue::Array
VarnoltTools::findFiles(const JSONValue& arguments, bool allowsLocalFiles, bool isLocal)
{
    // A fresh context carrying only the local flag is enough for the check, which runs before any
    // folder is touched.
    AccessContext access;
    access.isLocal = isLocal;
    checkLocalAccess(access);
    if (!allowsLocalFiles)
        throw ToolError("Filer på datorn kan inte listas härifrån.");

    const JSONValue* givenDays = arguments["days"];
    // A missing value, or one that is not an integer, falls back to 3 days.
    std::int64_t days = givenDays != nullptr ? givenDays->integer().value_or(3) : 3;
    // Beyond any file's age; keeps the arithmetic in range.
    days = std::clamp<std::int64_t>(days, -1'000'000, 1'000'000);
    // A day is 86,400,000 ms, so 3 days take 259,200,000 ms off the present. At the clamp's edge
    // the product is 8.64e13, well within 64 bits. A negative count puts the cut-off in the
    // future.
    Instant since = m_clock->now() - std::chrono::milliseconds(days * 86'400'000);
    const std::string* givenQuery =
        detail::boundedStringArgument(arguments, "query", detail::longestQuery);
    std::string query = givenQuery != nullptr ? text::lowercased(*givenQuery) : "";

    std::vector<std::filesystem::path> folders;
    // A folder the platform does not name is left out, and the others are still searched.
    for (const auto& folder : {UserDirs::downloads(), UserDirs::desktop(), UserDirs::documents()})
        if (folder)
            folders.push_back(*folder);
    std::vector<FoundFile> files = recentFiles(folders, since, query);
    // Sorting has to come before the limit is applied, or the cut would fall on the walk's order
    // instead of on age. Files with equal times keep the order in which they were found.
    std::stable_sort(files.begin(), files.end(), [](const FoundFile& a, const FoundFile& b) {
        return a.modified > b.modified;
    });
    detail::BoundedList answer(
        std::min(detail::countArgument(arguments, "limit", 20), detail::maximumListCount));
    for (const FoundFile& file : files) {
        // The size is capped at the largest signed 64-bit value before the cast, so it cannot turn
        // negative.
        if (!answer.add(JSONValue::Object{
                {"path", file.path.string()},
                {"name", file.path.filename().string()},
                {"modified", isoTime(file.modified)},
                {"bytes",
                 static_cast<std::int64_t>(std::min<std::uintmax_t>(file.size, INT64_MAX))},
            }))
            break;
    }
    return detail::boundedAnswer(
        answer, "Fler filer finns än de som visas här. Smalna av med query eller days.");
}

} // namespace varnolt

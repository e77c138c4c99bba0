/*
 * Shows a stored document to the client as a list of text and image items. readAttachment finds
 * the attachment, settles its type and has DocumentRenderer read the file, since PDFs and pictures
 * are not decoded here. The reply's named parts become content items, and Refusal reads the part
 * that explains why something was not drawn. Once the attachment is found, a document that cannot
 * be shown gives an explaining text and not an error. The first item names the file and its import
 * day, whatever follows.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "core/foundation/Day.h"
#include "database/AttachmentStore.h"
#include "mcp/VarnoltTools.h"
#include "mcp/tools/Base64.h"
#include "mcp/tools/ToolArguments.h"
#include "mcp/tools/ToolSchema.h"
#include "platform/DocumentRenderer.h"

namespace varnolt {

namespace {

constexpr std::size_t maximumPdfCharacters = 20000;
// Ordinary text never reaches this; it bounds characters built of many code points.
constexpr std::size_t maximumPdfTextBytes = std::size_t{256} * 1024;
// The side limit handed to the renderer for both PDF pages and pictures.
constexpr int maximumImageSide = 1400;

// The stored types that are pictures.
bool isImageType(std::string_view identifier)
{
    static constexpr std::array<std::string_view, 8> images{"public.png",
                                                            "public.jpeg",
                                                            "public.heic",
                                                            "public.heif",
                                                            "com.compuserve.gif",
                                                            "public.tiff",
                                                            "com.microsoft.bmp",
                                                            "org.webmproject.webp"};
    return std::find(images.begin(), images.end(), identifier) != images.end();
}

// The child's "refused" part: "<fault> <width> <height>"; an empty fault when there is none.
struct Refusal
{
    std::string fault;
    int width = 0;
    int height = 0;

    // Reads the words in order from the reply. "tooManyPixels 20000 15000" gives that fault with
    // width 20000 and height 15000. A missing part reads as an empty string, which leaves the
    // fault empty and both sizes 0; a fault without numbers leaves the sizes 0 as well.
    explicit Refusal(const DocumentRenderer::Reply& reply)
    {
        std::istringstream refused(reply.part("refused") ? *reply.part("refused") : "");
        refused >> fault >> width >> height;
    }

    [[nodiscard]] std::string size() const
    {
        return std::to_string(width) + " × " + std::to_string(height) + " bildpunkter";
    }
};

// Why a PDF's first page is not shown beside its text.
std::string undrawnPage(const Refusal& refusal)
{
    // The only fault here whose message uses the size, so zero sizes do not show up in the other
    // texts.
    if (refusal.fault == "tooManyPixels")
        return "Första sidan visas inte: en bild i dokumentet är för stor för att ritas ("
               + refusal.size() + ").";
    if (refusal.fault == "tooSlow")
        return "Första sidan visas inte: den tog för lång tid att rita.";
    // Takes any other fault, an empty one included, so the reader gets some explanation whenever
    // this is called.
    return "Första sidan visas inte: den kunde inte ritas.";
}

} // namespace

MCPTool VarnoltTools::readAttachmentTool()
{
    return MCPTool{
        .name = "read_attachment",
        .description = "The contents of an underlag: images as an image, PDFs as their text and an "
                       "image of the first page.",
        .inputSchema = detail::toolSchema({{"attachment_id", detail::schemaProperty("string")}},
                                          {"attachment_id"}),
        .readOnly = true,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                return self->readAttachment(arguments, access);
            },
    };
}

JSONValue::Array VarnoltTools::readAttachment(const JSONValue& arguments,
                                              const AccessContext& access)
{
    CallContext call = context(arguments, access);
    const std::string notFound = "Hittade inget underlag med det id:t.";
    const std::string* given = detail::stringArgument(arguments, "attachment_id");
    // A missing argument, a malformed id and an id without an attachment all end as an empty
    // optional and share the one error below. The database is asked only when the id parsed.
    std::optional<Uuid> id = given != nullptr ? Uuid::parse(*given) : std::nullopt;
    std::optional<Attachment> attachment = id ? call.database.attachment(*id) : std::nullopt;
    if (!attachment)
        throw ToolError(notFound);

    // The stored type decides; a blank or unknown one gives way to the file name's extension.
    std::optional<UniformType> type = UniformType::forIdentifier(attachment->contentType);
    // Tried only when the stored type is not recognised, so a recognised type wins over the
    // extension even if they differ.
    if (!type && !attachment->fileExtension().empty())
        type = UniformType::forFilenameExtension(attachment->fileExtension());
    // With neither source known, the generic data type stands in. It is neither PDF nor picture,
    // so it leads to the closing message at the end.
    std::string identifier = type ? type->identifier : UniformType::data().identifier;
    std::filesystem::path file = call.database.fileURL(*attachment);

    auto textItem = [](std::string text) {
        return JSONValue::Object{{"type", "text"}, {"text", std::move(text)}};
    };
    // The MIME type is fixed because the renderer's "jpeg" part is what is sent, whatever format
    // the stored file has.
    auto imageItem = [](const std::string& jpeg) {
        return JSONValue::Object{
            {"type", "image"}, {"data", detail::base64(jpeg)}, {"mimeType", "image/jpeg"}};
    };
    JSONValue::Array content{textItem(attachment->originalFilename + ", importerad "
                                      + Day::fromInstant(attachment->importedAt).description())};

    // Read in varnolt-render within its deadline and memory bound: a document that would hold
    // the session is given up while the session goes on serving.
    if (identifier == UniformType::pdf().identifier) {
        // The arguments are positional: mode, file, character limit, byte limit, image side. The
        // two text limits work together, as one character can take several bytes.
        DocumentRenderer::Reply reply = DocumentRenderer::run({"pdf",
                                                               file.string(),
                                                               std::to_string(maximumPdfCharacters),
                                                               std::to_string(maximumPdfTextBytes),
                                                               std::to_string(maximumImageSide)});
        // Has to come before the general test below, since a late end is also not done and would
        // otherwise get the less precise message.
        if (reply.end == DocumentRenderer::Reply::End::late) {
            content.emplace_back(
                textItem("Dokumentet tog för lång tid att läsa in och kan inte visas här."));
            return content;
        }
        if (reply.end != DocumentRenderer::Reply::End::done) {
            content.emplace_back(
                textItem("Dokumentet kunde inte läsas in och kan inte visas här."));
            return content;
        }
        // An "unopened" part skips this block and falls through to the closing message.
        if (reply.part("unopened") == nullptr) {
            // Text and page are independent. A scanned PDF without text gives only the image,
            // while a page that was refused leaves the text with a note after it. With neither
            // picture nor refusal, nothing is added about the page.
            if (const std::string* text = reply.part("text"); text != nullptr && !text->empty())
                content.emplace_back(textItem(*text));
            if (const std::string* jpeg = reply.part("jpeg"))
                content.emplace_back(imageItem(*jpeg));
            else if (reply.part("refused") != nullptr)
                content.emplace_back(textItem(undrawnPage(Refusal(reply))));
            return content;
        }
    } else if (isImageType(identifier)) {
        DocumentRenderer::Reply reply =
            DocumentRenderer::run({"picture", file.string(), std::to_string(maximumImageSide)});
        const std::string* jpeg = reply.part("jpeg");
        // Looked at before how the run ended: a picture that did arrive is shown, and only its
        // absence needs explaining.
        if (jpeg != nullptr) {
            content.emplace_back(imageItem(*jpeg));
            return content;
        }
        const Refusal refusal(reply);
        // Slowness can show in two ways, as a run that ended late or as a fault the renderer
        // reported itself. Both give the same message.
        if (reply.end == DocumentRenderer::Reply::End::late || refusal.fault == "tooSlow") {
            content.emplace_back(
                textItem("Bilden tog för lång tid att läsa in och kan inte visas här."));
            return content;
        }
        if (refusal.fault == "tooManyPixels") {
            content.emplace_back(
                textItem("Bilden är för stor för att visas här (" + refusal.size() + ")."));
            return content;
        }
        // Any remaining run that did not finish lands here, after the faults with a more exact
        // message.
        if (reply.end != DocumentRenderer::Reply::End::done) {
            content.emplace_back(textItem("Bilden kunde inte läsas in och kan inte visas här."));
            return content;
        }
    }
    // Reached by types that are neither PDF nor picture, by PDFs marked unopened, and by pictures
    // whose run finished without a JPEG or one of the faults named above.
    content.emplace_back(textItem("Filtypen kan inte visas här."));
    return content;
}

} // namespace varnolt

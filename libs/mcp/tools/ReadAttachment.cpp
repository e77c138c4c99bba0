#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/foundation/Day.h"
#include "database/AttachmentStore.h"
#include "mcp/VarnoltTools.h"
#include "mcp/tools/Documents.h"
#include "mcp/tools/ToolArguments.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

namespace {

constexpr std::size_t maximumPdfCharacters = 20000;
// Ordinary text never reaches this; it bounds characters built of many code points.
constexpr std::size_t maximumPdfTextBytes = std::size_t{256} * 1024;
constexpr int maximumImageSide = 1400;
// What a picture may cost, so that any picture is answered in about a second on an idle
// machine: the largest phone photos pass (a JPEG is shrunk eightfold while it loads), and a
// picture without shrink-on-load (PNG) only up to what its decoder gets through in that time.
constexpr detail::PictureBounds imageBounds{
    .pixels = 100'000'000,
    .decodedPixels = 50'000'000,
    // A picture that takes longer holds up no call behind it any longer: far more than any
    // picture within the bounds needs, even on a busy machine, and well inside the minute after
    // which an AI client gives up on a call.
    .time = std::chrono::milliseconds(30000),
};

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
    std::optional<Uuid> id = given != nullptr ? Uuid::parse(*given) : std::nullopt;
    std::optional<Attachment> attachment = id ? call.database.attachment(*id) : std::nullopt;
    if (!attachment)
        throw ToolError(notFound);

    // The stored type decides; a blank or unknown one gives way to the file name's extension.
    std::optional<UniformType> type = UniformType::forIdentifier(attachment->contentType);
    if (!type && !attachment->fileExtension().empty())
        type = UniformType::forFilenameExtension(attachment->fileExtension());
    std::string identifier = type ? type->identifier : UniformType::data().identifier;
    std::filesystem::path file = call.database.fileURL(*attachment);

    auto textItem = [](std::string text) {
        return JSONValue::Object{{"type", "text"}, {"text", std::move(text)}};
    };
    auto imageItem = [](const std::string& jpeg) {
        return JSONValue::Object{
            {"type", "image"}, {"data", detail::base64(jpeg)}, {"mimeType", "image/jpeg"}};
    };
    JSONValue::Array content{textItem(attachment->originalFilename + ", importerad "
                                      + Day::fromInstant(attachment->importedAt).description())};

    if (identifier == UniformType::pdf().identifier) {
        if (std::optional<detail::PdfContent> pdf = detail::pdfContent(
                file, maximumPdfCharacters, maximumPdfTextBytes, maximumImageSide)) {
            if (!pdf->text.empty())
                content.emplace_back(textItem(std::move(pdf->text)));
            if (pdf->firstPageJpeg)
                content.emplace_back(imageItem(*pdf->firstPageJpeg));
            return content;
        }
    } else if (isImageType(identifier)) {
        std::variant<std::string, detail::PictureRefusal> jpeg =
            detail::jpegOfImageFile(file, maximumImageSide, imageBounds);
        if (const std::string* bytes = std::get_if<std::string>(&jpeg)) {
            content.emplace_back(imageItem(*bytes));
            return content;
        }
        const detail::PictureRefusal& refusal = std::get<detail::PictureRefusal>(jpeg);
        switch (refusal.fault) {
        case detail::PictureFault::tooManyPixels:
            content.emplace_back(textItem("Bilden är för stor för att visas här ("
                                          + std::to_string(refusal.width) + " × "
                                          + std::to_string(refusal.height) + " bildpunkter)."));
            return content;
        case detail::PictureFault::tooSlow:
            content.emplace_back(
                textItem("Bilden tog för lång tid att läsa in och kan inte visas här."));
            return content;
        case detail::PictureFault::unreadable:
            break;
        }
    }
    content.emplace_back(textItem("Filtypen kan inte visas här."));
    return content;
}

} // namespace varnolt

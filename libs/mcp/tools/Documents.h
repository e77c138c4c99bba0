#pragma once

#include <filesystem>
#include <optional>
#include <string>

// What read_attachment shows of a stored document: JPEG pictures and PDF text, made with libvips
// and poppler-cpp.
namespace varnolt::detail {

// The image file as a JPEG of quality 70, scaled down (never up) so that its longer side is at
// most `maxSide` pixels, transparent parts on white. Absent when the file is not an image that
// loads.
std::optional<std::string> jpegOfImageFile(const std::filesystem::path& file, int maxSide);

struct PdfContent
{
    // The text of all pages, trimmed of white space and line breaks at both ends and cut to
    // `maxCharacters` grapheme clusters; empty when the document has none.
    std::string text;
    // The first page as a JPEG within `maxSide` pixels; absent without a first page or when it
    // cannot be drawn.
    std::optional<std::string> firstPageJpeg;
};

// Absent when the file is not a PDF that opens (a locked one included).
std::optional<PdfContent>
pdfContent(const std::filesystem::path& file, std::size_t maxCharacters, int maxSide);

// Standard Base64 without line breaks.
std::string base64(std::string_view bytes);
// Decodes Base64, skipping characters outside its alphabet (line breaks, blanks); stops at the
// first "=". Absent when what remains is not whole Base64 (a lone sixth bit group).
std::optional<std::string> decodedBase64(std::string_view text);

} // namespace varnolt::detail

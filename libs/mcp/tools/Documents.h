#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "database/AttachmentStore.h"

// What read_attachment shows of a stored document: JPEG pictures and PDF text, made with libvips
// and poppler-cpp.
namespace varnolt::detail {

// Why a picture gives no JPEG.
enum class PictureFault {
    // Not a picture libvips loads, or one that breaks off.
    unreadable,
    // More pixels than the bounds take, told by the header before anything is decoded.
    tooManyPixels,
    // Still decoding when the time allowed had passed.
    tooSlow,
};

struct PictureRefusal
{
    PictureFault fault = PictureFault::unreadable;
    // The picture's size, upright, when its header was read.
    int width = 0;
    int height = 0;
    bool operator==(const PictureRefusal&) const = default;
};

// What a picture may cost.
struct PictureBounds
{
    // Its own size, whatever its format.
    double pixels = 0;
    // What its decoder must produce: a JPEG decoder shrinks by up to 8 in each direction while
    // it loads, any other gives every pixel.
    double decodedPixels = 0;
    // The decoding stops once this has passed.
    std::chrono::milliseconds time{0};
    // Its own size once more, when it is progressive or interlaced: such a picture is held whole
    // while it decodes, however much it shrinks.
    double interlacedPixels = 0;
};

// What any outside picture may cost, so that it is answered in about a second on an idle machine:
// the largest phone photos pass (a JPEG is shrunk eightfold while it loads), a picture without
// shrink-on-load (PNG) only up to what its decoder gets through in that time, and a progressive
// or interlaced one, held whole while it decodes, only up to 16 megapixels (its decoder's
// buffers within 200 MB, read in under 2 s). The time is the reading's deadline.
PictureBounds documentPictureBounds(std::chrono::milliseconds time);

// The image file as a JPEG of quality 70, scaled down (never up) so that its longer side is at
// most `maxSide` pixels, upright, transparent parts on white. The picture is shrunk while it
// loads and read once in order, so the cost follows the answer's size; a picture past the bounds
// is refused by its header, and the decoding stops when its time is up.
std::variant<std::string, PictureRefusal>
jpegOfImageFile(const std::filesystem::path& file, int maxSide, const PictureBounds& bounds);

// The first page of a PDF, or else a picture (upright), fitted within width × height pixels
// (never enlarged) as an 8-bit PNG with alpha; refused when it cannot be drawn or a picture is
// past the bounds.
std::variant<std::string, PictureRefusal>
thumbnailPng(const std::filesystem::path& file, int width, int height, const PictureBounds& bounds);

// The first picture a PDF holds that is past the bounds; absent when it holds none. Drawing a
// page decodes each of its pictures whole (no shrink while loading), so each is held to a picture
// file's bounds as one that gives every pixel: its size told by its dictionary or, for a JPEG, by
// the frame header that also tells a progressive one.
std::optional<PictureRefusal> pdfPictureRefusal(const std::filesystem::path& file,
                                                const PictureBounds& bounds);

// The number of pages of a PDF once every one has been drawn (small): what a viewer of the whole
// document will go through. Absent when it does not open.
std::optional<int> drawnPageCount(const std::filesystem::path& file);

// The text of every page of a PDF, pages parted by line feeds; absent when it does not open.
std::optional<std::string> pdfTextLayer(const std::filesystem::path& file);

// A page in 8-bit grey for text recognition: a PDF's first page drawn at `dpi`, or a picture as
// its file stores it (not turned); both made smaller to fit within `maxPixels`.
struct GreyPage
{
    int width = 0;
    int height = 0;
    // The picture's own resolution in pixels per inch when it tells one; 0 for a drawn page.
    int dpi = 0;
    // Rows of `width` bytes, top to bottom.
    std::string pixels;
};

std::optional<GreyPage> greyPage(const std::filesystem::path& file,
                                 double dpi,
                                 double maxPixels,
                                 const PictureBounds& bounds);

struct PdfContent
{
    // The text of all pages, trimmed of white space and line breaks at both ends and cut to
    // `maxCharacters` grapheme clusters and at most `maxBytes` bytes of UTF-8 (whole clusters);
    // empty when the document has none.
    std::string text;
    // The first page as a JPEG within `maxSide` pixels; absent without a first page or when it
    // cannot be drawn.
    std::optional<std::string> firstPageJpeg;
    // Why a first page was not drawn: a picture of the PDF past the bounds (its size), or a page
    // that gave no picture (unreadable). Absent when it was drawn or there is no page.
    std::optional<PictureRefusal> firstPageRefusal;
};

// The first `maxCharacters` grapheme clusters of the text, fewer when they would pass `maxBytes`
// bytes: a character may be built of any number of combining marks, so only both bounds together
// bound the size. Never splits a character.
std::string
leadingCharacters(std::string_view text, std::size_t maxCharacters, std::size_t maxBytes);

// Absent when the file is not a PDF that opens (a locked one included). The first page is not
// drawn when a picture of the PDF is past the bounds.
std::optional<PdfContent> pdfContent(const std::filesystem::path& file,
                                     std::size_t maxCharacters,
                                     std::size_t maxBytes,
                                     int maxSide,
                                     const PictureBounds& bounds);

// The type of a PDF or picture told by its bytes alone: a PDF header, or a picture format that
// libvips recognises (JPEG, PNG, GIF, TIFF, WebP, HEIF, BMP). Absent for anything else.
std::optional<UniformType> documentTypeOf(std::string_view bytes);

// The first pages of a PDF for reading on screen, each `width` pixels wide on white, as PNGs.
struct PdfPagePictures
{
    // The document's pages, those not drawn included.
    int pages = 0;
    std::vector<std::string> pngs;
};

// At most `maxPages` pages, and none past the one that would bring the PNGs over `maxBytes`.
// Refused (unreadable) when the file is not a PDF that opens, and when one of its pictures is past
// the bounds.
std::variant<PdfPagePictures, PictureRefusal> pdfPagePictures(const std::filesystem::path& file,
                                                              int width,
                                                              int maxPages,
                                                              std::size_t maxBytes,
                                                              const PictureBounds& bounds);

} // namespace varnolt::detail

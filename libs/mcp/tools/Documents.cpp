/*
 * Recognises documents by their content and turns them into JPEG, PNG, grey pixels or text, with
 * libvips for pictures and poppler for PDFs. Picture files go through withFittedPicture(), which
 * holds the header against the bounds, decodes under a deadline and hands the image to an encoder.
 * Before a PDF is drawn for a picture, pdfPictureRefusal() searches its raw bytes for embedded
 * pictures past the bounds; except for grey pages, the drawn page then passes vipsImage() to reach
 * the same encoders. Failures end as a refusal or an absent value, and libvips's error buffer is
 * cleared after them.
 */
#include "mcp/tools/Documents.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "core/foundation/Text.h"
#include "platform/FileDescriptor.h"
#include <fcntl.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips8>

#if defined(__SANITIZE_ADDRESS__)
// poppler's font lookup leaves fontconfig's configuration to the end of the process, which
// LeakSanitizer would report from every program that reads a PDF. Weak, so that a test program
// with suppressions of its own keeps them.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// Nor should a program's standard error tell about the suppression.
extern "C" __attribute__((weak)) const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
#endif

namespace varnolt::detail {

namespace {

// Called on the way to the first use of either library. A second thread waits in call_once() until
// the first has finished the set-up.
void startLibraries()
{
    static std::once_flag started;
    std::call_once(started, [] {
        if (VIPS_INIT("varnolt") != 0)
            vips_error_clear();
        // Documents are read once per call; keeping decoded images around only costs memory.
        vips_cache_set_max(0);
        // A broken PDF is answered with a text item; poppler need not print about it.
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    });
}

// Scaled within maxSide (truncated to whole pixels), on white, as 8-bit sRGB JPEG of quality 70.
std::optional<std::string> jpegOf(vips::VImage image, int maxSide)
{
    try {
        // Comes before the flattening, because the white background is given as three sRGB values
        // and must meet an image with three colour bands.
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        if (image.has_alpha())
            image = image.flatten(
                vips::VImage::option()->set("background", std::vector<double>{255, 255, 255}));
        image = image.cast(VIPS_FORMAT_UCHAR);
        int width = image.width();
        int height = image.height();
        // The 1.0 keeps a small image at its size. 4000 × 1000 within 1000 gives 0.25 and so 1000
        // × 250.
        double scale = std::min(1.0, static_cast<double>(maxSide) / std::max(width, height));
        if (scale < 1.0) {
            // At least one pixel: 5000 × 2 at scale 0.2 would otherwise get the height 0.
            int targetWidth = std::max(1, static_cast<int>(width * scale));
            int targetHeight = std::max(1, static_cast<int>(height * scale));
            // The factors are worked out again from the whole-pixel targets, one for each side, as
            // the truncation can change the two sides by different amounts.
            image = image.resize(
                static_cast<double>(targetWidth) / width,
                vips::VImage::option()->set("vscale", static_cast<double>(targetHeight) / height));
        }
        void* buffer = nullptr;
        std::size_t size = 0;
        // libvips computes pixels on demand, so much of the decoding happens in this call, and
        // errors in the source can first show here.
        image.write_to_buffer(
            ".jpg", &buffer, &size, vips::VImage::option()->set("Q", 70)->set("strip", true));
        std::string bytes(static_cast<const char*>(buffer), size);
        // The buffer was allocated by libvips through GLib and belongs to the caller; the string
        // above holds its own copy.
        g_free(buffer);
        return bytes;
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

// poppler's ARGB32 rows (BGRA bytes in memory) as an RGBA image.
std::optional<vips::VImage> vipsImage(const poppler::image& rendered)
{
    // The loop below counts on four bytes per pixel, so other formats are turned away.
    if (!rendered.is_valid() || rendered.format() != poppler::image::format_argb32)
        return std::nullopt;
    try {
        int width = rendered.width();
        int height = rendered.height();
        // Widened before the multiplication, as the product of two int sizes could overflow.
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width)
                                       * static_cast<std::size_t>(height) * 4);
        const char* data = rendered.const_data();
        for (int y = 0; y < height; ++y) {
            // poppler's rows may be longer than their pixels, so the source steps by
            // bytes_per_row() while the target is packed at width * 4.
            const auto* row = reinterpret_cast<const std::uint8_t*>(
                data + static_cast<std::ptrdiff_t>(y) * rendered.bytes_per_row());
            std::uint8_t* out =
                rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
            for (int x = 0; x < width; ++x) {
                // Swaps blue and red: the bytes 10 20 30 FF become 30 20 10 FF.
                out[4 * x + 0] = row[4 * x + 2];
                out[4 * x + 1] = row[4 * x + 1];
                out[4 * x + 2] = row[4 * x + 0];
                out[4 * x + 3] = row[4 * x + 3];
            }
        }
        // The image takes a copy of the pixels: an image made over the buffer itself would still
        // point at it after it is freed (copy_memory() of an image in memory hands back that same
        // image).
        VipsImage* copied = vips_image_new_from_memory_copy(
            rgba.data(), rgba.size(), width, height, 4, VIPS_FORMAT_UCHAR);
        if (copied == nullptr) {
            vips_error_clear();
            return std::nullopt;
        }
        // Takes over the reference, so the image is released on every way out from here.
        vips::VImage image(copied);
        // Raw memory says nothing about colour, so the bands are declared as sRGB before an
        // encoder converts them.
        return image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

} // namespace

namespace {

// The picture's bytes for libvips, read from the file as it decodes, and the clock of the call:
// once the deadline has passed every read fails, which ends the decoding wherever it is.
struct TimedReader
{
    // Borrowed: the UniqueFd in withFittedPicture() owns the descriptor and closes it after the
    // source is gone.
    int fd = -1;
    std::chrono::steady_clock::time_point deadline;
    // libvips reports a failed read without its cause; this flag lets the caller tell a missed
    // deadline from a broken file.
    bool late = false;
};

gint64 readTimed(VipsSourceCustom*, void* buffer, gint64 length, TimedReader* reader)
{
    if (std::chrono::steady_clock::now() > reader->deadline) {
        reader->late = true;
        return -1;
    }
    for (;;) {
        // A read interrupted by a signal is tried again, as libvips would take the -1 for a broken
        // file. 0 means the end of the file.
        ssize_t count = ::read(reader->fd, buffer, static_cast<std::size_t>(length));
        if (count < 0 && errno == EINTR)
            continue;
        return count;
    }
}

gint64 seekTimed(VipsSourceCustom*, gint64 offset, int whence, TimedReader* reader)
{
    // Lets libvips go back to the start: the same source is read for the header and then again for
    // the picture.
    return ::lseek(reader->fd, offset, whence);
}

} // namespace

namespace {

// The picture fitted within maxWidth × maxHeight (never enlarged), shrunk while it loads and read
// once from start to end, so the cost follows the answer's size rather than the picture's; a
// picture past the bounds is refused by its header, and the decoding stops when its time is up.
// `upright` turns a photo as its camera recorded it.
template <typename Use>
std::variant<std::string, PictureRefusal> withFittedPicture(const std::filesystem::path& file,
                                                            int maxWidth,
                                                            int maxHeight,
                                                            const PictureBounds& bounds,
                                                            bool upright,
                                                            Use use)
{
    startLibraries();
    // O_NONBLOCK keeps the open from waiting on a named pipe without a writer. The type is then
    // checked on the open descriptor, so the file judged is the file read.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));

    struct stat status
    {};

    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return PictureRefusal{};

    // The clock starts before the header is read, so the header and the decoding share one time
    // limit.
    TimedReader reader{fd.get(), std::chrono::steady_clock::now() + bounds.time, false};
    // The signals carry a pointer to the local reader. The source is declared after the reader and
    // the descriptor and is therefore destroyed before them.
    VipsSourceCustom* custom = vips_source_custom_new();
    g_signal_connect(custom, "read", G_CALLBACK(readTimed), &reader);
    g_signal_connect(custom, "seek", G_CALLBACK(seekTimed), &reader);
    vips::VSource source(VIPS_SOURCE(custom));
    // Declared outside the try block so that a refusal from the catch can still tell the size;
    // both stay 0 when the header itself cannot be read.
    int width = 0;
    int height = 0;
    try {
        // The header alone: the size decides before a pixel is decoded.
        vips::VImage header = vips::VImage::new_from_source(
            source, "", vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        width = header.width();
        height = header.height();
        // The recorded orientation may be a quarter turn: 4000 × 3000 as stored is then seen as
        // 3000 × 4000, and the limits apply to what is seen.
        if (upright && vips_image_get_orientation_swap(header.get_image()))
            std::swap(width, height);
        // The tighter side decides, and 1.0 rules out enlarging.
        const double scale = std::min(
            {1.0, static_cast<double>(maxWidth) / width, static_cast<double>(maxHeight) / height});
        const int longer = std::max(width, height);
        const double pixels = static_cast<double>(width) * height;
        // A progressive JPEG, like an interlaced PNG or GIF, is held whole while it decodes:
        // its memory follows its pixels whatever the shrink.
        const bool interlaced = vips_image_get_typeof(header.get_image(), "interlaced") != 0
                                && header.get_int("interlaced") != 0;
        // libvips can decode a JPEG at a half, a quarter or an eighth of its size. The loop
        // doubles the shrink while the decoded side stays at least as long as the target: for 4000
        // fitted to 400 it goes 1, 2, 4, 8, and 4000 / 8 = 500 still covers 400. Other loaders
        // count as decoding in full.
        double shrink = 1;
        const char* loader = nullptr;
        if (vips_image_get_string(header.get_image(), VIPS_META_LOADER, &loader) == 0
            && loader != nullptr && std::string_view(loader).starts_with("jpegload"))
            while (shrink < 8 && longer * scale * 2 * shrink <= longer)
                shrink *= 2;
        // The lookup of the loader's name leaves a message behind when it fails, which would
        // otherwise linger until a later error.
        vips_error_clear();
        // With the bounds of documentPictureBounds(), an 8000 × 8000 PNG (64 million pixels)
        // passes the first limit and fails the second. A JPEG of that size fitted to 1000 shrinks
        // by 8, counts as 1 million decoded pixels and passes, unless it is progressive: then the
        // full 64 million are held against the third.
        if (pixels > bounds.pixels || pixels / (shrink * shrink) > bounds.decodedPixels
            || (interlaced && pixels > bounds.interlacedPixels))
            return PictureRefusal{PictureFault::tooManyPixels, width, height};

        const int targetWidth = std::max(1, static_cast<int>(width * scale));
        const int targetHeight = std::max(1, static_cast<int>(height * scale));
        // Forced to the exact targets, which already keep the proportions; libvips's own rounding
        // could give a side one pixel off. no_rotate leaves the picture as stored when `upright`
        // is false.
        vips::VImage image = vips::VImage::thumbnail_source(source,
                                                            targetWidth,
                                                            vips::VImage::option()
                                                                ->set("height", targetHeight)
                                                                ->set("size", VIPS_SIZE_FORCE)
                                                                ->set("no_rotate", !upright));
        // Decoding goes on inside use(), where the encoder asks for the pixels, so the source,
        // reader and descriptor must still be alive here.
        std::optional<std::string> encoded = use(image);
        // Looked at before the result: the encoders catch the libvips error and return nothing,
        // which would pass for an unreadable file, and bytes that did come out may show a picture
        // cut short.
        if (reader.late)
            return PictureRefusal{PictureFault::tooSlow, width, height};
        if (!encoded)
            return PictureRefusal{PictureFault::unreadable, width, height};
        return std::move(*encoded);
    } catch (const vips::VError&) {
        vips_error_clear();
        return PictureRefusal{
            reader.late ? PictureFault::tooSlow : PictureFault::unreadable, width, height};
    }
}

// An image as 8-bit sRGB with alpha where it has one, encoded as PNG.
std::optional<std::string> pngOf(vips::VImage image)
{
    try {
        // Not flattened as in jpegOf(), since PNG can carry the alpha channel.
        image = image.colourspace(VIPS_INTERPRETATION_sRGB).cast(VIPS_FORMAT_UCHAR);
        void* buffer = nullptr;
        std::size_t size = 0;
        // Compression 1 favours speed over size.
        image.write_to_buffer(".png",
                              &buffer,
                              &size,
                              vips::VImage::option()->set("compression", 1)->set("strip", true));
        std::string bytes(static_cast<const char*>(buffer), size);
        g_free(buffer);
        return bytes;
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

std::unique_ptr<poppler::document> openedPdf(const std::filesystem::path& file)
{
    // Before the load, so that poppler's messages about a broken file are already silenced.
    startLibraries();
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    // A PDF that needs a password cannot be read without it and counts as one that cannot be
    // opened.
    if (!document || document->is_locked())
        return nullptr;
    return document;
}

bool isPdf(const std::filesystem::path& file)
{
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));

    struct stat status
    {};

    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // The first kilobyte is enough, as documentTypeOf() looks for the PDF header no further.
    std::string head(1024, '\0');
    const ssize_t count = ::read(fd.get(), head.data(), head.size());
    if (count <= 0)
        return false;
    head.resize(static_cast<std::size_t>(count));
    return documentTypeOf(head) == UniformType::pdf();
}

// The first page drawn at this many pixels per inch on white.
poppler::image
firstPage(poppler::document& document, double dpi, poppler::image::format_enum format)
{
    // An empty image stands for failure here; the callers find out through is_valid().
    if (document.pages() < 1)
        return {};
    std::unique_ptr<poppler::page> page(document.create_page(0));
    if (!page)
        return {};
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xffffffff);
    renderer.set_image_format(format);
    return renderer.render_page(page.get(), dpi, dpi);
}

// The size of a JPEG told by its frame header, and whether it is progressive; absent when the
// bytes do not begin as a JPEG.
struct JpegFrame
{
    int width = 0;
    int height = 0;
    bool progressive = false;
};

std::optional<JpegFrame> jpegFrame(std::string_view data)
{
    const auto byte = [&](std::size_t i) {
        // Unsigned, as a signed char would never equal 0xFF or join correctly into the sizes
        // below.
        return static_cast<unsigned char>(data[i]);
    };
    if (data.size() < 2 || byte(0) != 0xFF || byte(1) != 0xD8)
        return std::nullopt;
    // Past the start marker, the loop goes from segment to segment until it meets the frame
    // header. It needs four bytes each time: the marker and the length.
    std::size_t i = 2;
    while (i + 4 <= data.size()) {
        if (byte(i) != 0xFF)
            return std::nullopt;
        const unsigned char marker = byte(i + 1);
        if (marker == 0xFF) {
            ++i; // fill
            continue;
        }
        // These markers stand alone; reading a length after them would take the next marker for
        // one.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        // Start of frame: every 0xCn but the Huffman and arithmetic tables (C4, C8, CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
            && marker != 0xCC) {
            // Marker, length, precision, height and width take 2 + 2 + 1 + 2 + 2 = 9 bytes. FF C2
            // 00 11 08 03 20 04 B0 gives the height 0x0320 = 800, the width 0x04B0 = 1200 and
            // progressive.
            if (i + 9 > data.size())
                return std::nullopt;
            return JpegFrame{(byte(i + 7) << 8) | byte(i + 8),
                             (byte(i + 5) << 8) | byte(i + 6),
                             marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE};
        }
        // The picture data or the end of the file has come without a frame header, so no size is
        // known.
        if (marker == 0xDA || marker == 0xD9)
            return std::nullopt;
        // The length counts its own two bytes but not the marker, hence the least value of 2 and
        // the step of 2 + length.
        const std::size_t length = (std::size_t{byte(i + 2)} << 8) | byte(i + 3);
        if (length < 2)
            return std::nullopt;
        i += 2 + length;
    }
    return std::nullopt;
}

bool isPdfDelimiter(char c)
{
    // The null character is compared separately because the string view built from the literal
    // ends before it.
    return std::string_view(" \t\r\n\f\v/<>[]()%").find(c) != std::string_view::npos || c == '\0';
}

std::size_t afterBlanks(std::string_view bytes, std::size_t at)
{
    // The explicit length of 6 keeps the null character in the set; PDF counts it as white space.
    while (at < bytes.size()
           && std::string_view(" \t\r\n\f\0", 6).find(bytes[at]) != std::string_view::npos)
        ++at;
    return at;
}

// The integer written directly after the name in the dictionary; 0 for a reference or none.
int directInteger(std::string_view dictionary, std::string_view name)
{
    // Runs on until the name stands by itself: a search for "/Width" passes over "/Widths".
    for (std::size_t at = dictionary.find(name); at != std::string_view::npos;
         at = dictionary.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if (end < dictionary.size() && !isPdfDelimiter(dictionary[end]))
            continue; // a longer name
        // from_chars() does not skip white space, so that is done first. "/Width 1200 /Height"
        // gives 1200, "/Width 12 0 R" gives 0.
        std::size_t digits = afterBlanks(dictionary, end);
        int value = 0;
        const auto [rest, error] = std::from_chars(
            dictionary.data() + digits, dictionary.data() + dictionary.size(), value);
        // A value that is no number, does not fit in an int or is not positive counts as unknown.
        if (error != std::errc() || value <= 0)
            return 0;
        // "12 0 R" names another object, which is not followed here.
        const std::size_t after =
            afterBlanks(dictionary, static_cast<std::size_t>(rest - dictionary.data()));
        if (after < dictionary.size() && text::isAsciiDigit(dictionary[after]))
            return 0;
        return value;
    }
    return 0;
}

std::optional<poppler::rectf> firstPageBox(poppler::document& document)
{
    if (document.pages() < 1)
        return std::nullopt;
    std::unique_ptr<poppler::page> page(document.create_page(0));
    if (!page)
        return std::nullopt;
    poppler::rectf box = page->page_rect(poppler::media_box);
    // Written as a negation so that NaN is turned away too; the callers divide by these sides.
    if (!(box.width() > 0 && box.height() > 0))
        return std::nullopt;
    return box;
}

} // namespace

PictureBounds documentPictureBounds(std::chrono::milliseconds time)
{
    return PictureBounds{
        .pixels = 100'000'000,
        .decodedPixels = 50'000'000,
        .time = time,
        .interlacedPixels = 16'000'000,
    };
}

std::optional<PictureRefusal> pdfPictureRefusal(const std::filesystem::path& file,
                                                const PictureBounds& bounds)
{
    // Called before poppler draws, because the deadline of the picture files does not reach into
    // poppler. An absent result means that no picture past the bounds was found.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));

    struct stat status
    {};

    // mmap() refuses a length of 0, so an empty file ends here.
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0)
        return std::nullopt;
    const auto size = static_cast<std::size_t>(status.st_size);
    // Mapped, not read: a large PDF costs no memory of its own to look through.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (mapped == MAP_FAILED)
        return std::nullopt;
    // Unmaps on every return. munmap() needs the length, which the deleter carries; `bytes` points
    // into the mapping and must not outlive it.
    const std::unique_ptr<void, std::function<void(void*)>> unmap(
        mapped, [size](void* address) { ::munmap(address, size); });
    const std::string_view bytes(static_cast<const char*>(mapped), size);
    // How far a picture's dictionary is looked for around its "/Subtype /Image".
    constexpr std::size_t reach = std::size_t{64} * 1024;

    constexpr std::array<std::string_view, 6> otherFilters{"/FlateDecode",
                                                           "/LZWDecode",
                                                           "/ASCIIHexDecode",
                                                           "/ASCII85Decode",
                                                           "/RunLengthDecode",
                                                           "/Crypt"};
    constexpr std::string_view subtype = "/Subtype";
    for (std::size_t at = bytes.find(subtype); at != std::string_view::npos;
         at = bytes.find(subtype, at + 1)) {
        // Both "/Subtype/Image" and "/Subtype /Image" are in use.
        const std::size_t name = afterBlanks(bytes, at + subtype.size());
        // The character after the name must end it, so that "/ImageMask" is not taken for a
        // picture.
        if (bytes.substr(name, 6) != "/Image"
            || (name + 6 < bytes.size() && !isPdfDelimiter(bytes[name + 6])))
            continue;
        // A picture is a stream of its own: its dictionary runs from "obj" to "stream".
        const std::size_t from = at > reach ? at - reach : 0;
        // The last "obj" before the entry is the nearest one and so opens the same object. Without
        // one in reach, the dictionary is read from the entry itself.
        const std::size_t object = bytes.substr(from, at - from).rfind("obj");
        const std::size_t begin = object == std::string_view::npos ? at : from + object;
        const std::size_t stream = bytes.substr(at, reach).find("stream");
        if (stream == std::string_view::npos)
            continue;
        const std::string_view dictionary = bytes.substr(begin, at + stream - begin);
        int width = directInteger(dictionary, "/Width");
        int height = directInteger(dictionary, "/Height");
        bool progressive = false;
        // The JPEG's own header, when the stream is the JPEG as it is.
        const bool onlyJpeg =
            dictionary.find("/DCTDecode") != std::string_view::npos
            && std::none_of(otherFilters.begin(), otherFilters.end(), [&](std::string_view filter) {
                   return dictionary.find(filter) != std::string_view::npos;
               });
        if (onlyJpeg) {
            // Past the six letters of "stream" and the line break after them, which is CR LF or
            // LF.
            std::size_t data = at + stream + 6;
            if (data < bytes.size() && bytes[data] == '\r')
                ++data;
            if (data < bytes.size() && bytes[data] == '\n')
                ++data;
            // The JPEG's own size replaces the dictionary's, as that is what gets decoded. The
            // min() keeps substr() from throwing at the end of the file.
            if (const auto frame = jpegFrame(bytes.substr(std::min(data, bytes.size())))) {
                width = frame->width;
                height = frame->height;
                progressive = frame->progressive;
            }
        }
        // Without both sides there is no pixel count to judge, and the search goes on to the next
        // picture.
        if (width <= 0 || height <= 0)
            continue;
        // Counted at full size: an embedded picture gets no credit for shrinking while it loads,
        // unlike in withFittedPicture().
        const double pixels = static_cast<double>(width) * height;
        if (pixels > bounds.pixels || pixels > bounds.decodedPixels
            || (progressive && pixels > bounds.interlacedPixels))
            return PictureRefusal{PictureFault::tooManyPixels, width, height};
    }
    return std::nullopt;
}

std::variant<std::string, PictureRefusal>
jpegOfImageFile(const std::filesystem::path& file, int maxSide, const PictureBounds& bounds)
{
    // The image arrives already within maxSide, so jpegOf() has no more scaling to do and only
    // converts, flattens and encodes.
    return withFittedPicture(file, maxSide, maxSide, bounds, true, [maxSide](vips::VImage image) {
        return jpegOf(std::move(image), maxSide);
    });
}

std::variant<std::string, PictureRefusal>
thumbnailPng(const std::filesystem::path& file, int width, int height, const PictureBounds& bounds)
{
    if (width < 1 || height < 1)
        return PictureRefusal{};
    if (isPdf(file)) {
        std::unique_ptr<poppler::document> document = openedPdf(file);
        std::optional<poppler::rectf> box = document ? firstPageBox(*document) : std::nullopt;
        if (!box)
            return PictureRefusal{};
        // Must come before the page is drawn, as drawing is what decodes the embedded pictures.
        if (std::optional<PictureRefusal> refusal = pdfPictureRefusal(file, bounds))
            return *refusal;
        // The box is in points, 72 to the inch. An A4 page of 595 × 842 points within 200 × 200
        // takes the smaller ratio, 200 / 842, and is drawn at about 17 dpi. A small page is
        // enlarged this way, unlike a picture file.
        const double dpi = 72.0 * std::min(width / box->width(), height / box->height());
        std::optional<vips::VImage> image =
            vipsImage(firstPage(*document, dpi, poppler::image::format_argb32));
        std::optional<std::string> png = image ? pngOf(*image) : std::nullopt;
        if (!png)
            return PictureRefusal{};
        return std::move(*png);
    }
    return withFittedPicture(
        file, width, height, bounds, true, [](const vips::VImage& image) { return pngOf(image); });
}

std::optional<int> drawnPageCount(const std::filesystem::path& file)
{
    std::unique_ptr<poppler::document> document = openedPdf(file);
    if (!document)
        return std::nullopt;
    const int pages = document->pages();
    poppler::page_renderer renderer;
    // The drawings are thrown away; making them takes poppler through the content of each page it
    // can create. A page it cannot create still counts in the result.
    for (int i = 0; i < pages; ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        // A few pixels: the cost is in what the page draws, not in its size.
        if (page)
            renderer.render_page(page.get(), 4, 4);
    }
    return pages;
}

std::optional<std::string> pdfTextLayer(const std::filesystem::path& file)
{
    std::unique_ptr<poppler::document> document = openedPdf(file);
    if (!document)
        return std::nullopt;
    std::string layer;
    const int pages = document->pages();
    for (int i = 0; i < pages; ++i) {
        // The separator comes before the page is created, so a page that cannot be read still
        // leaves its line break.
        if (i > 0)
            layer += '\n';
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page)
            continue;
        const poppler::byte_array utf8 = page->text().to_utf8();
        layer.append(utf8.begin(), utf8.end());
    }
    return layer;
}

std::optional<GreyPage> greyPage(const std::filesystem::path& file,
                                 double dpi,
                                 double maxPixels,
                                 const PictureBounds& bounds)
{
    if (isPdf(file)) {
        std::unique_ptr<poppler::document> document = openedPdf(file);
        std::optional<poppler::rectf> box = document ? firstPageBox(*document) : std::nullopt;
        if (!box || pdfPictureRefusal(file, bounds))
            return std::nullopt;
        // A page of any size is drawn within a fixed number of pixels.
        const double pixels = box->width() * box->height() * dpi * dpi / (72.0 * 72.0);
        if (pixels > maxPixels)
            dpi *= std::sqrt(maxPixels / pixels);
        poppler::image page = firstPage(*document, dpi, poppler::image::format_gray8);
        if (!page.is_valid() || page.format() != poppler::image::format_gray8)
            return std::nullopt;
        GreyPage grey{page.width(), page.height(), 0, {}};
        // Rows are copied one at a time, as poppler may pad them; the result has exactly `width`
        // bytes per row.
        grey.pixels.reserve(static_cast<std::size_t>(grey.width)
                            * static_cast<std::size_t>(grey.height));
        for (int y = 0; y < grey.height; ++y)
            grey.pixels.append(page.const_data()
                                   + static_cast<std::ptrdiff_t>(y) * page.bytes_per_row(),
                               static_cast<std::size_t>(grey.width));
        return grey;
    }
    // A picture as the file stores it, shrunk only past the pixel bound.
    GreyPage grey;
    // The largest int as both limits gives the scale 1, so nothing shrinks while loading and the
    // full picture counts against the bounds. `upright` is false, so the recorded orientation is
    // not applied.
    std::variant<std::string, PictureRefusal> pixels = withFittedPicture(
        file,
        std::numeric_limits<int>::max(),
        std::numeric_limits<int>::max(),
        bounds,
        false,
        [&](vips::VImage image) -> std::optional<std::string> {
            try {
                const double count = static_cast<double>(image.width()) * image.height();
                // Both sides shrink by the root, which brings their product down to about
                // maxPixels.
                if (count > maxPixels)
                    image = image.resize(std::sqrt(maxPixels / count));
                // Grey first, then flattened: the background is a single value, 255, and makes
                // transparent parts white like paper.
                image = image.colourspace(VIPS_INTERPRETATION_B_W);
                if (image.has_alpha())
                    image = image.flatten(
                        vips::VImage::option()->set("background", std::vector<double>{255}));
                image = image.cast(VIPS_FORMAT_UCHAR);
                // The caller expects one byte per pixel, so whatever bands remain beside the first
                // are dropped.
                if (image.bands() > 1)
                    image = image.extract_band(0);
                std::size_t size = 0;
                void* memory = image.write_to_memory(&size);
                std::string bytes(static_cast<const char*>(memory), size);
                // The memory comes from GLib and is the caller's to free.
                g_free(memory);
                // Filled in through the captured reference while withFittedPicture() runs, and
                // from the final image, so the size fits the bytes returned.
                grey.width = image.width();
                grey.height = image.height();
                // libvips keeps the resolution in pixels per millimetre: 11.811 * 25.4 rounds to
                // 300 dpi.
                grey.dpi = static_cast<int>(std::lround(image.xres() * 25.4));
                return bytes;
            } catch (const vips::VError&) {
                vips_error_clear();
                return std::nullopt;
            }
        });
    // The reason for a refusal is dropped; the caller only learns that there is no page.
    std::string* bytes = std::get_if<std::string>(&pixels);
    if (!bytes)
        return std::nullopt;
    grey.pixels = std::move(*bytes);
    return grey;
}

std::string
leadingCharacters(std::string_view text, std::size_t maxCharacters, std::size_t maxBytes)
{
    // The pieces are views into `text`, which is what makes the pointer difference below a byte
    // offset.
    std::vector<std::string_view> characters = text::graphemes(text);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < characters.size() && i < maxCharacters; ++i) {
        auto end =
            static_cast<std::size_t>(characters[i].data() + characters[i].size() - text.data());
        // Cuts between whole characters: "aé" takes 3 bytes in UTF-8, and with room for 2 only "a"
        // is kept.
        if (end > maxBytes)
            break;
        kept = end;
    }
    return std::string(text.substr(0, kept));
}

std::optional<PdfContent> pdfContent(const std::filesystem::path& file,
                                     std::size_t maxCharacters,
                                     std::size_t maxBytes,
                                     int maxSide,
                                     const PictureBounds& bounds)
{
    startLibraries();
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    if (!document || document->is_locked())
        return std::nullopt;

    PdfContent content;
    std::string text;
    // Stops once enough text is gathered, so a long PDF is not read to its end. The cheap byte
    // count is tested first and spares most rounds the counting of characters.
    for (int i = 0; i < document->pages(); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page)
            continue;
        if (i > 0)
            text += '\n';
        poppler::byte_array utf8 = page->text().to_utf8();
        text.append(utf8.begin(), utf8.end());
        // Enough read: at most four bytes per character after the leading blanks.
        if (text.size() > 8 * maxCharacters
            && text::graphemeCount(text::trimmedWhiteSpaceAndNewlines(text)) > maxCharacters)
            break;
    }
    // Trimmed before the cut, so that leading blanks do not use up the allowed characters.
    std::string trimmed = text::trimmedWhiteSpaceAndNewlines(text);
    content.text = leadingCharacters(trimmed, maxCharacters, maxBytes);

    if (document->pages() < 1)
        return content;
    // An embedded picture past the bounds costs the caller the page's picture but not the text,
    // which is already in the content.
    if (std::optional<PictureRefusal> refusal = pdfPictureRefusal(file, bounds)) {
        content.firstPageRefusal = refusal;
    } else {
        std::unique_ptr<poppler::page> page(document->create_page(0));
        if (page) {
            poppler::rectf box = page->page_rect(poppler::media_box);
            // The longer side sets the dpi; a page without a positive side is not drawn, as the
            // division would fail.
            double longer = std::max(box.width(), box.height());
            if (longer > 0) {
                // The page fitted into maxSide × maxSide points, one pixel per point.
                double dpi = 72.0 * maxSide / longer;
                poppler::page_renderer renderer;
                renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
                renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
                renderer.set_paper_color(0xffffffff);
                std::optional<vips::VImage> image =
                    vipsImage(renderer.render_page(page.get(), dpi, dpi));
                if (image)
                    content.firstPageJpeg = jpegOf(*image, maxSide);
            }
        }
        // So that a document with pages leaves with either a JPEG or a refusal.
        if (!content.firstPageJpeg)
            content.firstPageRefusal = PictureRefusal{};
    }
    return content;
}

std::optional<UniformType> documentTypeOf(std::string_view bytes)
{
    // PDF readers look for the header within the first kilobyte.
    if (bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos)
        return UniformType::pdf();
    startLibraries();
    // libvips looks at the leading bytes and names the loader that would take them, without
    // decoding the picture.
    const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    if (loader == nullptr) {
        vips_error_clear();
        return std::nullopt;
    }
    // The loader's type name, such as VipsForeignLoadPngBuffer; its family names the format.
    std::string_view name = loader;
    // PNG and GIF stand twice because libvips can be built with different libraries for them, and
    // the loader's name follows the library.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> pictures{{
        {"Jpeg", "public.jpeg"},
        {"Png", "public.png"},
        {"Spng", "public.png"},
        {"Gif", "com.compuserve.gif"},
        {"Nsgif", "com.compuserve.gif"},
        {"Tiff", "public.tiff"},
        {"Webp", "org.webmproject.webp"},
        {"Heif", "public.heic"},
    }};
    std::string_view identifier;
    // The whole name is compared, so a loader outside the table, even one with a similar name,
    // gives no type.
    for (const auto& [family, type] : pictures)
        if (name == "VipsForeignLoad" + std::string(family) + "Buffer")
            identifier = type;
    // Only ImageMagick's loader reads BMP, and it takes many formats that are no pictures.
    if (name.starts_with("VipsForeignLoadMagick") && bytes.starts_with("BM"))
        identifier = "com.microsoft.bmp";
    return identifier.empty() ? std::nullopt : UniformType::forIdentifier(identifier);
}

std::variant<PdfPagePictures, PictureRefusal> pdfPagePictures(const std::filesystem::path& file,
                                                              int width,
                                                              int maxPages,
                                                              std::size_t maxBytes,
                                                              const PictureBounds& bounds)
{
    // The width is checked first, which spares opening the file when nothing could be drawn.
    if (width < 1 || !isPdf(file))
        return PictureRefusal{};
    std::unique_ptr<poppler::document> document = openedPdf(file);
    if (!document)
        return PictureRefusal{};
    if (std::optional<PictureRefusal> refusal = pdfPictureRefusal(file, bounds))
        return *refusal;
    PdfPagePictures pictures;
    // The full page count, not the number drawn, so the caller can see that pages were left out.
    pictures.pages = document->pages();
    std::size_t bytes = 0;
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xffffffff);
    renderer.set_image_format(poppler::image::format_argb32);
    // Every failure ends the loop instead of skipping the page, so the pictures are an unbroken
    // run from the first page and pngs[i] shows page i.
    for (int i = 0; i < std::min(pictures.pages, maxPages); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page)
            break;
        const poppler::rectf box = page->page_rect(poppler::media_box);
        if (!(box.width() > 0 && box.height() > 0))
            break;
        // The width alone decides and the height follows: 595 points drawn 1190 pixels wide means
        // 144 dpi.
        const double dpi = 72.0 * width / box.width();
        std::optional<vips::VImage> image = vipsImage(renderer.render_page(page.get(), dpi, dpi));
        std::optional<std::string> png = image ? pngOf(*image) : std::nullopt;
        // The size is known only after encoding, so the page that would pass maxBytes is drawn and
        // then dropped.
        if (!png || bytes + png->size() > maxBytes)
            break;
        bytes += png->size();
        pictures.pngs.push_back(std::move(*png));
    }
    return pictures;
}

} // namespace varnolt::detail

/*
 * Tests how documents are read and added through the tool calls, and the document functions in
 * `detail` beneath them. Helpers build PDFs, PNGs and JPEGs in memory with known text, sizes and
 * headers, so the expected numbers can be worked out from the inputs. The tests on the fixture
 * import a document or send arguments, then check the answer's items, the stored attachment, the
 * inbox and the audit rows; the DocumentsTest ones hand bytes or files straight to the functions.
 * Page pictures are compared with poppler's own rendering through coarse grids of grey, since JPEG
 * does not keep exact pixels.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "ToolFixture.h"
#include "core/foundation/Text.h"
#include "database/AttachmentStore.h"
#include "mcp/tools/Base64.h"
#include "mcp/tools/Documents.h"
#include "support/HostileDocuments.h"
#include "support/TestSupport.h"
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <sys/stat.h>
#include <vips/vips8>

#if defined(__SANITIZE_ADDRESS__)
// Freed memory is overwritten, so that a picture made from pixels whose buffer is gone shows it:
// the sanitizer cannot see the image library's own reads, and its quarantine would otherwise keep
// the old pixels intact.
extern "C" const char* __asan_default_options()
{
    // Up to 16 MiB of a freed block is filled with the byte 128, a mid grey that stands out
    // against black print on white paper. A page of 989 × 1400 pixels at four bytes each takes
    // about 5.5 MB, so it is covered whole.
    return "max_free_fill_size=16777216:free_fill_byte=128";
}
#endif

namespace varnolt {
namespace {

using testing::day;
using testing::relayed;
using testing::ToolAnswer;
using testing::writeFile;

namespace fs = std::filesystem;

using AttachmentToolsTest = testing::ToolFixture;

// Expected both for a type that is not shown and for a PDF or picture whose bytes cannot be
// decoded.
const std::string cannotShow = "Filtypen kan inte visas här.";

// A one-page A4 PDF drawn by this content stream, with Helvetica as /F1.
std::string pdfDrawing(const std::string& stream)
{
    // An object's number is its place in this list, counted from 1, and the references in the
    // strings rely on it: 4 0 R is the content stream, 5 0 R the font. A new entry in the middle
    // means renumbering them. The content stream must end with a newline, since `endstream`
    // follows it directly.
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so that the offset points at the first digit of its
        // number. The first object starts at 9, after the nine bytes of the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // Also taken before appending: startxref must give the byte where the word xref begins.
    std::size_t xref = pdf.size();
    // The table has one entry more than there are objects, 6 for these five, because entry 0 heads
    // the list of free ones.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        std::string number = std::to_string(offset);
        // A cross-reference entry is exactly 20 bytes, which lets a reader jump to the one it
        // wants. The offset is therefore padded to ten digits, 9 becoming 0000000009, and the
        // space before the newline makes up the length.
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1)
           + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// A one-page A4 PDF showing these lines in Helvetica; no text at all when `lines` is empty (then
// the page holds a filled square, as a scan would hold a picture).
std::string pdfWithLines(const std::vector<std::string>& lines)
{
    // The square is 300 points wide and high, blue, with its lower left corner at (100, 100). No
    // font is used, so there is nothing to extract as text.
    if (lines.empty())
        return pdfDrawing("0 0 1 rg 100 100 300 300 re f\n");
    // Small enough for hundreds of lines on the page.
    std::string stream = "BT /F1 1 Tf 1.3 TL 20 835 Td\n";
    // A line goes into the PDF string as it stands, so it must not hold backslashes or unpaired
    // parentheses. T* moves down by the leading of 1.3 points: from 835, the 600th line lands at
    // about 56, still on the page.
    for (const std::string& line : lines)
        stream += "(" + line + ") Tj T*\n";
    return pdfDrawing(stream + "ET\n");
}

// A receipt whose merchant stands in large dark letters against the top edge of the page, under a
// black band, where a damaged page picture shows first.
std::string pdfWithHeading(const std::string& merchant)
{
    // The band fills the heights 822 to 842. The merchant's baseline is at 770 and the second
    // line's 40 points below, at 730, so everything drawn lies in the top fifth of the page, which
    // begins at about 674.
    return pdfDrawing("0 0 0 rg 0 822 595 20 re f\nBT /F1 56 Tf 20 770 Td (" + merchant
                      + ") Tj /F1 20 Tf 0 -40 Td (2025-03-14  Summa 250,00 kr) Tj ET\n");
}

// Grey levels (0-255), row by row.
struct GreyPicture
{
    int width = 0;
    int height = 0;
    // Holds width * height values; the pixel at (x, y) is at y * width + x.
    std::vector<double> grey;
};

// The picture cut into a grid of about 10 × 10 pixel cells (for a page fitted into 1400 pixels),
// the mean grey of each, row by row: small shifts of antialiasing and JPEG noise average out,
// damage does not.
constexpr int gridColumns = 99;
constexpr int gridRows = 140;

// Scales pixel positions to the grid with integer division, so pictures whose sizes differ by a
// pixel or so still give 99 × 140 = 13860 cells each, which can be compared one by one.
std::vector<double> cells(const GreyPicture& picture)
{
    std::vector<double> sums(static_cast<std::size_t>(gridColumns * gridRows));
    std::vector<int> counts(sums.size());
    for (int y = 0; y < picture.height; ++y) {
        // The division has to come before the last multiplication: it gives the whole grid row,
        // and times gridColumns that becomes the index of the row's first cell. In a picture 1400
        // high, y = 25 gives row 2 and rowStart 198.
        int rowStart = y * gridRows / picture.height * gridColumns;
        for (int x = 0; x < picture.width; ++x) {
            // In a picture 989 wide, x = 500 gives column 500 * 99 / 989 = 50, which with rowStart
            // 198 is cell 248. As x stays below the width, the column stays below 99 and cannot
            // spill into the next row.
            auto cell = static_cast<std::size_t>(rowStart + x * gridColumns / picture.width);
            sums[cell] += picture.grey[static_cast<std::size_t>(y * picture.width + x)];
            ++counts[cell];
        }
    }
    // A picture smaller than the grid leaves some cells without a pixel; dividing by at least 1
    // keeps those at 0.
    for (std::size_t i = 0; i < sums.size(); ++i)
        sums[i] /= std::max(counts[i], 1);
    return sums;
}

// The mean difference of two grids over the rows from `fromPercent` to `toPercent` of the height.
double meanDifference(const std::vector<double>& a,
                      const std::vector<double>& b,
                      int fromPercent,
                      int toPercent)
{
    double sum = 0;
    int count = 0;
    // Both grids must come from `cells`, so that they have the same layout. The percentages become
    // whole rows, the last one left out: 0 to 20 covers rows 0 to 27, and 0 to 10 covers rows 0 to
    // 13.
    for (int row = fromPercent * gridRows / 100; row < toPercent * gridRows / 100; ++row)
        for (int column = 0; column < gridColumns; ++column, ++count) {
            auto cell = static_cast<std::size_t>(row * gridColumns + column);
            sum += std::abs(a[cell] - b[cell]);
        }
    // A range without rows gives 0 instead of a division by zero.
    return sum / std::max(count, 1);
}

// The first page as poppler itself renders it, fitted into 1400 × 1400 points.
GreyPicture popplerPage(const fs::path& file)
{
    // The loader returns a raw pointer that the caller owns, as create_page does below.
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    EXPECT_TRUE(document);
    std::unique_ptr<poppler::page> page(document->create_page(0));
    poppler::rectf box = page->page_rect(poppler::media_box);
    // A point is 1/72 inch, so 72 dpi gives one pixel per point and the rest is the scale. On A4,
    // 595 × 842 points, the height decides: 72 * 1400 / 842 is about 119.7 dpi, which makes the
    // page 989 × 1400 pixels.
    double dpi = 72.0 * 1400 / std::max(box.width(), box.height());
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xffffffff);
    poppler::image image = renderer.render_page(page.get(), dpi, dpi);
    // The loop below steps four bytes per pixel, which holds for this format but not for the
    // others poppler can give.
    EXPECT_EQ(image.format(), poppler::image::format_argb32);
    GreyPicture picture{image.width(), image.height(), {}};
    for (int y = 0; y < image.height(); ++y) {
        // Rows are found through bytes_per_row, since a row may be padded beyond four bytes per
        // pixel.
        const auto* row = reinterpret_cast<const std::uint8_t*>(
            image.const_data() + static_cast<std::ptrdiff_t>(y) * image.bytes_per_row());
        // On a little-endian machine the bytes of a pixel are blue, green, red and alpha. The
        // first three are averaged with equal weight, so their order does not matter, and alpha is
        // left out.
        for (int x = 0; x < image.width(); ++x)
            picture.grey.push_back((row[4 * x] + row[4 * x + 1] + row[4 * x + 2]) / 3.0);
    }
    return picture;
}

// Decodes a JPEG into one grey level per pixel, to be compared with what popplerPage gives. The
// two turn colour into grey with different weights, which makes no difference on the black and
// white pages they are used for.
GreyPicture greyOfJpeg(const std::string& jpeg)
{
    // The cast to eight bits makes each band of a pixel one byte, which the stepping through raw
    // memory below relies on.
    vips::VImage image = vips::VImage::new_from_buffer(jpeg.data(), jpeg.size(), "")
                             .colourspace(VIPS_INTERPRETATION_B_W)
                             .cast(VIPS_FORMAT_UCHAR);
    std::size_t size = 0;
    void* pixels = image.write_to_memory(&size);
    GreyPicture picture{image.width(), image.height(), {}};
    const auto* bytes = static_cast<const std::uint8_t*>(pixels);
    // The first band is the grey one.
    for (std::size_t i = 0; i < size; i += static_cast<std::size_t>(image.bands()))
        picture.grey.push_back(bytes[i]);
    // write_to_memory hands its buffer over to the caller, so it is released here, once the levels
    // have been copied out.
    g_free(pixels);
    return picture;
}

// A PNG of this size, transparent but for an opaque red square in the top left corner.
std::string png(int width, int height, bool interlace = false)
{
    // libvips has to be started before its first use, and VIPS_INIT returns 0 when that works.
    // Being static, the call runs once however many pictures are made.
    static const bool started = VIPS_INIT("varnolt-tests") == 0;
    EXPECT_TRUE(started);
    // Four bands of zero are transparent black. copy_memory gives the image pixels of its own,
    // which draw_rect then changes in place.
    vips::VImage image =
        vips::VImage::black(width, height, vips::VImage::option()->set("bands", 4)).copy_memory();
    // The square is at most 10 × 10, so in a larger picture the bottom right corner stays
    // transparent. That is the pixel the reading test looks at.
    image.draw_rect({255, 0, 0, 255},
                    0,
                    0,
                    std::min(width, 10),
                    std::min(height, 10),
                    vips::VImage::option()->set("fill", true));
    // Marks the bands as sRGB, the fourth then counting as alpha; the pixel values stay as they
    // are.
    image = image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void* buffer = nullptr;
    std::size_t size = 0;
    image.write_to_buffer(
        ".png", &buffer, &size, vips::VImage::option()->set("interlace", interlace));
    // The encoder's buffer belongs to the caller and must be released with g_free, so the bytes
    // are copied into the string first.
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return bytes;
}

// A white JPEG of this size; a camera's orientation tag when `orientation` is set; progressive
// when `interlace` is set.
std::string whiteJpeg(int width, int height, int orientation = 0, bool interlace = false)
{
    static const bool started = VIPS_INIT("varnolt-tests") == 0;
    EXPECT_TRUE(started);
    // Adding 255 to black gives white, but libvips computes the sum in floating point, hence the
    // cast back to eight bits.
    vips::VImage image =
        (vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)) + 255)
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // Orientation tags run from 1 to 8, which leaves 0 free to mean that no tag is written.
    if (orientation != 0)
        image.set(VIPS_META_ORIENTATION, orientation);
    void* buffer = nullptr;
    std::size_t size = 0;
    image.write_to_buffer(
        ".jpg", &buffer, &size, vips::VImage::option()->set("interlace", interlace));
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return bytes;
}

// A JPEG whose frame header claims this size, with the few pixels of a small one after it: a
// picture of absurd size costs nothing to make, and must cost nothing to refuse.
std::string jpegClaiming(int width, int height)
{
    std::string bytes = whiteJpeg(16, 16);
    // FF C0 marks the frame header of a baseline JPEG. A progressive one has FF C2 instead, so
    // this depends on whiteJpeg being called without `interlace`.
    std::size_t frame = bytes.find("\xFF\xC0");
    EXPECT_NE(frame, std::string::npos);
    // After the two marker bytes come two of length and one of precision, so the height starts at
    // 5 and the width at 7, high byte first. 30000 is 0x7530 and becomes 75 30. With two bytes
    // each, a side can be at most 65535.
    bytes[frame + 5] = static_cast<char>(height >> 8);
    bytes[frame + 6] = static_cast<char>(height & 0xff);
    bytes[frame + 7] = static_cast<char>(width >> 8);
    bytes[frame + 8] = static_cast<char>(width & 0xff);
    return bytes;
}

// What the tests check of a picture in an answer: its size, and one value per band of a single
// pixel.
struct Decoded
{
    int width = 0;
    int height = 0;
    // The pixel at the bottom right corner.
    std::vector<double> corner;
};

// The JPEG of an image item, decoded.
Decoded decodedImage(const JSONValue& item)
{
    EXPECT_EQ(*item["type"], JSONValue("image"));
    EXPECT_EQ(*item["mimeType"], JSONValue("image/jpeg"));
    std::optional<std::string> jpeg = detail::decodedBase64(*item["data"]->string());
    // A JPEG starts with the bytes FF D8, so the data is checked as well as the stated mimeType.
    EXPECT_TRUE(jpeg && jpeg->starts_with("\xFF\xD8"));
    // new_from_buffer does not copy the bytes, so `jpeg` has to live for as long as the image is
    // read, here until getpoint has fetched the corner.
    vips::VImage image = vips::VImage::new_from_buffer(jpeg->data(), jpeg->size(), "");
    return Decoded{
        image.width(), image.height(), image.getpoint(image.width() - 1, image.height() - 1)};
}

// Builds the item expected for a text, so that a test can compare type and text in one step.
JSONValue textItem(std::string text)
{
    return JSONValue::Object{{"type", "text"}, {"text", std::move(text)}};
}

// Imports each picture and reads it back, expecting an item with its name and import date and then
// a JPEG that fits into 1400 × 1400. The date is written out, so the fixture has to import with
// 2025-03-15 as its day.
TEST_F(AttachmentToolsTest, ReadAttachmentShowsPicturesScaledOnWhite)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string filename;
        int expectedWidth, expectedHeight;
    };

    // The longer side becomes 1400 and the other follows: 4000 × 3000 gives 1400 × 1050, and 1000
    // × 3000 gives a width of 1000 * 1400 / 3000 = 466.7, expected as 466. Orientation 6 means a
    // quarter turn, so 4000 × 3000 is first seen as 3000 × 4000 and ends as 1050 × 1400.
    const Case cases[] = {
        {"a large photo is scaled down", png(4000, 3000), "bild-4000.png", 1400, 1050},
        {"a portrait one by its height", png(1000, 3000), "bild-1000.png", 466, 1400},
        {"a small one keeps its size", png(800, 600), "bild-800.png", 800, 600},
        // Shrunk while it loads: its cost follows the answer, not its 48 megapixels.
        {"a phone's 48-megapixel photo", whiteJpeg(8000, 6000), "foto.jpg", 1400, 1050},
        {"a photo its camera held turned comes upright",
         whiteJpeg(4000, 3000, 6),
         "stående.jpg",
         1050,
         1400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Attachment picture = importDocument(c.bytes, c.filename);
        ToolAnswer answer =
            call("read_attachment", JSONValue::Object{{"attachment_id", picture.id.text()}});
        ASSERT_FALSE(answer.isError) << answer.text();
        ASSERT_EQ(answer.content.size(), 2u);
        EXPECT_EQ(answer.content[0], textItem(c.filename + ", importerad 2025-03-15"));
        // In the PNG cases the corner is black under its transparency, so a picture that merely
        // lost its alpha would show 0 there. The gap between 245 and 255 leaves room for JPEG
        // loss.
        Decoded decoded = decodedImage(answer.content[1]);
        EXPECT_EQ(decoded.width, c.expectedWidth);
        EXPECT_EQ(decoded.height, c.expectedHeight);
        // Transparent parts come out white.
        for (double channel : decoded.corner)
            EXPECT_GT(channel, 245);
    }
}

// A PDF with text answers with three items in a fixed order: name and date, the text, the first
// page. Without text the second is left out, so the picture moves up to index 1.
TEST_F(AttachmentToolsTest, ReadAttachmentGivesAPdfsTextAndFirstPage)
{
    Attachment receipt =
        importDocument(pdfWithLines({"Kvitto 4711", "Summa 250,00 kr"}), "kvitto.pdf");
    // The id is sent in lower case and must still find the document.
    ToolAnswer answer =
        call("read_attachment",
             JSONValue::Object{{"attachment_id", text::lowercased(receipt.id.text())}});
    ASSERT_EQ(answer.content.size(), 3u) << answer.text();
    EXPECT_EQ(answer.content[0], textItem("kvitto.pdf, importerad 2025-03-15"));
    std::string text = *answer.content[1]["text"]->string();
    // The text equals its own trimmed form, so no blank lines from the page layout surround it.
    EXPECT_EQ(text, text::trimmedWhiteSpaceAndNewlines(text));
    EXPECT_NE(text.find("Kvitto 4711"), std::string::npos);
    EXPECT_NE(text.find("Summa 250,00 kr"), std::string::npos);
    Decoded page = decodedImage(answer.content[2]);
    EXPECT_EQ(page.height, 1400);
    EXPECT_EQ(page.width, 989); // A4 fitted into 1400 points

    // A scan without a text layer: no empty text item.
    Attachment scan = importDocument(pdfWithLines({}), "skannat.pdf");
    answer = call("read_attachment", JSONValue::Object{{"attachment_id", scan.id.text()}});
    ASSERT_EQ(answer.content.size(), 2u);
    EXPECT_EQ(*answer.content[1]["type"], JSONValue("image"));

    // A long text is cut to its first 20000 characters.
    std::vector<std::string> lines(600, std::string(50, 'x'));
    // The 600 lines hold nearly 30000 characters, well past the cut. Only the first one starts
    // with a B, which shows that it is the beginning that is kept.
    lines.front() = "Början";
    Attachment longOne = importDocument(pdfWithLines(lines), "lång.pdf");
    answer = call("read_attachment", JSONValue::Object{{"attachment_id", longOne.id.text()}});
    ASSERT_EQ(answer.content.size(), 3u);
    std::string cut = *answer.content[1]["text"]->string();
    EXPECT_EQ(text::graphemeCount(cut), 20000u);
    // Only the B is compared: the stream holds the two UTF-8 bytes of ö, which the font reads as
    // two separate characters.
    EXPECT_TRUE(cut.starts_with("B"));
}

// The expected grids come from poppler drawing the stored files directly, and each answer's
// picture must stay close to the grid of its own document. The reads alternate between the two, so
// pixels left over from the one would show up as a difference in the other.
TEST_F(AttachmentToolsTest, ReadAttachmentDrawsThePageAsPopplerDoesEveryTime)
{
    Attachment first = importDocument(pdfWithHeading("KONTORSVARUHUSET"), "kvitto-1.pdf");
    Attachment second = importDocument(pdfWithHeading("BYGGHANDELN AB"), "kvitto-2.pdf");
    const std::vector<double> expected[] = {cells(popplerPage(database.fileURL(first))),
                                            cells(popplerPage(database.fileURL(second)))};
    // The two pages differ where it matters, so the comparison can tell them apart.
    ASSERT_GT(meanDifference(expected[0], expected[1], 0, 10), 5.0);

    // Several reads of each in one process: a page picture that outlived its pixels showed damage
    // at the top of the first and brought down a later one.
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE("round " + std::to_string(round) + ", document " + std::to_string(i));
            const Attachment& attachment = i == 0 ? first : second;
            ToolAnswer answer =
                call("read_attachment", JSONValue::Object{{"attachment_id", attachment.id.text()}});
            ASSERT_EQ(answer.content.size(), 3u) << answer.text();
            std::optional<std::string> jpeg =
                detail::decodedBase64(*answer.content[2]["data"]->string());
            ASSERT_TRUE(jpeg);
            GreyPicture page = greyOfJpeg(*jpeg);
            EXPECT_EQ(page.width, 989);
            EXPECT_EQ(page.height, 1400);
            // A mean below 3 on the scale to 255 allows for antialiasing and JPEG loss. The top
            // fifth has a check of its own because damage confined to it weighs only a fifth as
            // much in the mean over the whole page.
            std::vector<double> grid = cells(page);
            // The top fifth holds the merchant and the date; the whole page, the rest.
            EXPECT_LT(meanDifference(grid, expected[i], 0, 20), 3.0);
            EXPECT_LT(meanDifference(grid, expected[i], 0, 100), 3.0);
        }
    }
}

// The pictures are 3000 × 2000, exactly 6e6 pixels, and the bounds lie at that number or one below
// it, which shows that a bound includes its own value. A refusal for size carries the width and
// height found in the header.
TEST(DocumentsTest, APicturesCostIsBoundedByItsHeaderAndItsTime)
{
    testing::TempDir temp;
    writeFile(temp / "foto.jpg", whiteJpeg(3000, 2000));
    writeFile(temp / "skärm.png", png(3000, 2000));
    writeFile(temp / "progressiv.jpg", whiteJpeg(3000, 2000, 0, true));
    writeFile(temp / "sammanflätad.png", png(3000, 2000, true));
    using detail::PictureFault;
    using detail::PictureRefusal;
    using Result = std::variant<std::string, PictureRefusal>;
    const auto seconds = [](int n) {
        return std::chrono::milliseconds(1000 * n);
    };

    // To fit 1400, a JPEG 3000 wide can be halved while it loads but not quartered, as 750 would
    // be too small. It then decodes 1500 × 1000 = 1.5e6 pixels, just what one case allows. When
    // the time is up at once, the refusal says 0 × 0, since no size has been read.
    const struct
    {
        const char* what;
        const char* file;
        // The cases give, in this order, the pixels a picture may have, the pixels that may be
        // decoded, the time, and the pixels of one that is held whole while it decodes. The last
        // is left out where it plays no part.
        detail::PictureBounds bounds;
        // Empty when a JPEG must come out; `{}` and std::nullopt in the cases mean the same.
        std::optional<PictureRefusal> refused;
    } cases[] = {
        {"within every bound", "foto.jpg", {6e6, 6e6, seconds(60)}, std::nullopt},
        {"more pixels than taken",
         "foto.jpg",
         {6e6 - 1, 6e6, seconds(60)},
         PictureRefusal{PictureFault::tooManyPixels, 3000, 2000}},
        // Halved while it loads, a JPEG decodes a quarter of its pixels.
        {"a JPEG decodes what its shrink leaves", "foto.jpg", {6e6, 1.5e6, seconds(60)}, {}},
        {"a PNG decodes every pixel",
         "skärm.png",
         {6e6, 1.5e6, seconds(60)},
         PictureRefusal{PictureFault::tooManyPixels, 3000, 2000}},
        // Held whole while they decode: their whole size counts, whatever the shrink.
        {"a progressive JPEG within its bound",
         "progressiv.jpg",
         {6e6, 1.5e6, seconds(60), 6e6},
         {}},
        {"a progressive JPEG past it",
         "progressiv.jpg",
         {6e6, 6e6, seconds(60), 6e6 - 1},
         PictureRefusal{PictureFault::tooManyPixels, 3000, 2000}},
        {"an interlaced PNG past it",
         "sammanflätad.png",
         {6e6, 6e6, seconds(60), 6e6 - 1},
         PictureRefusal{PictureFault::tooManyPixels, 3000, 2000}},
        {"its time up before even its header",
         "foto.jpg",
         {6e6, 6e6, seconds(0)},
         PictureRefusal{PictureFault::tooSlow, 0, 0}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Result result = detail::jpegOfImageFile(temp / c.file, 1400, c.bounds);
        if (c.refused) {
            // Wrapping the expected refusal in the variant compares its kind and both sides of the
            // size at once, and fails if a JPEG came back.
            EXPECT_EQ(result, Result(*c.refused));
        } else {
            EXPECT_TRUE(std::holds_alternative<std::string>(result));
        }
    }
}

// A picture inside a PDF is decoded whole when its page is drawn: it is held to a picture file's
// bounds as one that gives every pixel, told by its own header before anything is drawn.
TEST(DocumentsTest, APdfsPicturesAreHeldToAPicturesBounds)
{
    testing::TempDir temp;
    writeFile(temp / "foto.pdf", testing::pdfDrawingJpeg(whiteJpeg(3000, 2000), 3000, 2000));
    writeFile(temp / "progressiv.pdf",
              testing::pdfDrawingJpeg(whiteJpeg(3000, 2000, 0, true), 3000, 2000));
    // The dictionary may say anything: the JPEG's own header is what its decoder follows.
    writeFile(temp / "påstådd.pdf", testing::pdfDrawingJpeg(jpegClaiming(30000, 30000), 16, 16));
    writeFile(temp / "text.pdf", pdfWithLines({"Kvitto 4711"}));
    using detail::PictureFault;
    using detail::PictureRefusal;
    // Long enough that time decides none of the cases, only pixels.
    const auto minute = std::chrono::milliseconds(60'000);

    const struct
    {
        const char* what;
        const char* file;
        // The same four bounds as for picture files, in the same order. As a file, a JPEG of 3000
        // × 2000 passed a decoding bound of 1.5e6 because it was halved; inside a PDF it counts as
        // 6e6 and is refused. The PDF without pictures passes even with bounds of 1.
        detail::PictureBounds bounds;
        std::optional<PictureRefusal> refused;
    } cases[] = {
        {"within every bound", "foto.pdf", {6e6, 6e6, minute, 6e6}, std::nullopt},
        {"more pixels than taken",
         "foto.pdf",
         {6e6 - 1, 6e6, minute, 6e6},
         PictureRefusal{PictureFault::tooManyPixels, 3000, 2000}},
        // No shrink while a page's picture loads: all its pixels are decoded.
        {"every pixel decoded",
         "foto.pdf",
         {6e6, 1.5e6, minute, 6e6},
         PictureRefusal{PictureFault::tooManyPixels, 3000, 2000}},
        {"a progressive JPEG within its bound",
         "progressiv.pdf",
         {6e6, 6e6, minute, 6e6},
         std::nullopt},
        {"a progressive JPEG past it",
         "progressiv.pdf",
         {6e6, 6e6, minute, 6e6 - 1},
         PictureRefusal{PictureFault::tooManyPixels, 3000, 2000}},
        {"a baseline JPEG is not held to the progressive bound",
         "foto.pdf",
         {6e6, 6e6, minute, 1e6},
         std::nullopt},
        {"the frame header over the dictionary",
         "påstådd.pdf",
         detail::documentPictureBounds(minute),
         PictureRefusal{PictureFault::tooManyPixels, 30000, 30000}},
        {"no pictures", "text.pdf", {1, 1, minute, 1}, std::nullopt},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both sides are optionals, so an accepted PDF has to give an empty one.
        EXPECT_EQ(detail::pdfPictureRefusal(temp / c.file, c.bounds), c.refused);
        // Nothing of a refused PDF is drawn, however it is asked for.
        const auto thumbnail = detail::thumbnailPng(temp / c.file, 200, 200, c.bounds);
        const auto pages = detail::pdfPagePictures(temp / c.file, 200, 2, 1 << 24, c.bounds);
        const auto content = detail::pdfContent(temp / c.file, 100, 1000, 200, c.bounds);
        // Content is returned even when a picture is refused; what is then absent is the first
        // page's JPEG.
        ASSERT_TRUE(content);
        if (c.refused) {
            // std::get throws if the variant holds a picture instead, which also fails the test.
            EXPECT_EQ(std::get<PictureRefusal>(thumbnail), *c.refused);
            EXPECT_EQ(std::get<PictureRefusal>(pages), *c.refused);
            EXPECT_FALSE(content->firstPageJpeg);
        } else {
            EXPECT_TRUE(std::holds_alternative<std::string>(thumbnail));
            EXPECT_EQ(std::get<detail::PdfPagePictures>(pages).pngs.size(), 1u);
            EXPECT_TRUE(content->firstPageJpeg);
        }
    }
}

// Reads a document that cannot be finished in time and expects an ordinary answer that says so,
// not an error. The deadline is then lifted and a plain receipt read, to show that giving up the
// first left nothing behind that stops the second.
TEST_F(AttachmentToolsTest, ReadAttachmentGivesUpADocumentAtItsDeadlineAndGoesOnServing)
{
    // A page of a thousand million fills, given a second; the reading is its own process, so
    // none of its memory is this one's.
    std::optional<testing::RenderDeadline> deadline(std::in_place, 1000);
    Attachment nested = importDocument(testing::nestedFormsPdf(), "nästlad.pdf");
    Attachment receipt = importDocument(pdfWithLines({"Kvitto 4711"}), "kvitto.pdf");
    // Reset after both imports, so that the growth measured below belongs to the reading alone.
    ASSERT_TRUE(testing::resetPeakMemory());
    const std::uint64_t before = testing::peakMemory();
    ToolAnswer answer =
        call("read_attachment", JSONValue::Object{{"attachment_id", nested.id.text()}});
    ASSERT_FALSE(answer.isError) << answer.text();
    ASSERT_EQ(answer.content.size(), 2u);
    EXPECT_EQ(answer.content[1],
              textItem("Dokumentet tog för lång tid att läsa in och kan inte visas här."));
    // A peak does not sink until it is reset, so the unsigned difference cannot wrap. The limit,
    // 32 << 20, is 32 MiB.
    EXPECT_LT(testing::peakMemory() - before, std::uint64_t{32} << 20);

    // The next document is read as ever.
    deadline.reset();
    answer = call("read_attachment", JSONValue::Object{{"attachment_id", receipt.id.text()}});
    ASSERT_EQ(answer.content.size(), 3u) << answer.text();
    EXPECT_EQ(answer.content[1], textItem("Kvitto 4711"));
}

// documentTypeOf gets bytes and no name, so its answer can come only from the content. Text, a web
// page and an empty input must give no type at all.
TEST(DocumentsTest, TheBytesTellAPdfOrPictureWhateverTheName)
{
    // libvips picks the encoder from the suffix, so each format is recognised by the output of a
    // real encoder and not by a header written by hand.
    auto encoded = [](const char* suffix) {
        static const bool started = VIPS_INIT("varnolt-tests") == 0;
        EXPECT_TRUE(started);
        void* buffer = nullptr;
        std::size_t size = 0;
        vips::VImage::black(8, 8).write_to_buffer(suffix, &buffer, &size);
        std::string bytes(static_cast<const char*>(buffer), size);
        g_free(buffer);
        return bytes;
    };

    struct Case
    {
        const char* name;
        std::string bytes;
        std::optional<std::string> identifier;
    };

    // The two bytes before the second PDF push %PDF away from the very start, where it must still
    // be found.
    const Case cases[] = {
        {"PDF", pdfWithLines({"x"}), "com.adobe.pdf"},
        {"PDF header after a little junk", "\r\n" + pdfWithLines({"x"}), "com.adobe.pdf"},
        {"JPEG", encoded(".jpg"), "public.jpeg"},
        {"PNG", encoded(".png"), "public.png"},
        {"GIF", encoded(".gif"), "com.compuserve.gif"},
        {"TIFF", encoded(".tif"), "public.tiff"},
        {"WebP", encoded(".webp"), "org.webmproject.webp"},
        {"text", "Bara text, ingen PDF.\n", std::nullopt},
        {"a web page", "<!DOCTYPE html><html><body>Kvitto</body></html>", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<UniformType> type = detail::documentTypeOf(c.bytes);
        // Only the identifier is compared, as an optional, so that a wrong type and an unexpected
        // lack of one both fail here.
        EXPECT_EQ(type ? std::optional(type->identifier) : std::nullopt, c.identifier);
    }
}

// The cut keeps characters from the start for as long as both the count of characters and the
// count of bytes stay within their bounds, whichever is reached first.
TEST(DocumentsTest, TextIsCutToWholeCharactersWithinBothBounds)
{
    // "e" with a combining acute accent is one character of three bytes.
    const std::string accented = "e\xCC\x81";
    // One character of 201 bytes.
    std::string marked = "a";
    for (int i = 0; i < 100; ++i)
        marked += "\xCC\x81";

    struct Case
    {
        const char* name;
        std::string text;
        std::size_t maxCharacters;
        std::size_t maxBytes;
        std::string expected;
    };

    // The a and the accented e take 1 + 3 = 4 bytes: a bound of 3 keeps only the a, a bound of 4
    // keeps both. The character of many marks takes 1 + 100 * 2 = 201 bytes, so after the b it
    // does not fit into 200, although by count it would be only the second of 1000.
    const Case cases[] = {
        {"within both", "abc", 5, 100, "abc"},
        {"by characters", "abcdef", 4, 100, "abcd"},
        {"a character is never split by bytes", "a" + accented + "b", 5, 3, "a"},
        {"whole characters up to the byte bound", "a" + accented + "b", 5, 4, "a" + accented},
        {"a character of many marks counts its every byte", "b" + marked, 1000, 200, "b"},
        {"nothing fits", accented, 5, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::leadingCharacters(c.text, c.maxCharacters, c.maxBytes), c.expected);
    }
}

// Covers three outcomes: one general text for files that cannot be shown, a text with the size for
// pictures past the bound, and a refused call when the id finds nothing. The first two are still
// answers, with the document's name as their first item.
TEST_F(AttachmentToolsTest, ReadAttachmentSaysWhatItCannotShow)
{
    // The first is text by name and by content. The other two are named as a PDF and a picture,
    // but hold nothing that can be decoded.
    Attachment textFile = importDocument("hej", "anteckning.txt");
    Attachment brokenPdf = importDocument("%PDF-1.4 trasig", "trasig.pdf");
    Attachment brokenPicture = importDocument("inte en bild", "bild.png");
    // A blank stored type gives way to the extension.
    std::string pdf = pdfWithLines({"Faktura 12"});
    // Imported directly through the database, which lets the test set the type itself, here to an
    // empty identifier. Getting three items back shows that the file was still read as a PDF.
    Attachment untyped =
        database
            .importAttachment(
                std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()),
                "faktura.pdf",
                UniformType{"", std::nullopt})
            .attachment;
    ToolAnswer read =
        call("read_attachment", JSONValue::Object{{"attachment_id", untyped.id.text()}});
    ASSERT_EQ(read.content.size(), 3u);
    EXPECT_EQ(*read.content[1]["text"], JSONValue("Faktura 12"));

    for (const Attachment& attachment : {textFile, brokenPdf, brokenPicture}) {
        SCOPED_TRACE(attachment.originalFilename);
        ToolAnswer answer =
            call("read_attachment", JSONValue::Object{{"attachment_id", attachment.id.text()}});
        ASSERT_EQ(answer.content.size(), 2u);
        EXPECT_EQ(answer.content[1], textItem(cannotShow));
    }

    // A picture past the pixel bound is refused by its header, before anything is decoded.
    Attachment absurd = importDocument(jpegClaiming(60000, 60000), "enorm.jpg");
    // The header claims 3.6e9 pixels, more than a signed 32-bit integer holds, so the product has
    // to be counted in a wider type to be seen as past the bound.
    ToolAnswer tooLarge =
        call("read_attachment", JSONValue::Object{{"attachment_id", absurd.id.text()}});
    ASSERT_EQ(tooLarge.content.size(), 2u);
    EXPECT_EQ(tooLarge.content[1],
              textItem("Bilden är för stor för att visas här (60000 × 60000 bildpunkter)."));
    // A photo inside a PDF past the bound: the page is not drawn, and the answer says why.
    Attachment scan =
        importDocument(testing::pdfDrawingJpeg(jpegClaiming(30000, 30000), 16, 16), "skanning.pdf");
    ToolAnswer undrawn =
        call("read_attachment", JSONValue::Object{{"attachment_id", scan.id.text()}});
    // There is neither text nor a page picture to give, so the reason is the second and last item.
    ASSERT_EQ(undrawn.content.size(), 2u);
    EXPECT_EQ(undrawn.content[1],
              textItem("Första sidan visas inte: en bild i dokumentet är för stor för att ritas "
                       "(30000 × 30000 bildpunkter)."));

    // A number, a text that is no UUID and a UUID that nothing has must all get the same answer.
    for (const JSONValue& id :
         {JSONValue(5), JSONValue("kvitto"), JSONValue(Uuid::random().text())}) {
        SCOPED_TRACE(id.encoded());
        EXPECT_EQ(refusal("read_attachment", JSONValue::Object{{"attachment_id", id}}),
                  "Hittade inget underlag med det id:t.");
    }
}

// The content decides whether a document is new: the same bytes sent again give back the first id
// and the first name, marked as already imported.
TEST_F(AttachmentToolsTest, AddAttachmentFromBase64StoresEachContentOnce)
{
    // Rows written before this point are counted, so the checks below are relative to them.
    std::size_t auditBefore = auditSummaries().size();
    // Without its line break the text is aGVqZGVq, which decodes to hejdej. The break must be
    // skipped, as Base64 is often wrapped into lines.
    JSONValue first =
        answer("add_attachment",
               JSONValue::Object{{"content_base64", "aGVq\r\nZGVq"}, {"filename", "kvitto.pdf"}});
    ASSERT_TRUE(first["id"] != nullptr);
    EXPECT_EQ(*first["filename"], JSONValue("kvitto.pdf"));
    EXPECT_EQ(*first["already_imported"], JSONValue(false));
    std::optional<Attachment> stored = database.attachment(*Uuid::parse(*first["id"]->string()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(testing::readFile(database.fileURL(*stored)), "hejdej");
    // The bytes hejdej tell no type, so the extension in the given name settles it.
    EXPECT_EQ(stored->contentType, "com.adobe.pdf");

    // The same bytes under another name: the first document.
    JSONValue again =
        answer("add_attachment",
               JSONValue::Object{{"content_base64", "aGVqZGVq"}, {"filename", "annat.png"}});
    EXPECT_EQ(again,
              (JSONValue::Object{
                  {"id", *first["id"]}, {"filename", "kvitto.pdf"}, {"already_imported", true}}));

    // Without a name the document is called underlag, and as neither an extension nor the bytes
    // abc tell a type, it is stored as public.data.
    JSONValue unnamed = answer("add_attachment", JSONValue::Object{{"content_base64", "YWJj"}});
    EXPECT_EQ(*unnamed["filename"], JSONValue("underlag"));
    EXPECT_EQ(database.attachment(*Uuid::parse(*unnamed["id"]->string()))->contentType,
              "public.data");

    std::vector<std::string> audit = auditSummaries();
    // Three calls give three rows, the repeated content included. The second row names the stored
    // kvitto.pdf, not the annat.png that was sent.
    ASSERT_EQ(audit.size(), auditBefore + 3);
    EXPECT_EQ(audit[auditBefore], "AI-assistent på datorn: la till underlaget kvitto.pdf");
    EXPECT_EQ(audit[auditBefore + 1], "AI-assistent på datorn: la till underlaget kvitto.pdf");

    // No content, content of the wrong type and a path of the wrong type all get one text. The
    // five digits of abcde cannot be Base64: four make three bytes, and the fifth carries only six
    // bits, less than a byte.
    for (const JSONValue& arguments : {JSONValue(JSONValue::Object{}),
                                       JSONValue(JSONValue::Object{{"content_base64", "abcde"}}),
                                       JSONValue(JSONValue::Object{{"content_base64", 5}}),
                                       JSONValue(JSONValue::Object{{"path", 5}})}) {
        SCOPED_TRACE(arguments.encoded());
        EXPECT_EQ(refusal("add_attachment", arguments),
                  "Ange content_base64 (med filename) eller path.");
    }
}

// Both slashes and backslashes separate folders from the name. Tabs, line breaks and outer spaces
// are dropped, and where no usable name is left, as after mapp/ or for .., the document is called
// underlag.
TEST_F(AttachmentToolsTest, AddAttachmentKeepsTheLastComponentOfAGivenNameCleaned)
{
    const struct
    {
        const char* given;
        const char* stored;
    } cases[] = {
        {"../../x.pdf", "x.pdf"},
        {"/etc/cron.d/kvitto.pdf", "kvitto.pdf"},
        {"C:\\Users\\anna\\faktura.pdf", "faktura.pdf"},
        {" kvit\tto\n.pdf ", "kvitto.pdf"},
        {"mapp/", "underlag"},
        {"..", "underlag"},
        {"", "underlag"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // Distinct bytes each time, so every call stores a document of its own.
        JSONValue added =
            answer("add_attachment",
                   JSONValue::Object{{"content_base64", detail::base64(std::string("#") + c.given)},
                                     {"filename", c.given}});
        EXPECT_EQ(*added["filename"], JSONValue(c.stored));
        EXPECT_EQ(*added["already_imported"], JSONValue(false));
    }
}

// Adding with a voucher_id works for a draft and is refused for a posted voucher or one that is
// gone, yet the file of a refused call is kept. The inbox, which lists documents without a
// voucher, shows which case occurred.
TEST_F(AttachmentToolsTest, AddAttachmentLinksOnlyToDrafts)
{
    VoucherDetail draftVoucher =
        draft(day("2025-03-01"), {{6110, Money::kronor(1)}, {1930, Money::kronor(-1)}});
    database.saveDraft(draftVoucher);
    Voucher posted = database.post(
        draft(day("2025-03-02"), {{6110, Money::kronor(2)}, {1930, Money::kronor(-2)}}));

    // The Base64 texts in this test decode to the digits 1 to 4, so each is new content except
    // where one is sent again.
    JSONValue linked =
        answer("add_attachment",
               JSONValue::Object{{"content_base64", "MQ=="},
                                 {"filename", "ett.pdf"},
                                 {"voucher_id", text::lowercased(draftVoucher.id().text())}});
    EXPECT_EQ(database.observeVoucher(draftVoucher.id()).current()->attachments.size(), 1u);
    // Once linked to the draft, the document is not in the inbox.
    EXPECT_EQ(answer("list_inbox"), JSONValue::Array{});

    // A voucher_id that is no UUID links nothing.
    answer("add_attachment",
           JSONValue::Object{
               {"content_base64", "Mg=="}, {"filename", "två.pdf"}, {"voucher_id", "A1"}});
    EXPECT_EQ(answer("list_inbox").array()->size(), 1u);

    // Taken after the two calls that succeeded, so the comparison at the end covers only the
    // refused ones.
    std::size_t auditBefore = auditSummaries().size();
    const std::string onlyDrafts =
        "Underlag kan bara kopplas till ett utkast här. Bokförda verifikationer kompletteras i "
        "Varnolt.";
    EXPECT_EQ(refusal("add_attachment",
                      JSONValue::Object{{"content_base64", "Mw=="},
                                        {"filename", "tre.pdf"},
                                        {"voucher_id", posted.id.text()}}),
              onlyDrafts);
    // A draft deleted meanwhile, or never there, is not called posted.
    VoucherDetail deleted =
        draft(day("2025-03-03"), {{6110, Money::kronor(3)}, {1930, Money::kronor(-3)}});
    database.saveDraft(deleted);
    database.deleteDraft(deleted.id());
    // The first id did belong to a draft, the second never did, and both must get the same text.
    // The second round sends the same bytes, so no new document appears and the inbox ends with
    // två.pdf, tre.pdf and fyra.pdf.
    for (const std::string& target : {deleted.id().text(), Uuid::random().text()}) {
        const std::string refused = refusal("add_attachment",
                                            JSONValue::Object{{"content_base64", "NA=="},
                                                              {"filename", "fyra.pdf"},
                                                              {"voucher_id", target}});
        const JSONValue inbox = answer("list_inbox");
        // The refusal quotes the id of the stored file, so the document is looked up by name to
        // learn which id to expect.
        const auto stored = std::find_if(
            inbox.array()->begin(), inbox.array()->end(), [](const JSONValue& document) {
                return *document["filename"] == JSONValue("fyra.pdf");
            });
        ASSERT_NE(stored, inbox.array()->end());
        EXPECT_EQ(refused,
                  "Hittade inget utkast med det id:t; det kan ha tagits bort. Filen sparades ändå "
                  "bland underlagen, med id "
                      + *(*stored)["id"]->string() + ".");
    }
    // The files stay in the inbox, without an audit row.
    EXPECT_EQ(answer("list_inbox").array()->size(), 3u);
    EXPECT_EQ(auditSummaries().size(), auditBefore);
    // The same content as in the refused call for the posted voucher; being already imported shows
    // that the call did store it.
    JSONValue later = answer("add_attachment", JSONValue::Object{{"content_base64", "Mw=="}});
    EXPECT_EQ(*later["already_imported"], JSONValue(true));
    (void)linked;
}

// Files given by path get their type from their bytes. A PDF without an extension has .pdf added
// to its name, while a picture called bild.txt keeps that name but is stored as public.png.
TEST_F(AttachmentToolsTest, AddAttachmentTakesPdfsAndPicturesByWhatTheyHoldNotByName)
{
    fs::path folder = dir / "filer";
    fs::create_directories(folder);
    const std::string pdf = pdfWithLines({"Kvitto"});
    const std::string picture = png(20, 10);
    writeFile(folder / "skanning", pdf);
    writeFile(folder / "bild.txt", picture);
    fs::create_symlink(folder / "skanning", folder / "länk-till-kvitto");

    struct Case
    {
        const char* name;
        fs::path path;
        std::string bytes;
        std::string filename;
        std::string contentType;
    };

    const Case cases[] = {
        {"a PDF without an extension", folder / "skanning", pdf, "skanning.pdf", "com.adobe.pdf"},
        {"a picture named as text", folder / "bild.txt", picture, "bild.txt", "public.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JSONValue added = answer("add_attachment", JSONValue::Object{{"path", c.path.string()}});
        EXPECT_EQ(*added["filename"], JSONValue(c.filename));
        std::optional<Attachment> stored =
            database.attachment(*Uuid::parse(*added["id"]->string()));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->contentType, c.contentType);
        EXPECT_EQ(testing::readFile(database.fileURL(*stored)), c.bytes);
    }
    // A link to a PDF is read through: the same document.
    JSONValue linked = answer("add_attachment",
                              JSONValue::Object{{"path", (folder / "länk-till-kvitto").string()}});
    EXPECT_EQ(*linked["already_imported"], JSONValue(true));
}

// Each case expects its own message, and after all of them the inbox must still be empty and the
// audit unchanged, so a single document stored by mistake fails the test.
TEST_F(AttachmentToolsTest, AddAttachmentRefusesWhatIsNoDocumentBeforeStoringAnything)
{
    fs::path folder = dir / "filer";
    // A folder whose name ends in .pdf, so that the name alone would let it through.
    fs::create_directories(folder / "mapp.pdf");
    writeFile(folder / "lista.txt", "text");
    writeFile(folder / "anteckning.pdf", "Bara text, ingen PDF.\n");
    writeFile(folder / "kvitto.pdf", "");
    fs::create_symlink(folder / "anteckning.pdf", folder / "x.pdf");
    ::mkfifo((folder / "rör.pdf").c_str(), 0600);
    // Opening the pipe above to read could wait forever for a writer, and /dev/zero has no end.
    // Both have to be recognised as no regular files before anything is read from them.
    fs::create_symlink("/dev/zero", folder / "enhet.png");
    fs::create_symlink(folder / "mapp.pdf", folder / "länk-till-mapp.pdf");
    fs::path big = folder / "stor.png";
    {
        std::ofstream out(big);
    }
    // One byte past the limit. Setting the size of an empty file writes no content, so on file
    // systems with sparse files it takes hardly any space.
    fs::resize_file(big, 100 * 1024 * 1024 + 1);

    const std::string onlyDocuments = "Bara PDF-filer och bilder kan läggas till från datorn.";
    const std::string notRegular = " är ingen vanlig fil.";
    const std::string missing = (folder / "saknas.pdf").string();
    const std::string nulInPath = "Sökvägen innehåller tecknet NUL och kan inte läsas.";
    const std::string notAbsolute =
        "Ange sökvägen till filen i sin helhet, från / (eller ~ för hemmappen).";
    const std::string nameTooLong =
        "Filnamnets ändelse är för lång för att filen ska kunna sparas.";
    // A name the folder holds, whose extension the store's name for it cannot.
    const fs::path longExtension = folder / ("k." + std::string(200, 'p'));
    // The content is a proper PDF, so only the extension can be the cause. The whole name has 202
    // bytes, within the usual limit of 255 for a file in a folder.
    writeFile(longExtension, pdfWithLines({"Kvitto"}));
    // Base64 of 100 MB and one more byte, counted before anything is decoded.
    std::string oversized((100 * 1024 * 1024 + 3) / 3 * 4, 'A');

    struct Case
    {
        const char* name;
        JSONValue arguments;
        std::string message;
    };

    auto byPath = [](const fs::path& path) {
        return JSONValue(JSONValue::Object{{"path", path.string()}});
    };
    auto byBase64 = [](std::string text) {
        return JSONValue(
            JSONValue::Object{{"content_base64", std::move(text)}, {"filename", "kvitto.pdf"}});
    };
    // Bad Base64 has three answers: empty once white space is dropped, characters outside the
    // alphabet, and padding in the wrong place. aGVqZA has six digits and needs two equals signs,
    // so three are refused. In the NUL case the name seems to end in .pdf, but a C call would stop
    // at the NUL and open lista.txt; the character is added through std::string because a literal
    // would end there too.
    const Case cases[] = {
        {"Base64 of nothing", byBase64(""), "Filen i content_base64 är tom."},
        {"Base64 of white space only", byBase64(" \r\n\t"), "Filen i content_base64 är tom."},
        {"only characters outside the alphabet",
         byBase64("***"),
         "content_base64 innehåller tecken som inte hör till Base64."},
        {"a character outside the alphabet among Base64",
         byBase64("aGVq*ZGVq"),
         "content_base64 innehåller tecken som inte hör till Base64."},
        {"the URL alphabet",
         byBase64("aGV-_ZGVq"),
         "content_base64 innehåller tecken som inte hör till Base64."},
        {"digits after the padding",
         byBase64("aGU=aGVq"),
         "Ange content_base64 (med filename) eller path."},
        {"too much padding",
         byBase64("aGVqZA==="),
         "Ange content_base64 (med filename) eller path."},
        {"over 100 MB", byBase64(std::move(oversized)), "Filen är större än 100 MB."},
        {"missing", byPath(missing), "Kan inte läsa filen " + missing + "."},
        {"text", byPath(folder / "lista.txt"), onlyDocuments},
        {"text named as a PDF", byPath(folder / "anteckning.pdf"), onlyDocuments},
        {"an empty file",
         byPath(folder / "kvitto.pdf"),
         "Filen " + (folder / "kvitto.pdf").string() + " är tom (0 byte). Inget sparades."},
        {"a link named as a PDF to text", byPath(folder / "x.pdf"), onlyDocuments},
        {"a folder", byPath(folder / "mapp.pdf"), (folder / "mapp.pdf").string() + notRegular},
        {"a link to a folder",
         byPath(folder / "länk-till-mapp.pdf"),
         (folder / "länk-till-mapp.pdf").string() + notRegular},
        {"a pipe", byPath(folder / "rör.pdf"), (folder / "rör.pdf").string() + notRegular},
        {"a device", byPath(folder / "enhet.png"), (folder / "enhet.png").string() + notRegular},
        {"too large", byPath(big), "Filen är större än 100 MB."},
        {"a NUL that would end the path early",
         byPath((folder / "lista.txt").string() + std::string(1, '\0') + ".pdf"),
         nulInPath},
        {"a relative path", byPath("lista.txt"), notAbsolute},
        {"a relative path up the tree", byPath("../filer/lista.txt"), notAbsolute},
        {"an extension no file system holds, by path", byPath(longExtension), nameTooLong},
        {"an extension no file system holds, as Base64",
         JSONValue::Object{{"content_base64", "aGVq"},
                           {"filename", "kvitto." + std::string(300, 'p')}},
         nameTooLong},
    };
    std::size_t auditBefore = auditSummaries().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal("add_attachment", c.arguments), c.message);
    }
    EXPECT_EQ(answer("list_inbox"), JSONValue::Array{});
    EXPECT_EQ(auditSummaries().size(), auditBefore);

    // Relayed callers never reach files on this computer, not even with Base64 beside.
    EXPECT_EQ(refusal("add_attachment",
                      JSONValue::Object{{"path", (folder / "lista.txt").string()},
                                        {"content_base64", "MQ=="}},
                      relayed({companyId})),
              "Filer på datorn kan inte läsas härifrån.");
}

// A path in a prompt-injected document may name the company's own files, also through a link or
// /proc/self/fd/N: refused before the server opens them, its locks on the company kept.
TEST_F(AttachmentToolsTest, AddAttachmentRefusesTheCompanysOwnFilesBeforeOpeningThem)
{
    const fs::path file = library.folder(companyId) / AppDatabase::databaseFilename;
    const auto paths = testing::pathsToCompanyFiles(file, dir / "länkar");
    // Makes sure that the loop has something to check, and does not pass because too few paths
    // were made.
    ASSERT_GE(paths.size(), 10u);
    // Without a value here, the loop leaves out its check of the lock.
    const std::optional<bool> locked = testing::holdsLock(file);
    const std::size_t auditBefore = auditSummaries().size();
    for (const auto& [name, path] : paths) {
        SCOPED_TRACE(name);
        EXPECT_EQ(refusal("add_attachment", JSONValue::Object{{"path", path.string()}}),
                  "Filen hör till Varnolts egna företagsfiler och kan inte läggas till.");
        // On POSIX systems, closing any descriptor of a file drops the record locks the process
        // holds on it, so merely opening and closing the database would lose its lock. Asking
        // after each path ties a lost lock to the path that caused it.
        if (locked) {
            EXPECT_EQ(testing::holdsLock(file), *locked) << "a lock of this process dropped";
        }
    }
    EXPECT_EQ(answer("list_inbox"), JSONValue::Array{});
    EXPECT_EQ(auditSummaries().size(), auditBefore);
}

} // namespace
} // namespace varnolt

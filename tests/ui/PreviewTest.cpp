/*
 * Exercises the file thumbnail and the preview pane with real files written to a temporary folder:
 * pictures, generated PDFs, text, and documents that are broken, oversized or slow to draw. Both
 * widgets take a path and deliver the drawn result later, so a test sets the path, checks what
 * shows at once and then runs the event loop through qWaitFor or a signal spy until the result
 * lands. The fixture's helpers write a file and return its path. The later tests cover drawing
 * that is stopped or timed out and the notes shown in place of pages.
 */
#include <atomic>
#include <optional>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "support/HostileDocuments.h"
#include "support/TestSupport.h"
#include "support/qt/WidgetTesting.h"
#include "ui/Background.h"
#include "ui/FileThumbnail.h"
#include "ui/PDFPages.h"
#include "ui/QuickLookPreview.h"

namespace varnolt {
namespace {

class PreviewTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so two tests can use the same file
    // name, as both do with lang.pdf.
    testing::TempDir folder;

    // Only joins the name to the folder. It neither creates nor checks the file, so it also serves
    // the cases that need a missing one.
    QString path(const char* name) const
    {
        return QString::fromStdString((folder / name).string());
    }

    // QImage::save takes the format from the suffix, so the name must end in one that Qt can
    // write. A failed save fails the test, but the path is still returned.
    QString picture(const char* name, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        EXPECT_TRUE(image.save(path(name)));
        return path(name);
    }

    QString pdf(const char* name, int pages)
    {
        // Makes `pages` copies of one painter, so the pages look alike: grey in the middle and
        // unpainted for 40 units along the edges. The tests read a corner pixel and a centre pixel
        // to tell the two apart.
        std::vector<PDFPages::PagePainter> painters(
            static_cast<std::size_t>(pages), [](QPainter& painter, const QRectF& page) {
                painter.fillRect(page.adjusted(40, 40, -40, -40), Qt::gray);
            });
        const QByteArray bytes = PDFPages::render(painters);
        // The view gets its length explicitly because PDF data can contain zero bytes, where a
        // plain C string would end.
        testing::writeFile(
            folder / name,
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        return path(name);
    }
};

TEST_F(PreviewTest, ThumbnailsOfContentAndIconsForTheRest)
{
    testing::writeFile(folder / "kvitto.txt", "ICA 123,00");

    struct Case
    {
        QString path;
        // When false, `margin` is never read, so those cases leave it as an invalid colour.
        bool hasPicture;
        // Inside the frame, where the page has no ink: a PDF's page is white, as a page looks.
        QColor margin = {};
    } cases[] = {
        {picture("kvitto.png", QSize(400, 200)), true, Qt::darkGreen},
        {pdf("faktura.pdf", 2), true, Qt::white},
        {path("kvitto.txt"), false},
        {path("saknas.pdf"), false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // A new widget for each case, since a reused one would go on showing the picture of the
        // case before until the next arrived.
        FileThumbnail thumbnail(44);
        thumbnail.setPath(c.path);
        EXPECT_FALSE(thumbnail.pixmap().isNull()); // the icon at once
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return thumbnail.image().has_value() == c.hasPicture
                       && !thumbnail.pixmap().isNull();
            },
            30000));
        if (c.hasPicture) {
            // The image is measured in device pixels: at a scale of 2 its longer side must be 88,
            // while the widget itself stays 44 by 44.
            const QSize pixels = thumbnail.image()->size();
            EXPECT_EQ(std::max(pixels.width(), pixels.height()),
                      qRound(44 * FileThumbnail::scale()));
            EXPECT_EQ(thumbnail.pixmap().toImage().pixelColor(1, 1), c.margin);
        }
        EXPECT_EQ(thumbnail.size(), QSize(44, 44));
    }
}

TEST_F(PreviewTest, ANewFileKeepsThePreviousPictureUntilItsOwnArrives)
{
    // Atomic because the drawing function runs on another thread: it sleeps until `release` is
    // set, and the test sets that only after further checks of its own.
    std::atomic<bool> release = false;
    std::atomic<bool> asked = false;
    const QString first = picture("a.png", QSize(20, 20));
    const QString second = picture("b.png", QSize(30, 10));
    FileThumbnail thumbnail(
        32, nullptr, [&](const QString& path, QSize pixels) -> std::optional<QImage> {
            if (path == second)
                asked = true;
            // Holds back only the second file. The first passes straight through and gives the
            // thumbnail a picture to keep.
            while (path == second && !release)
                QThread::msleep(5);
            if (path == second)
                return std::nullopt; // this one cannot be drawn
            return QImage(path).scaled(pixels);
        });
    QSignalSpy arrived(&thumbnail, &FileThumbnail::thumbnailArrived);
    thumbnail.setPath(first);
    ASSERT_TRUE(arrived.wait(5000));
    ASSERT_TRUE(thumbnail.image());
    // Copies of a QImage share their cache key and a newly drawn image gets another, so an equal
    // key later means the very same picture is still there.
    const qint64 shown = thumbnail.image()->cacheKey();

    thumbnail.setPath(second);
    // Once the drawing function has been entered for the second file, the checks below fall in the
    // time when its result is still pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.load(); }, 5000));
    ASSERT_TRUE(thumbnail.image());
    EXPECT_EQ(thumbnail.image()->cacheKey(), shown);
    release = true;
    // The signal comes for a failed drawing too, so this wait ends although the function returned
    // nothing.
    ASSERT_TRUE(arrived.wait(5000));
    EXPECT_FALSE(thumbnail.image()); // failed: the icon of the new file
}

TEST_F(PreviewTest, PreviewKeepsTheDocumentForTheSameFile)
{
    QuickLookPreview preview;
    preview.resize(400, 500);
    preview.show();
    const QString document = pdf("lang.pdf", 3);
    preview.setPath(document);
    // Read first off the main thread; the icon meanwhile.
    EXPECT_EQ(preview.kind(), QuickLookPreview::Kind::other);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return preview.kind() == QuickLookPreview::Kind::pdf; }, 30000));
    // The pages varnolt-render drew; the document is never opened in this process.
    EXPECT_EQ(preview.pageCount(), 3);
    ASSERT_EQ(preview.pages().size(), 3u);
    EXPECT_EQ(preview.pages()[0].pixelColor(1, 1), QColor(Qt::white));
    EXPECT_NE(preview.pages()[0].pixelColor(preview.pages()[0].rect().center()), QColor(Qt::white));
    EXPECT_TRUE(preview.findChildren<QPdfDocument*>().isEmpty());
    QScrollBar* scroll = preview.pagesView()->verticalScrollBar();
    // The range stays 0 until the pages are laid out. Without this wait the comparison below could
    // hold at 0 and prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scroll->maximum() > 0; }, 5000));
    scroll->setValue(scroll->maximum());
    // Setting the same path again must leave the view alone; a reload would lose the scroll
    // position.
    preview.setPath(document);
    EXPECT_EQ(scroll->value(), scroll->maximum());

    testing::writeFile(folder / "anteckning.txt", "Hyra mars");

    const struct
    {
        QString path;
        QuickLookPreview::Kind kind;
    } cases[] = {
        {picture("bild.png", QSize(800, 600)), QuickLookPreview::Kind::image},
        {path("anteckning.txt"), QuickLookPreview::Kind::text},
        {path("saknas.bin"), QuickLookPreview::Kind::other},
    };

    // One preview goes through all the cases in turn, so each also checks the change from the kind
    // before it, starting from the PDF.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        preview.setPath(c.path);
        EXPECT_TRUE(QTest::qWaitFor([&] { return preview.kind() == c.kind; }, 30000));
    }
    EXPECT_TRUE(preview.pages().empty());

    // A cleared selection shows nothing and reads nothing: no warning of a file without a name.
    static QStringList warnings;
    // The list is static because qInstallMessageHandler takes a plain function pointer, which only
    // a lambda without captures converts to. Clearing it keeps a repeated run in the same process
    // from seeing old messages.
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { warnings << message; });
    preview.setPath(QString());
    // The handler applies to the whole process, so the previous one goes back before any check can
    // fail.
    qInstallMessageHandler(previous);
    EXPECT_EQ(preview.kind(), QuickLookPreview::Kind::none);
    EXPECT_EQ(warnings, QStringList{});
}

// A long document shows its first pages and says how many it has.
TEST_F(PreviewTest, ALongDocumentShowsItsFirstPages)
{
    QuickLookPreview preview;
    preview.resize(400, 500);
    preview.show();
    preview.setPath(pdf("lang.pdf", QuickLookPreview::maximumPages + 5));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return preview.kind() == QuickLookPreview::Kind::pdf; }, 30000));
    EXPECT_EQ(preview.pageCount(), QuickLookPreview::maximumPages + 5);
    EXPECT_EQ(preview.pages().size(), std::size_t{QuickLookPreview::maximumPages});
    // The text fixes maximumPages at 20, with 20 + 5 = 25 pages in the document. A change to that
    // constant needs a change here.
    const QString more = QStringLiteral("Här visas de första 20 av dokumentets 25 sidor.");
    bool said = false;
    for (const QLabel* label : preview.findChildren<QLabel*>())
        said = said || (label->isVisible() && label->text() == more);
    EXPECT_TRUE(said);
}

// A preview closed while its document is still being drawn stops the drawing: nothing is left
// at work when the twenty seconds it could take have not yet passed.
TEST_F(PreviewTest, AClosedPreviewStopsTheDrawingOfItsDocument)
{
    testing::writeFile(folder / "nästlad.pdf", testing::nestedFormsPdf());
    {
        // Both widgets are destroyed at the end of this block, right after they were given the
        // document.
        QuickLookPreview preview;
        FileThumbnail thumbnail(44);
        preview.setPath(path("nästlad.pdf"));
        thumbnail.setPath(path("nästlad.pdf"));
    }
    // Ten seconds is half of what the drawing could take, so work that merely ran to its end would
    // not pass.
    EXPECT_TRUE(BackgroundWork::waitForAll(10000));
}

TEST_F(PreviewTest, ADocumentThatTakesTooLongIsGivenUpWhileTheWindowGoesOn)
{
    // A page of a thousand million fills, given a second.
    std::optional<testing::RenderDeadline> deadline(std::in_place, 1000);
    // The deadline sits in an optional so that it can end midway, before the last picture is
    // drawn.
    testing::writeFile(folder / "nästlad.pdf", testing::nestedFormsPdf());
    const QString nested = path("nästlad.pdf");

    FileThumbnail thumbnail(44);
    QSignalSpy arrived(&thumbnail, &FileThumbnail::thumbnailArrived);
    thumbnail.setPath(nested);
    QuickLookPreview preview;
    preview.setPath(nested);
    EXPECT_EQ(preview.kind(), QuickLookPreview::Kind::other); // the main thread is not held
    ASSERT_TRUE(arrived.wait(30000));
    EXPECT_FALSE(thumbnail.image()); // its icon
    const QString late =
        QStringLiteral("Dokumentet tog för lång tid att läsa in och kan inte visas här.");
    const auto saysLate = [&] {
        for (const QLabel* label : preview.findChildren<QLabel*>())
            if (label->isVisible() == preview.isVisible() && label->text() == late)
                return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(saysLate, 30000));
    EXPECT_EQ(preview.kind(), QuickLookPreview::Kind::other);
    EXPECT_TRUE(preview.pages().empty());

    // The next document is drawn as ever.
    deadline.reset();
    // The same thumbnail is used again, which shows that a drawing given up does not block the
    // next one.
    thumbnail.setPath(picture("bild.png", QSize(40, 20)));
    ASSERT_TRUE(arrived.wait(30000));
    EXPECT_TRUE(thumbnail.image());
}

// The bytes of a small picture in this format whose header claims width × height.
std::string pictureClaiming(const char* format, int width, int height)
{
    // The real picture is only 16 by 16, so the file stays small whatever size its header claims.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    EXPECT_TRUE(image.save(&buffer, format));
    std::string out = bytes.toStdString();
    // Writes the low 16 bits of the value, high byte first, as both formats store numbers: 30000
    // is 0x7530 and becomes 0x75, 0x30.
    const auto put16 = [&](std::size_t at, int value) {
        out[at] = static_cast<char>((value >> 8) & 0xff);
        out[at + 1] = static_cast<char>(value & 0xff);
    };
    if (std::string_view(format) == "JPG") {
        // FF C0 starts a baseline JPEG's frame header. After the marker come two bytes of length
        // and one of precision, so the height is at offset 5 and the width, which follows it, at
        // 7.
        const std::size_t frame = out.find("\xFF\xC0");
        EXPECT_NE(frame, std::string::npos);
        put16(frame + 5, height);
        put16(frame + 7, width);
        return out;
    }
    // PNG: the IHDR chunk's width and height, then its checksum over type and data again.
    put16(16, width >> 16);
    // Each dimension has four bytes, written as two halves. put16 drops the upper bits, so the
    // whole value can be passed for the low half.
    put16(18, width);
    put16(20, height >> 16);
    put16(22, height);
    std::uint32_t crc = 0xFFFFFFFFu;
    // Bytes 12 to 28 are the four of the chunk type and the 13 of its data; the checksum follows
    // at 29. With a stale checksum the file would count as damaged, not as too large.
    for (std::size_t i = 12; i < 29; ++i) {
        // The cast keeps bytes from 0x80 up from being sign-extended into the upper bits of the
        // checksum.
        crc ^= static_cast<unsigned char>(out[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i)
        out[29 + static_cast<std::size_t>(i)] = static_cast<char>((crc >> (24 - 8 * i)) & 0xff);
    return out;
}

// A document that cannot be drawn says why in place of its pages, never a blank pane.
TEST_F(PreviewTest, ADocumentThatCannotBeDrawnSaysWhy)
{
    testing::writeFile(folder / "jättebild.png", pictureClaiming("PNG", 30000, 30000));
    testing::writeFile(folder / "trasig.pdf", "%PDF-1.4\nDet här är ingen PDF.\n");
    // The signature is a PNG's but no chunk follows, so the file looks like a picture and cannot
    // be decoded.
    testing::writeFile(folder / "trasig.png", "\x89PNG\r\n\x1a\n och sedan inget mer");
    testing::writeFile(folder / "foto.pdf",
                       testing::pdfDrawingJpeg(pictureClaiming("JPG", 30000, 30000), 16, 16));

    QuickLookPreview preview;
    preview.resize(400, 500);
    preview.show();

    const struct
    {
        const char* file;
        QString note;
        // Null where no screenshot is taken.
        const char* screenshot;
    } cases[] = {
        {"jättebild.png",
         QStringLiteral("Bilden är för stor för att visas här (30\u00A0000\u00A0×\u00A030\u00A0000 "
                        "bildpunkter)."),
         "preview-picture-too-large"},
        {"trasig.pdf",
         QStringLiteral("PDF-filen kunde inte läsas och kan inte visas här."),
         "preview-unreadable-pdf"},
        {"trasig.png", QStringLiteral("Bilden kunde inte läsas och kan inte visas här."), nullptr},
        {"foto.pdf",
         QStringLiteral("Dokumentet har en bild som är för stor för att visas här "
                        "(30\u00A0000\u00A0×\u00A030\u00A0000 bildpunkter)."),
         "preview-pdf-picture-too-large"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        preview.setPath(path(c.file));
        // The four notes differ, so one left over from the case before cannot satisfy this wait.
        const auto says = [&] {
            for (const QLabel* label : preview.findChildren<QLabel*>())
                if (label->isVisible() && label->text() == c.note)
                    return true;
            return false;
        };
        ASSERT_TRUE(QTest::qWaitFor(says, 30000));
        EXPECT_EQ(preview.kind(), QuickLookPreview::Kind::other);
        EXPECT_EQ(testing::cutTexts(&preview), QStringList{});
        if (c.screenshot)
            testing::screenshot(&preview, c.screenshot);
    }
}

} // namespace
} // namespace varnolt

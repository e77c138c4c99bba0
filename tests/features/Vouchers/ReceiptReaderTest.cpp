#include "features/Vouchers/ReceiptReader.h"

#include <atomic>
#include <cstring>

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include "support/HostileDocuments.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::TempDir;

// Answers every picture with the same fragments and counts the pictures it was shown.
class FakeOcr : public OcrEngine
{
public:
    explicit FakeOcr(std::vector<OcrFragment> fragments = {})
        : m_fragments(std::move(fragments))
    {}

    std::vector<OcrFragment> recognize(const QImage& image) const override
    {
        ++calls;
        lastSize = image.size();
        return m_fragments;
    }

    mutable std::atomic<int> calls = 0;
    mutable QSize lastSize;

private:
    std::vector<OcrFragment> m_fragments;
};

// A one-page A4 PDF whose text layer holds `lines`.
void writeTextPdf(const std::filesystem::path& file, const std::vector<QString>& lines)
{
    QPdfWriter writer(QString::fromStdString(file.string()));
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(12);
    painter.setFont(font);
    int y = 800;
    for (const QString& line : lines) {
        painter.drawText(600, y, line);
        y += 400;
    }
}

// A receipt as a phone would photograph it: black text on white, large enough to read.
QImage receiptPicture()
{
    QImage image(900, 900, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    painter.setFont(font);
    const char* lines[] = {"KAFÉ NORD",
                           "Storgatan 1, Umeå",
                           "2025-03-14",
                           "Kaffe 125,00",
                           "Totalt 125,00",
                           "Moms 25% 25,00"};
    int y = 100;
    for (const char* line : lines) {
        painter.drawText(80, y, QString::fromUtf8(line));
        y += 110;
    }
    return image;
}

TEST(ReceiptReaderTest, FragmentsGroupIntoLinesTopToBottomAndLeftToRight)
{
    struct Case
    {
        const char* name;
        std::vector<OcrFragment> fragments;
        const char* expected;
    } cases[] = {
        {"equal height keeps the order of x",
         {{"125,00", 0.5, 0.7, 0.02}, {"Totalt", 0.5, 0.1, 0.02}, {"KAFÉ", 0.9, 0.2, 0.02}},
         "KAFÉ\nTotalt  125,00"},
        // 0.5 and 0.25 are exact in binary, so the difference is exactly half the height.
        {"a gap of exactly half a height opens a line",
         {{"a", 0.5, 0.0, 0.5}, {"b", 0.25, 0.1, 0.5}},
         "a\nb"},
        {"just under half a height joins",
         {{"a", 0.5, 0.0, 0.5}, {"b", 0.2500001, 0.1, 0.5}},
         "a  b"},
        // Each step is under half a height from the one before, but the third is not from the
        // first fragment of the line.
        {"lines do not chain downwards",
         {{"a", 0.50, 0.0, 0.1}, {"b", 0.46, 0.1, 0.1}, {"c", 0.42, 0.2, 0.1}},
         "a  b\nc"},
        {"a tall first fragment takes a short one within half its height",
         {{"TOTAL", 0.50, 0.0, 0.2}, {"x", 0.42, 0.5, 0.02}},
         "TOTAL  x"},
        {"a tall fragment joins a line of short ones within half its own height",
         {{"x", 0.50, 0.5, 0.02}, {"TOTAL", 0.42, 0.0, 0.2}},
         "TOTAL  x"},
        {"nothing recognised", {}, ""},
    };

    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReceiptReader::groupFragments(c.fragments), c.expected);
    }
}

TEST(ReceiptReaderTest, LettersAreCountedPerCharacterNotPerByteOrDigit)
{
    EXPECT_EQ(ReceiptReader::letterCount("Kafé 125,00 kr\n"), 6u);
    // "e" with a combining acute is one character; "ÅÄÖ" three letters of two bytes each.
    EXPECT_EQ(ReceiptReader::letterCount("e\xCC\x81 \xC3\x85\xC3\x84\xC3\x96"), 4u);
}

TEST(ReceiptReaderTest, APdfTextLayerIsUsedOnlyWithMoreThanTwentyLetters)
{
    TempDir folder;
    const FakeOcr ocr({{"Kafé Nord", 0.9, 0.1, 0.05}, {"Totalt 125,00", 0.5, 0.1, 0.05}});

    // Exactly 20 letters: the page is rendered and recognised instead, at 200 dpi.
    const auto twenty = folder / "twenty.pdf";
    writeTextPdf(twenty, {QStringLiteral("ABCDEFGHIJ"), QStringLiteral("KLMNOPQRST 12,50")});
    EXPECT_EQ(ReceiptReader::text(twenty, ocr), "Kafé Nord\nTotalt 125,00");
    EXPECT_EQ(ocr.calls, 1);
    EXPECT_NEAR(ocr.lastSize.width(), 595 * 200 / 72, 2);

    // 21 letters, in a name with the extension in capitals: the layer as it stands.
    const auto twentyOne = folder / "KVITTO.PDF";
    writeTextPdf(twentyOne, {QStringLiteral("ABCDEFGHIJ"), QStringLiteral("KLMNOPQRSTU 12,50")});
    const std::string layer = ReceiptReader::text(twentyOne, ocr);
    EXPECT_EQ(ocr.calls, 1);
    EXPECT_NE(layer.find("ABCDEFGHIJ"), std::string::npos) << layer;
    EXPECT_NE(layer.find("12,50"), std::string::npos) << layer;
    EXPECT_NE(layer.find('\n'), std::string::npos) << layer;
}

TEST(ReceiptReaderTest, PicturesAreRecognisedAndTheSuggestionComesFromTheText)
{
    TempDir folder;
    const auto photo = folder / "kvitto.jpg";
    ASSERT_TRUE(receiptPicture().save(QString::fromStdString(photo.string()), "JPG"));
    const FakeOcr ocr({{"Totalt", 0.3, 0.1, 0.05},
                       {"125,00", 0.3, 0.6, 0.05},
                       {"KAFÉ NORD", 0.9, 0.1, 0.05},
                       {"2025-03-14", 0.7, 0.1, 0.05}});
    const auto found = ReceiptReader::suggestion(photo, ocr, day("2025-03-15"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->merchant, "KAFÉ NORD");
    EXPECT_EQ(found->date, day("2025-03-14"));
    EXPECT_EQ(found->total, Money::kronor(125));
}

TEST(ReceiptReaderTest, UnreadableFilesAndEmptyTextsGiveNone)
{
    TempDir folder;
    const FakeOcr reads({{"Totalt 125,00", 0.5, 0.1, 0.05}});
    const FakeOcr empty;

    testing::writeFile(folder / "trasig.pdf", "%PDF-1.4 trasig");
    testing::writeFile(folder / "anteckning.txt", "Totalt 125,00");
    EXPECT_FALSE(ReceiptReader::suggestion(folder / "trasig.pdf", reads, day("2025-03-15")));
    EXPECT_FALSE(ReceiptReader::suggestion(folder / "anteckning.txt", reads, day("2025-03-15")));
    EXPECT_FALSE(ReceiptReader::suggestion(folder / "saknas.png", reads, day("2025-03-15")));
    EXPECT_EQ(reads.calls, 0);

    // A picture whose header claims 100 000 × 100 000 pixels is never decoded.
    std::string bmp(54, '\0');
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        std::memcpy(bmp.data() + at, &value, 4);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, 100000);
    put32(22, 100000);
    bmp[26] = 1;
    bmp[28] = 24;
    testing::writeFile(folder / "enorm.bmp", bmp);
    EXPECT_FALSE(ReceiptReader::suggestion(folder / "enorm.bmp", reads, day("2025-03-15")));
    EXPECT_EQ(reads.calls, 0);

    // A page of a thousand million fills is given up at its deadline (a second here).
    {
        const testing::RenderDeadline deadline(1000);
        testing::writeFile(folder / "nästlad.pdf", testing::nestedFormsPdf());
        EXPECT_FALSE(ReceiptReader::suggestion(folder / "nästlad.pdf", reads, day("2025-03-15")));
        EXPECT_EQ(reads.calls, 0);
    }

    // A picture without text, and a text in which nothing is found.
    const auto blank = folder / "blank.png";
    QImage white(200, 200, QImage::Format_RGB32);
    white.fill(Qt::white);
    ASSERT_TRUE(white.save(QString::fromStdString(blank.string())));
    EXPECT_FALSE(ReceiptReader::suggestion(blank, empty, day("2025-03-15")));
    const FakeOcr noise({{"...", 0.5, 0.1, 0.05}});
    EXPECT_FALSE(ReceiptReader::suggestion(blank, noise, day("2025-03-15")));
}

TEST(ReceiptReaderTest, HugePagesAreRenderedWithinTheirPixelBudget)
{
    TempDir folder;
    const auto poster = folder / "affisch.pdf";
    {
        QPdfWriter writer(QString::fromStdString(poster.string()));
        // 2 × 2 metres: 200 dpi would be about 248 million pixels.
        writer.setPageSize(QPageSize(QSizeF(2000, 2000), QPageSize::Millimeter));
        QPainter painter(&writer);
        painter.drawLine(0, 0, 100, 100);
    }
    const FakeOcr ocr({{"Totalt 125,00", 0.5, 0.1, 0.05}});
    EXPECT_EQ(ReceiptReader::text(poster, ocr), "Totalt 125,00");
    EXPECT_EQ(ocr.calls, 1);
    const double pixels = double(ocr.lastSize.width()) * ocr.lastSize.height();
    EXPECT_LE(pixels, ReceiptReader::maxRenderedPixels);
    EXPECT_GT(pixels, 0.9 * ReceiptReader::maxRenderedPixels);
}

// Real text recognition; its own CTest label ("ocr"), as it takes seconds.
TEST(TesseractOcrTest, FindsTheTotalOfAPictureAndOfAnImageOnlyPdf)
{
    TempDir folder;
    const TesseractOcr ocr;

    const auto png = folder / "kvitto.png";
    ASSERT_TRUE(receiptPicture().save(QString::fromStdString(png.string())));
    const auto fromPicture = ReceiptReader::suggestion(png, ocr, day("2025-03-15"));
    ASSERT_TRUE(fromPicture) << ReceiptReader::text(png, ocr);
    EXPECT_EQ(fromPicture->total, Money::kronor(125)) << ReceiptReader::text(png, ocr);

    const auto pdf = folder / "skannad.pdf";
    {
        // A page the size of a receipt, so recognition stays quick.
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        writer.setPageSize(QPageSize(QSizeF(90, 90), QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(300);
        QPainter painter(&writer);
        painter.drawImage(QRect(0, 0, 1000, 1000), receiptPicture());
    }
    EXPECT_LE(ReceiptReader::letterCount(ReceiptReader::text(pdf, FakeOcr{})), 20u);
    const auto fromPdf = ReceiptReader::suggestion(pdf, ocr, day("2025-03-15"));
    ASSERT_TRUE(fromPdf) << ReceiptReader::text(pdf, ocr);
    EXPECT_EQ(fromPdf->total, Money::kronor(125)) << ReceiptReader::text(pdf, ocr);
}

} // namespace
} // namespace varnolt

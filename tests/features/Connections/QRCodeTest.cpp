/*
 * Draws links as QR codes and checks the picture twice: by its pixels, and by handing it to the
 * external zbarimg program and comparing the text that comes back. Links that fit must give a
 * square image with a white border of the agreed width, while empty or oversized text must give a
 * null image. The helper that reads back returns a bracketed phrase when saving or reading fails,
 * so a failure shows up as a mismatch with the link.
 */
#include "features/Connections/QRCode.h"

#include <string>

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include "support/TestSupport.h"

namespace varnolt {
namespace {

// What a reader makes of the picture: zbarimg's text, without its line end.
std::string readBack(const QImage& image)
{
    testing::TempDir temp;
    const QString file = QString::fromStdString((temp / "code.png").string());
    if (!image.save(file))
        return "(not saved)";
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    // waitForFinished also returns false when the program could not be started, so that case ends
    // here too.
    if (!zbar.waitForFinished(30000) || zbar.exitCode() != 0)
        return "(not read)";
    std::string text = zbar.readAllStandardOutput().toStdString();
    // One line end is removed and no more, so further stray output would still fail the
    // comparison.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

TEST(QRCodeTest, ReadsBackAsTheLinkWithAQuietZoneAndTenPixelModules)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        << "zbarimg (zbar-tools) is needed; scripts/deps.sh installs it";
    const std::string links[] = {
        "https://relay.varnolt.se/c/9f2c4e1a?t=Zk3-_xq",
        "https://relay.example/capture/" + std::string(300, 'a'),
        "https://relay.example/c/%C3%A5%C3%A4%C3%B6#x",
    };
    for (const auto& link : links) {
        SCOPED_TRACE(link);
        const QImage image = QRCode::image(link);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), image.height());
        EXPECT_EQ(image.width() % QRCode::moduleSize, 0);
        // Takes the border off both sides. A symbol 25 modules wide passes the next check, since
        // 25 - 17 = 8 divides by 4.
        const int modules = image.width() / QRCode::moduleSize - 2 * QRCode::quietZone;
        EXPECT_EQ((modules - 17) % 4, 0) << "a QR code is 21, 25, 29... modules wide";
        // The quiet zone is white all round; the finder pattern's corner is black.
        const int margin = QRCode::quietZone * QRCode::moduleSize;
        // Walks the four pixel lines that touch the symbol from outside: margin - 1 is the last
        // white one before it, and width - margin the first white one after it.
        for (int i = 0; i < image.width(); ++i) {
            EXPECT_EQ(qGray(image.pixel(i, margin - 1)), 255);
            EXPECT_EQ(qGray(image.pixel(margin - 1, i)), 255);
            EXPECT_EQ(qGray(image.pixel(i, image.height() - margin)), 255);
            EXPECT_EQ(qGray(image.pixel(image.width() - margin, i)), 255);
        }
        EXPECT_EQ(qGray(image.pixel(margin, margin)), 0);
        EXPECT_EQ(readBack(image), link);
        // What the sheet shows: 220 by 220 without smoothing, still readable.
        EXPECT_EQ(readBack(image.scaled(220, 220, Qt::IgnoreAspectRatio, Qt::FastTransformation)),
                  link);
    }
}

TEST(QRCodeTest, NothingForTextItCannotCarry)
{
    EXPECT_TRUE(QRCode::image("").isNull());
    EXPECT_TRUE(QRCode::image(std::string(3000, 'x')).isNull()) << "beyond version 40 at level M";
}

} // namespace
} // namespace varnolt

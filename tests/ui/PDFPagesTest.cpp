#include "ui/PDFPages.h"

#include <memory>

#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "support/qt/PdfReading.h"

namespace varnolt {
namespace {

TEST(PDFPagesTest, NoPagesIsAValidEmptyDocument)
{
    const QByteArray pdf = PDFPages::render({});
    ASSERT_FALSE(pdf.isEmpty());
    const auto document = testing::loadPdf(pdf);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pages(), 0);
}

TEST(PDFPagesTest, PagesComeInOrderOnA4)
{
    std::vector<PDFPages::PagePainter> pages;
    for (const char* text : {"Första sidan", "Andra sidan", "Tredje sidan"})
        pages.push_back([text](QPainter& painter, const QRectF& page) {
            painter.drawText(page.adjusted(50, 50, -50, -50), QString::fromUtf8(text));
        });
    const auto document = testing::loadPdf(PDFPages::render(pages));
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pages(), 3);
    const char* expected[] = {"Första sidan", "Andra sidan", "Tredje sidan"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(testing::pdfPageText(*document, i).find(expected[i]), std::string::npos);
        std::unique_ptr<poppler::page> page(document->create_page(i));
        const auto box = page->page_rect(poppler::media_box);
        EXPECT_EQ(box.x(), 0);
        EXPECT_EQ(box.y(), 0);
        EXPECT_NEAR(box.width(), 595, 0.5);
        EXPECT_NEAR(box.height(), 842, 0.5);
    }
}

// A desktop in dark colours must not darken a printed page, and a small page view sits centred.
TEST(PDFPagesTest, WidgetPagesAreLightAndCentred)
{
    const QPalette desktop = QApplication::palette();
    QPalette dark(QColor(30, 30, 30));
    dark.setColor(QPalette::Window, QColor(20, 20, 20));
    dark.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(dark);

    QWidget view;
    view.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&view);
    layout->addWidget(new QLabel(QStringLiteral("Mitt på sidan")));
    view.setFixedSize(200, 100);
    const auto document =
        testing::loadPdf(PDFPages::render({[&](QPainter& painter, const QRectF& page) {
            PDFPages::paintWidget(painter, page, view);
        }}));
    QApplication::setPalette(desktop);
    ASSERT_TRUE(document);
    std::unique_ptr<poppler::page> page(document->create_page(0));

    const auto boxes = page->text_list();
    ASSERT_FALSE(boxes.empty());
    const auto first = boxes.front().bbox();
    EXPECT_GT(first.x(), 595.0 / 2 - 100);
    EXPECT_LT(first.y(), 842.0 / 2 + 50);
    EXPECT_GT(first.y(), 842.0 / 2 - 50);

    poppler::page_renderer renderer;
    const poppler::image image = renderer.render_page(page.get(), 72, 72);
    ASSERT_TRUE(image.is_valid());
    // A point inside the view's background, left of the text.
    const int x = 595 / 2 - 95;
    const int y = 842 / 2 + 40;
    const auto* row =
        reinterpret_cast<const unsigned char*>(image.const_data()) + y * image.bytes_per_row();
    const unsigned char* pixel = row + x * 4; // BGRA
    EXPECT_GT(pixel[0], 200);
    EXPECT_GT(pixel[1], 200);
    EXPECT_GT(pixel[2], 200);
}

} // namespace
} // namespace varnolt

#include "features/Vouchers/ReceiptReader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unicode/uchar.h>

#include <QImage>
#include <QImageReader>
#include <QString>

#include "core/foundation/Text.h"
#include <omp.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

namespace varnolt {

namespace {

void quietPoppler()
{
    static std::once_flag once;
    // An unreadable PDF gives no suggestion; poppler need not print about it.
    std::call_once(
        once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

bool hasExtensionPdf(const std::filesystem::path& file)
{
    return text::lowercased(file.extension().string()) == ".pdf";
}

QImage qimageOf(const poppler::image& rendered)
{
    if (!rendered.is_valid())
        return {};
    QImage::Format format = QImage::Format_Invalid;
    switch (rendered.format()) {
    case poppler::image::format_argb32:
        format = QImage::Format_ARGB32;
        break;
    case poppler::image::format_rgb24:
        format = QImage::Format_RGB888;
        break;
    case poppler::image::format_gray8:
        format = QImage::Format_Grayscale8;
        break;
    default:
        return {};
    }
    const QImage view(reinterpret_cast<const uchar*>(rendered.const_data()),
                      rendered.width(),
                      rendered.height(),
                      rendered.bytes_per_row(),
                      format);
    // The view borrows poppler's buffer: keep a copy of our own.
    return view.copy();
}

// Absent when poppler cannot open the file; else the text layer when it has letters enough, or
// the recognised first page.
std::optional<std::string> pdfText(const std::filesystem::path& file, const OcrEngine& ocr)
{
    quietPoppler();
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    if (!document || document->is_locked())
        return std::nullopt;

    std::string layer;
    const int pages = document->pages();
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            layer += '\n';
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page)
            continue;
        const poppler::byte_array utf8 = page->text().to_utf8();
        layer.append(utf8.begin(), utf8.end());
    }
    if (ReceiptReader::letterCount(layer) > ReceiptReader::textLayerLetters)
        return layer;

    if (pages < 1)
        return std::string();
    std::unique_ptr<poppler::page> page(document->create_page(0));
    if (!page)
        return std::string();
    const poppler::rectf box = page->page_rect(poppler::media_box);
    const double width = box.width() * ReceiptReader::renderDpi / 72.0;
    const double height = box.height() * ReceiptReader::renderDpi / 72.0;
    if (!(width >= 1 && height >= 1))
        return std::string();
    // A page of any size renders within a fixed number of pixels.
    double dpi = ReceiptReader::renderDpi;
    if (width * height > ReceiptReader::maxRenderedPixels)
        dpi *= std::sqrt(ReceiptReader::maxRenderedPixels / (width * height));
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xffffffff);
    const QImage image = qimageOf(renderer.render_page(page.get(), dpi, dpi));
    if (image.isNull())
        return std::string();
    return ReceiptReader::groupFragments(ocr.recognize(image));
}

} // namespace

std::vector<OcrFragment> TesseractOcr::recognize(const QImage& image) const
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull())
        throw std::runtime_error("Bilden kunde inte göras om för textigenkänning.");

    // Readings run on a pool of workers already. Tesseract's own OpenMP regions, which name their
    // thread counts themselves, turned seconds into minutes on a busy machine; with no active
    // parallel level each region stays on the calling thread.
    omp_set_max_active_levels(0);
    tesseract::TessBaseAPI api;
    // Dictionaries would "correct" amounts and names into words; they are set at Init.
    const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg", "debug_file"};
    const std::vector<std::string> values{"0", "0", "/dev/null"};
    if (api.Init(nullptr, "swe+eng", tesseract::OEM_DEFAULT, nullptr, 0, &names, &values, false)
        != 0)
        throw std::runtime_error("Textigenkänningen kunde inte starta (swe+eng saknas).");
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(
        gray.constBits(), gray.width(), gray.height(), 1, static_cast<int>(gray.bytesPerLine()));
    const int dpi = static_cast<int>(std::lround(gray.dotsPerMeterX() * 0.0254));
    api.SetSourceResolution(dpi >= 70 && dpi <= 2400 ? dpi
                                                     : static_cast<int>(ReceiptReader::renderDpi));
    if (api.Recognize(nullptr) != 0)
        throw std::runtime_error("Textigenkänningen misslyckades.");

    const double imageWidth = gray.width();
    const double imageHeight = gray.height();
    std::vector<OcrFragment> fragments;

    struct Box
    {
        int left = 0, top = 0, right = 0, bottom = 0;
    };

    std::string runText;
    Box run;
    bool open = false;
    int lineHeight = 0;
    const auto close = [&] {
        if (open && !runText.empty()) {
            fragments.push_back(OcrFragment{runText,
                                            1.0 - (run.top + run.bottom) / 2.0 / imageHeight,
                                            run.left / imageWidth,
                                            (run.bottom - run.top) / imageHeight});
        }
        runText.clear();
        open = false;
    };

    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return {};
    do {
        if (it->Empty(tesseract::RIL_WORD))
            continue;
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            close();
            Box line;
            if (it->BoundingBox(
                    tesseract::RIL_TEXTLINE, &line.left, &line.top, &line.right, &line.bottom))
                lineHeight = line.bottom - line.top;
        }
        Box word;
        if (!it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom))
            continue;
        const std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_WORD));
        if (!utf8 || !*utf8.get())
            continue;
        // A gap wider than the line is high parts columns; "1 234,50" stays one run.
        if (open && word.left - run.right > lineHeight)
            close();
        if (!open) {
            run = word;
            runText = utf8.get();
            open = true;
        } else {
            run.left = std::min(run.left, word.left);
            run.top = std::min(run.top, word.top);
            run.right = std::max(run.right, word.right);
            run.bottom = std::max(run.bottom, word.bottom);
            runText += ' ';
            runText += utf8.get();
        }
    } while (it->Next(tesseract::RIL_WORD));
    close();
    return fragments;
}

namespace ReceiptReader {

std::size_t letterCount(std::string_view textValue)
{
    std::size_t letters = 0;
    for (const std::string_view cluster : text::graphemes(textValue)) {
        if (u_isalpha(static_cast<UChar32>(text::firstCodePoint(cluster))))
            ++letters;
    }
    return letters;
}

std::string groupFragments(std::vector<OcrFragment> fragments)
{
    std::stable_sort(fragments.begin(), fragments.end(), [](const auto& a, const auto& b) {
        return a.midY > b.midY;
    });
    std::vector<std::vector<OcrFragment>> lines;
    for (OcrFragment& fragment : fragments) {
        if (!lines.empty()) {
            // The line's first fragment decides, so lines do not chain down the page.
            const OcrFragment& first = lines.back().front();
            if (std::abs(fragment.midY - first.midY)
                < 0.5 * std::max(fragment.height, first.height)) {
                lines.back().push_back(std::move(fragment));
                continue;
            }
        }
        lines.push_back({std::move(fragment)});
    }
    std::string result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto& line = lines[i];
        std::stable_sort(
            line.begin(), line.end(), [](const auto& a, const auto& b) { return a.minX < b.minX; });
        if (i > 0)
            result += '\n';
        for (std::size_t j = 0; j < line.size(); ++j) {
            if (j > 0)
                result += "  ";
            result += line[j].text;
        }
    }
    return result;
}

std::string text(const std::filesystem::path& file, const OcrEngine& ocr)
{
    if (hasExtensionPdf(file)) {
        if (auto found = pdfText(file, ocr))
            return *found;
    }
    // Not a PDF, or one poppler cannot open: a picture as the file stores it. A picture larger
    // than Qt's allocation limit is not decoded.
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return groupFragments(ocr.recognize(image));
}

std::optional<ReceiptSuggestion>
suggestion(const std::filesystem::path& file, const OcrEngine& ocr, Day today)
{
    std::string found;
    try {
        found = text(file, ocr);
    } catch (...) {
        return std::nullopt; // an unreadable file only means no suggestion; the user types it
    }
    if (found.empty())
        return std::nullopt;
    ReceiptSuggestion suggested = ReceiptParser::suggest(found, today);
    if (suggested.isEmpty())
        return std::nullopt;
    return suggested;
}

} // namespace ReceiptReader

} // namespace varnolt

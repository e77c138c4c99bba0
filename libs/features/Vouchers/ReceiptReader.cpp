#include "features/Vouchers/ReceiptReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unicode/uchar.h>

#include <QImage>

#include "core/foundation/Text.h"
#include "platform/DocumentRenderer.h"
#include <omp.h>

namespace varnolt {

namespace {

bool hasExtensionPdf(const std::filesystem::path& file)
{
    return text::lowercased(file.extension().string()) == ".pdf";
}

// Documents are read by varnolt-render within its deadline and memory bound: an outside file may
// take any time or memory to draw, and only a child process can be given up at once.
DocumentRenderer::Reply rendered(const std::vector<std::string>& arguments)
{
    DocumentRenderer::Reply reply = DocumentRenderer::run(arguments);
    if (reply.end == DocumentRenderer::Reply::End::late)
        throw std::runtime_error("Dokumentet tog för lång tid att läsa in.");
    return reply;
}

// The first page of a PDF, or a picture as its file stores it, in grey; null when there is none.
QImage greyPage(const std::filesystem::path& file)
{
    const DocumentRenderer::Reply reply =
        rendered({"page",
                  file.string(),
                  std::to_string(static_cast<long>(ReceiptReader::renderDpi)),
                  std::to_string(static_cast<long>(ReceiptReader::maxRenderedPixels))});
    const std::string* pixels = reply.part("grey");
    const std::string* width = reply.part("width");
    const std::string* height = reply.part("height");
    const std::string* dpi = reply.part("dpi");
    if (pixels == nullptr || width == nullptr || height == nullptr || dpi == nullptr)
        return {};
    const int columns = std::atoi(width->c_str());
    const int rows = std::atoi(height->c_str());
    if (columns < 1 || rows < 1
        || pixels->size() != static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows))
        return {};
    // The view borrows the answer's bytes: keep a copy of our own.
    QImage image = QImage(reinterpret_cast<const uchar*>(pixels->data()),
                          columns,
                          rows,
                          columns,
                          QImage::Format_Grayscale8)
                       .copy();
    // A picture's own resolution, as its file tells it; a drawn page keeps the default.
    if (const int perInch = std::atoi(dpi->c_str()); perInch > 0) {
        const int perMetre = static_cast<int>(std::lround(perInch / 0.0254));
        image.setDotsPerMeterX(perMetre);
        image.setDotsPerMeterY(perMetre);
    }
    return image;
}

// Absent when poppler cannot open the file; else the text layer when it has letters enough, or
// the recognised first page.
std::optional<std::string> pdfText(const std::filesystem::path& file, const OcrEngine& ocr)
{
    const DocumentRenderer::Reply reply = rendered({"text", file.string()});
    const std::string* layer = reply.part("text");
    if (layer == nullptr)
        return std::nullopt;
    if (ReceiptReader::letterCount(*layer) > ReceiptReader::textLayerLetters)
        return *layer;
    // A page of any size is drawn within a fixed number of pixels.
    const QImage image = greyPage(file);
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
    // Not a PDF, or one poppler cannot open: a picture as the file stores it (not turned), made
    // smaller past the pixel budget; a picture past the bounds of any outside picture is not
    // decoded.
    const QImage image = greyPage(file);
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

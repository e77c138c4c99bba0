#include "support/qt/PdfReading.h"

#include <poppler/cpp/poppler-page.h>

#include "support/TestSupport.h"

namespace varnolt::testing {

std::unique_ptr<poppler::document> loadPdf(const QByteArray& pdf)
{
    // The document takes the bytes over: it reads them while it lives.
    poppler::byte_array bytes(pdf.begin(), pdf.end());
    return std::unique_ptr<poppler::document>(poppler::document::load_from_data(&bytes));
}

std::string pdfPageText(const poppler::document& document, int index)
{
    if (index < 0 || index >= document.pages())
        return {};
    std::unique_ptr<poppler::page> page(document.create_page(index));
    const auto utf8 = page->text().to_utf8();
    return std::string(utf8.begin(), utf8.end());
}

PdfText readPdf(const QByteArray& pdf)
{
    const auto document = loadPdf(pdf);
    if (!document)
        return {};
    PdfText result{document->pages(), {}};
    for (int i = 0; i < result.pages; ++i)
        result.text += pdfPageText(*document, i);
    return result;
}

PdfText readPdfFile(const std::filesystem::path& file)
{
    return readPdf(QByteArray::fromStdString(readFile(file)));
}

} // namespace varnolt::testing

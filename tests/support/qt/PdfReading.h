#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <poppler/cpp/poppler-document.h>

#include <QByteArray>

namespace varnolt::testing {

// PDFs read back with poppler, as a reader's program sees them.

// Null where the bytes are no PDF.
std::unique_ptr<poppler::document> loadPdf(const QByteArray& pdf);

// One page's text, its lines as poppler reads them; empty past the last page.
std::string pdfPageText(const poppler::document& document, int index);

// Every page's text, in order, and the page count (none where the bytes are no PDF).
struct PdfText
{
    int pages = 0;
    std::string text;
};

PdfText readPdf(const QByteArray& pdf);
PdfText readPdfFile(const std::filesystem::path& file);

} // namespace varnolt::testing

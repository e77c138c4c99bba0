#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <poppler/cpp/poppler-document.h>

#include <QByteArray>

namespace varnolt::testing {

// PDFs read back with poppler, as a reader's program sees them.

// Null where the bytes are no PDF.
std::unique_ptr<poppler::document> loadPdf(const QByteArray& pdf);

// One page's text, its lines as poppler reads them; empty past the last page.
std::string pdfPageText(const poppler::document& document, int index);

// Words that stand together on a line, and where the first begins, in points from the page's left.
struct PdfRun
{
    std::string text;
    double left = 0;
};

// One page's lines from top to bottom, each as its runs from left to right: a word farther than
// `gap` points from the one before it starts a new run (the next column of a row), a nearer one
// joins its run after a blank. Empty past the last page.
std::vector<std::vector<PdfRun>>
pdfPageRuns(const poppler::document& document, int index, double gap);

// Every page's text, in order, and the page count (none where the bytes are no PDF).
struct PdfText
{
    int pages = 0;
    std::string text;
};

PdfText readPdf(const QByteArray& pdf);
PdfText readPdfFile(const std::filesystem::path& file);

} // namespace varnolt::testing

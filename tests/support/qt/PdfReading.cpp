/*
 * Reads PDFs back through poppler so that tests can check their text and where it stands. Bytes
 * become a document, and a page gives either its plain text or its words with their boxes, which
 * are sorted into lines by height and then joined from left to right into runs. Indexes outside
 * the document and bytes that do not load give empty results, not errors.
 */
#include "support/qt/PdfReading.h"

#include <algorithm>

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

std::vector<std::vector<PdfRun>>
pdfPageRuns(const poppler::document& document, int index, double gap)
{
    if (index < 0 || index >= document.pages())
        return {};
    std::unique_ptr<poppler::page> page(document.create_page(index));

    struct Word
    {
        std::string text;
        poppler::rectf box;
    };

    std::vector<Word> words;
    for (const poppler::text_box& box : page->text_list()) {
        const auto utf8 = box.text().to_utf8();
        words.push_back({std::string(utf8.begin(), utf8.end()), box.bbox()});
    }
    // Words share a line where their middles stand within half a word's height of each other:
    // a bold word and a plain one of the same size sit a little differently.
    std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
        // Sorting by middles puts the words of one line next to each other, so the loop below
        // needs to look only at the latest line.
        return a.box.y() + a.box.height() / 2 < b.box.y() + b.box.height() / 2;
    });
    std::vector<std::vector<Word>> lines;
    for (Word& word : words) {
        const double middle = word.box.y() + word.box.height() / 2;
        // Measured against the line's first word, not its latest, so small shifts cannot add up
        // and pull in the next line. With a first middle of 100 and words 12 high, 105 joins and
        // 107 starts a new line.
        if (lines.empty()
            || middle - (lines.back().front().box.y() + lines.back().front().box.height() / 2)
                   > word.box.height() / 2)
            lines.emplace_back();
        lines.back().push_back(std::move(word));
    }
    std::vector<std::vector<PdfRun>> result;
    for (std::vector<Word>& line : lines) {
        std::sort(line.begin(), line.end(), [](const Word& a, const Word& b) {
            return a.box.x() < b.box.x();
        });
        std::vector<PdfRun> runs;
        double end = 0;
        for (const Word& word : line) {
            // `end` is the right edge of the word before. With a gap of 10 and an end of 80, a
            // word at 84 joins the run and one at 120 starts the next.
            if (runs.empty() || word.box.x() - end > gap)
                runs.push_back({word.text, word.box.x()});
            else
                runs.back().text += " " + word.text;
            end = word.box.x() + word.box.width();
        }
        result.push_back(std::move(runs));
    }
    return result;
}

PdfText readPdf(const QByteArray& pdf)
{
    const auto document = loadPdf(pdf);
    if (!document)
        return {};
    PdfText result{document->pages(), {}};
    // The pages' texts are joined with nothing put between them.
    for (int i = 0; i < result.pages; ++i)
        result.text += pdfPageText(*document, i);
    return result;
}

PdfText readPdfFile(const std::filesystem::path& file)
{
    return readPdf(QByteArray::fromStdString(readFile(file)));
}

} // namespace varnolt::testing

// varnolt-render: reads one outside document for varnolt-mcp or the app, which start it as a child
// process and kill it when its deadline has passed. What it finds goes to standard output as
// named parts (DocumentRenderer::appendPart); a document it cannot read gives no parts, or a
// part that says why.
//
//   varnolt-render pdf <file> <characters> <bytes> <side>   text, jpeg or refused; unopened
//   varnolt-render picture <file> <side>                    jpeg; refused "<fault> <w> <h>"
//   varnolt-render thumbnail <file> <width> <height>        png; refused
//   varnolt-render text <file>                              text (a PDF's text layer)
//   varnolt-render pages <file>                             pages (every one drawn, small)
//   varnolt-render preview <file> <width> <pages>           pages, page1, page2 ... (PNG); refused
//   varnolt-render page <file> <dpi> <pixels>               grey, width, height, dpi
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mcp/tools/Documents.h"
#include "platform/DocumentRenderer.h"
#include <malloc.h>
#include <unistd.h>

namespace {

using namespace varnolt;

std::optional<long> number(std::string_view text)
{
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1)
        return std::nullopt;
    return value;
}

std::string faultName(detail::PictureFault fault)
{
    switch (fault) {
    case detail::PictureFault::tooManyPixels:
        return "tooManyPixels";
    case detail::PictureFault::tooSlow:
        return "tooSlow";
    case detail::PictureFault::unreadable:
        break;
    }
    return "unreadable";
}

// The "refused" part: "<fault> <width> <height>".
void appendRefusal(std::string& out, const detail::PictureRefusal& refusal)
{
    DocumentRenderer::appendPart(out,
                                 "refused",
                                 faultName(refusal.fault) + " " + std::to_string(refusal.width)
                                     + " " + std::to_string(refusal.height));
}

// The parts for the command; absent when the command or its numbers are not understood.
std::optional<std::string> answer(const std::vector<std::string_view>& words,
                                  const detail::PictureBounds& bounds)
{
    std::string out;
    if (words.size() < 2)
        return std::nullopt;
    const std::string_view command = words[0];
    const std::filesystem::path file(words[1]);
    std::vector<long> numbers;
    for (std::size_t i = 2; i < words.size(); ++i) {
        std::optional<long> value = number(words[i]);
        if (!value)
            return std::nullopt;
        numbers.push_back(*value);
    }
    const auto side = [&](std::size_t i) {
        return static_cast<int>(std::min(numbers[i], 100000L));
    };

    if (command == "pdf" && numbers.size() == 3) {
        std::optional<detail::PdfContent> content =
            detail::pdfContent(file,
                               static_cast<std::size_t>(numbers[0]),
                               static_cast<std::size_t>(numbers[1]),
                               side(2),
                               bounds);
        if (!content) {
            DocumentRenderer::appendPart(out, "unopened", "");
            return out;
        }
        DocumentRenderer::appendPart(out, "text", content->text);
        if (content->firstPageJpeg)
            DocumentRenderer::appendPart(out, "jpeg", *content->firstPageJpeg);
        else if (content->firstPageRefusal)
            appendRefusal(out, *content->firstPageRefusal);
        return out;
    }
    if (command == "picture" && numbers.size() == 1) {
        std::variant<std::string, detail::PictureRefusal> jpeg =
            detail::jpegOfImageFile(file, side(0), bounds);
        if (const std::string* bytes = std::get_if<std::string>(&jpeg)) {
            DocumentRenderer::appendPart(out, "jpeg", *bytes);
        } else {
            appendRefusal(out, std::get<detail::PictureRefusal>(jpeg));
        }
        return out;
    }
    if (command == "thumbnail" && numbers.size() == 2) {
        std::variant<std::string, detail::PictureRefusal> png =
            detail::thumbnailPng(file, side(0), side(1), bounds);
        if (const std::string* bytes = std::get_if<std::string>(&png))
            DocumentRenderer::appendPart(out, "png", *bytes);
        else
            appendRefusal(out, std::get<detail::PictureRefusal>(png));
        return out;
    }
    if (command == "text" && numbers.empty()) {
        if (std::optional<std::string> text = detail::pdfTextLayer(file))
            DocumentRenderer::appendPart(out, "text", *text);
        return out;
    }
    if (command == "pages" && numbers.empty()) {
        if (std::optional<int> pages = detail::drawnPageCount(file))
            DocumentRenderer::appendPart(out, "pages", std::to_string(*pages));
        return out;
    }
    if (command == "preview" && numbers.size() == 2) {
        // Within half the answer's bound, so the parts' headers always fit.
        std::variant<detail::PdfPagePictures, detail::PictureRefusal> drawn =
            detail::pdfPagePictures(file,
                                    side(0),
                                    static_cast<int>(std::min(numbers[1], 1000L)),
                                    std::size_t{32} * 1024 * 1024,
                                    bounds);
        if (const auto* pictures = std::get_if<detail::PdfPagePictures>(&drawn)) {
            DocumentRenderer::appendPart(out, "pages", std::to_string(pictures->pages));
            for (std::size_t i = 0; i < pictures->pngs.size(); ++i)
                DocumentRenderer::appendPart(
                    out, "page" + std::to_string(i + 1), pictures->pngs[i]);
        } else {
            appendRefusal(out, std::get<detail::PictureRefusal>(drawn));
        }
        return out;
    }
    if (command == "page" && numbers.size() == 2) {
        if (std::optional<detail::GreyPage> page = detail::greyPage(
                file, static_cast<double>(numbers[0]), static_cast<double>(numbers[1]), bounds)) {
            DocumentRenderer::appendPart(out, "width", std::to_string(page->width));
            DocumentRenderer::appendPart(out, "height", std::to_string(page->height));
            DocumentRenderer::appendPart(out, "dpi", std::to_string(page->dpi));
            DocumentRenderer::appendPart(out, "grey", page->pixels);
        }
        return out;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    const std::chrono::milliseconds deadline = varnolt::DocumentRenderer::deadline();
    varnolt::DocumentRenderer::boundThisProcess(deadline);
    // Few malloc arenas: each reserves address space the bound counts.
    ::mallopt(M_ARENA_MAX, 2);
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    std::optional<std::string> out;
    try {
        out = answer(words, varnolt::detail::documentPictureBounds(deadline));
    } catch (...) {
        // A document a library cannot take (or memory past the bound) is a reading that gave
        // nothing; the parent says so.
        ::_exit(3);
    }
    if (!out)
        return 2;
    std::string_view rest = *out;
    while (!rest.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
        if (written <= 0)
            return 1;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // Nothing is left to tidy in a process that reads one document: no library shutdown, and
    // no leak report on what they keep to the end.
    ::_exit(0);
}

#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bank/ReceiptParser.h"
#include "core/foundation/Day.h"

class QImage;

namespace varnolt {

// One run of recognised words on a text line, its box in parts of the picture's size with the
// origin at the bottom left (a larger midY is higher up).
struct OcrFragment
{
    std::string text;
    double midY = 0;
    double minX = 0;
    double height = 0;

    friend bool operator==(const OcrFragment&, const OcrFragment&) = default;
};

// Text recognition of one picture. Throws when recognition cannot run at all.
class OcrEngine
{
public:
    virtual ~OcrEngine() = default;
    virtual std::vector<OcrFragment> recognize(const QImage& image) const = 0;
};

// Tesseract with the installed Swedish and English data, without dictionary correction (amounts
// and organisation numbers are not words). One engine instance per call, so calls may run at once.
class TesseractOcr : public OcrEngine
{
public:
    std::vector<OcrFragment> recognize(const QImage& image) const override;
};

// The text of a stored receipt or invoice and what the receipt rules find in it. Keeps no state;
// every call reads the file again. Meant for a worker thread.
namespace ReceiptReader {

// A PDF's text layer with more letters than this is used as it stands.
inline constexpr std::size_t textLayerLetters = 20;
inline constexpr double renderDpi = 200;
// A rendered page is scaled down to at most this many pixels.
inline constexpr double maxRenderedPixels = 25'000'000;

// Letters of the text, one per grapheme cluster that starts with a letter.
std::size_t letterCount(std::string_view text);

// Lines top to bottom: a fragment joins the last line while its centre lies strictly within half
// the larger height of that line's first fragment; within a line, left to right, two spaces
// apart; lines joined by "\n".
std::string groupFragments(std::vector<OcrFragment> fragments);

// The document's text, possibly empty; throws only when recognition fails.
std::string text(const std::filesystem::path& file, const OcrEngine& ocr);

// None for an unreadable file, a failed recognition or a text in which nothing is found.
std::optional<ReceiptSuggestion>
suggestion(const std::filesystem::path& file, const OcrEngine& ocr, Day today);

} // namespace ReceiptReader

} // namespace varnolt

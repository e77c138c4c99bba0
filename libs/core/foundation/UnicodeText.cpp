/*
 * Splits text into user-perceived characters, maps its case and composes it, all through ICU. Case
 * mapping and composition convert UTF-8 to ICU's string and back, whereas splitting reads the
 * bytes in place and returns views, so the caller's buffer must outlive the result. ASCII text is
 * split without ICU. When ICU fails, splitting falls back to code points and composition returns
 * its input.
 */
#include "core/foundation/UnicodeText.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include "core/foundation/Text.h"

namespace varnolt::unicode {

namespace {

// Building a break iterator loads rules; one per thread is reused.
icu::BreakIterator* characterIterator()
{
    // The initializer runs once per thread, so a failed load leaves null for the rest of that
    // thread and graphemes() takes its fallback each time.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    }();
    return iterator.get();
}

} // namespace

icu::UnicodeString fromUtf8(std::string_view s)
{
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& s)
{
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::vector<std::string_view> graphemes(std::string_view s)
{
    std::vector<std::string_view> result;
    if (s.empty())
        return result;
    // ASCII text, the bulk of files, is one character per byte except CR LF.
    if (std::all_of(
            s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        result.reserve(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            // CR LF is one cluster: "a\r\nb" gives "a", "\r\n", "b". A lone CR stays a character
            // of its own.
            const std::size_t length = s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
            result.push_back(s.substr(i, length));
            i += length - 1;
        }
        return result;
    }
    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    // The null first argument makes ICU allocate the UText, so both paths below must close it. It
    // is indexed by UTF-8 bytes, which is why the iterator's boundaries can cut `s` directly.
    UText* text = utext_openUTF8(nullptr, s.data(), static_cast<std::int64_t>(s.size()), &status);
    if (iterator == nullptr || U_FAILURE(status)) {
        utext_close(text);
        // Without ICU data, fall back to code points.
        std::size_t at = 0;
        while (at < s.size()) {
            std::size_t start = at;
            text::nextCodePoint(s, at);
            result.push_back(s.substr(start, at - start));
        }
        return result;
    }
    iterator->setText(text, status);
    std::int32_t start = iterator->first();
    // Each boundary ends one cluster and starts the next, so the views cover `s` without gaps.
    for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
         end = iterator->next()) {
        result.push_back(
            s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        start = end;
    }
    // Leave the shared iterator on text that outlives it, not on `s`.
    static const icu::UnicodeString empty;
    iterator->setText(empty);
    utext_close(text);
    return result;
}

std::string lowercased(std::string_view s)
{
    // toLower changes the temporary and returns a reference to it, valid until this expression
    // ends.
    return toUtf8(fromUtf8(s).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view s)
{
    // The length can change: "straße" becomes "STRASSE", so offsets into `s` don't fit the result.
    return toUtf8(fromUtf8(s).toUpper(icu::Locale::getRoot()));
}

std::string composed(std::string_view s)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be deleted.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(s);
    icu::UnicodeString result = nfc->normalize(fromUtf8(s), status);
    // On failure the input comes back byte for byte, without U+FFFD for malformed bytes.
    if (U_FAILURE(status))
        return std::string(s);
    return toUtf8(result);
}

bool isLineBreak(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isAlphabetic(char32_t c)
{
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

char32_t firstCodePoint(std::string_view s)
{
    // Text that starts with U+0000 gives the same result, so callers who must tell the two apart
    // have to test for empty text.
    if (s.empty())
        return 0;
    std::size_t at = 0;
    return text::nextCodePoint(s, at);
}

} // namespace varnolt::unicode

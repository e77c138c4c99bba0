/*
 * Provides the UTF-8 text operations that the other foundation code builds on. Splitting, trimming
 * and filtering walk the bytes with one decoder, which turns ill-formed input into U+FFFD and
 * still moves forward. Case mapping and normalisation take a detour through ICU's UTF-16 strings
 * instead. Splitting into lines or characters returns views into the caller's text, so that text
 * must outlive them. The one piece of lasting state is a break iterator kept per thread.
 */
#include "core/foundation/Text.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace varnolt::text {

namespace {

// Building a break iterator loads rules; one per thread is reused.
icu::BreakIterator* characterIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // A failed creation is remembered as null for the life of the thread; graphemes() tests
        // for that and falls back.
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    }();
    // The analyzer of clang-tidy 14 ends a thread_local's life at the end of its scope.
    return iterator.get(); // NOLINT(clang-analyzer-cplusplus.NewDelete)
}

} // namespace

bool isSpaceOrTab(char32_t c)
{
    // The space separator category includes the no-break space U+00A0 but no control characters,
    // so tab is added by hand.
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isWhiteSpace(char32_t c)
{
    // Wider than isSpaceOrTab: the Unicode property also covers line breaks.
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool isLineBreak(char32_t c)
{
    // The first range is line feed, vertical tab, form feed and carriage return; the others are
    // next line, line separator and paragraph separator.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhiteSpaceOrNewline(char32_t c)
{
    return isSpaceOrTab(c) || isLineBreak(c);
}

std::vector<std::string_view> splitAtLineBreaks(std::string_view s)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t index = 0;
    while (index < s.size()) {
        // The break's own start is kept because nextCodePoint moves index past it, and the piece
        // must end before it.
        const std::size_t at = index;
        if (isLineBreak(nextCodePoint(s, index))) {
            // Each break character ends a piece, so CR LF counts twice: "a\r\nb" gives "a", "" and
            // "b".
            pieces.push_back(s.substr(start, at - start));
            start = index;
        }
    }
    // The rest is added even when empty, so the result has at least one piece, and a text ending
    // in a break ends with an empty one.
    pieces.push_back(s.substr(start));
    return pieces;
}

// index must be below s.size() on entry, and is moved to the start of the next character.
char32_t nextCodePoint(std::string_view s, std::size_t& index)
{
    UChar32 c = 0;
    auto i = static_cast<std::int32_t>(index);
    U8_NEXT(
        reinterpret_cast<const std::uint8_t*>(s.data()), i, static_cast<std::int32_t>(s.size()), c);
    index = static_cast<std::size_t>(i);
    // ICU reports ill-formed bytes as a negative value. A caller therefore cannot tell them from a
    // real U+FFFD in the text; isValidUtf8 can.
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void appendUtf8(std::string& out, char32_t c)
{
    // Surrogates and values above U+10FFFF have no UTF-8 form, so the replacement character is
    // written instead.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    const auto byte = [&out](char32_t value) {
        out += static_cast<char>(static_cast<unsigned char>(value));
    };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        // The lead byte holds the top bits and each following byte six more: U+00E5 becomes C3 A5.
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+2212 becomes E2 88 92.
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

bool isValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        UChar32 c = 0;
        auto index = static_cast<std::int32_t>(i);
        // The macro is used directly because nextCodePoint would hide the error value behind
        // U+FFFD.
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()),
                index,
                static_cast<std::int32_t>(s.size()),
                c);
        if (c < 0)
            return false;
        i = static_cast<std::size_t>(index);
    }
    return true;
}

namespace {

// Works forwards only, since UTF-8 is decoded from the front. The first loop finds the start, and
// the second remembers where the last kept character ended.
template <typename Predicate>
std::string trimmed(std::string_view s, Predicate isTrimmed)
{
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t next = start;
        if (!isTrimmed(nextCodePoint(s, next)))
            break;
        start = next;
    }
    // Starting at start makes a text of nothing but trimmed characters come out empty.
    std::size_t end = start;
    std::size_t index = start;
    while (index < s.size()) {
        // For " a b " start is 1; end becomes 2 after the a and 4 after the b, and the last blank
        // leaves it there, giving "a b".
        if (!isTrimmed(nextCodePoint(s, index)))
            end = index;
    }
    return std::string(s.substr(start, end - start));
}

} // namespace

std::string trimmedSpacesAndTabs(std::string_view s)
{
    return trimmed(s, isSpaceOrTab);
}

std::string trimmedWhiteSpace(std::string_view s)
{
    return trimmed(s, isWhiteSpace);
}

std::string trimmedWhiteSpaceAndNewlines(std::string_view s)
{
    return trimmed(s, isWhiteSpaceOrNewline);
}

bool isBlank(std::string_view s)
{
    // Line breaks are not trimmed here, so a text holding one is not blank.
    return trimmedSpacesAndTabs(s).empty();
}

std::string removingWhiteSpace(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t index = 0;
    while (index < s.size()) {
        const std::size_t start = index;
        // The original bytes are copied rather than encoded again, so ill-formed bytes pass
        // through unchanged.
        if (!isWhiteSpace(nextCodePoint(s, index)))
            out.append(s.substr(start, index - start));
    }
    return out;
}

namespace {

// Drawn as nothing at all (zero-width spaces, the word joiner, the byte order mark, a soft
// hyphen, invisible operators): a name holding one reads as another. The joiners and variation
// selectors that emoji sequences and some scripts are written with stay.
bool invisible(UChar32 cp)
{
    // These two are the zero-width non-joiner and joiner. They carry the default-ignorable
    // property tested last, so the exceptions must come first.
    if (cp == 0x200C || cp == 0x200D)
        return false;
    // Two ranges of variation selectors, then the tag characters that some flag emoji are spelled
    // with.
    if ((cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF)
        || (cp >= 0xE0020 && cp <= 0xE007F))
        return false;
    return u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
}

} // namespace

std::string removingControlAndDirectionCharacters(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t index = 0;
    while (index < s.size()) {
        const char32_t c = nextCodePoint(s, index);
        const auto cp = static_cast<UChar32>(c);
        const auto type = u_charType(cp);
        // Tab and line feed are control characters too, so they are removed and not replaced by a
        // blank: "a\tb" becomes "ab".
        if (type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR
            || u_hasBinaryProperty(cp, UCHAR_BIDI_CONTROL) != 0 || invisible(cp))
            continue;
        // Encoding again means that ill-formed bytes in the input come out as U+FFFD.
        appendUtf8(out, c);
    }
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
            const std::size_t length = s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
            result.push_back(s.substr(i, length));
            // The loop adds one itself, so only the extra byte of a CR LF pair is skipped here.
            i += length - 1;
        }
        return result;
    }
    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, s.data(), static_cast<std::int64_t>(s.size()), &status);
    if (iterator == nullptr || U_FAILURE(status)) {
        utext_close(text);
        // Without ICU data, fall back to code points.
        std::size_t at = 0;
        while (at < s.size()) {
            std::size_t start = at;
            nextCodePoint(s, at);
            result.push_back(s.substr(start, at - start));
        }
        return result;
    }
    // The iterator reads the bytes of s in place, and its positions are byte offsets, so they can
    // be used directly in substr below.
    iterator->setText(text, status);
    std::int32_t start = iterator->first();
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

std::size_t graphemeCount(std::string_view s)
{
    return graphemes(s).size();
}

std::string lowercased(std::string_view s)
{
    return toUtf8(fromUtf8(s).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view s)
{
    return toUtf8(fromUtf8(s).toUpper(icu::Locale::getRoot()));
}

std::string composed(std::string_view s)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it is not deleted here.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(s);
    icu::UnicodeString result = nfc->normalize(fromUtf8(s), status);
    if (U_FAILURE(status))
        return std::string(s);
    return toUtf8(result);
}

bool isAlphabetic(char32_t c)
{
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

char32_t firstCodePoint(std::string_view s)
{
    // An empty text gives 0, the same value as a text that starts with a NUL character.
    if (s.empty())
        return 0;
    std::size_t at = 0;
    return nextCodePoint(s, at);
}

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

std::string replacingAll(std::string_view s, std::string_view from, std::string_view to)
{
    // An empty search text would be found at every position without moving start, and the loop
    // would never end.
    if (from.empty())
        return std::string(s);
    std::string out;
    out.reserve(s.size());
    std::size_t start = 0;
    while (true) {
        const auto at = s.find(from, start);
        if (at == std::string_view::npos) {
            out.append(s.substr(start));
            return out;
        }
        out.append(s.substr(start, at - start));
        out.append(to);
        // The search goes on after the replaced part, and inserted text is not searched again:
        // "aaa" with "aa" replaced by "a" gives "aa".
        start = at + from.size();
    }
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

bool allAsciiDigits(std::string_view s)
{
    // An empty text passes, so callers that need at least one digit must test for that themselves.
    for (char c : s)
        if (!isAsciiDigit(c))
            return false;
    return true;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLowercased(a[i]) != asciiLowercased(b[i]))
            return false;
    return true;
}

std::optional<std::int64_t> decimalInteger(std::string_view s)
{
    // One leading plus is accepted; a minus fails the digit test below, so the result is never
    // negative.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : s) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        const int digit = c - '0';
        // Tested before multiplying, because signed overflow is undefined. With 922337203685477580
        // read so far, a 7 still fits and gives the largest value, while an 8 lowers the limit to
        // 922337203685477579 and is refused.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace varnolt::text

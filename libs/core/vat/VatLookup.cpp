/*
 * Validates a typed Swedish number, forms the VIES query address for it, reads the reply and
 * carries the result into a customer record. The intended path is organizationDigits, url,
 * response and then customer, with the same ten digits used for the query and the record. The code
 * does no network access itself; the caller fetches the address and passes in the body. Failures
 * are thrown as LookupError with a Swedish message, except that unusable typed input gives an
 * absent result.
 */
#include "core/vat/VatLookup.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/foundation/Money.h"
#include "core/foundation/Pattern.h"
#include "core/foundation/SwedishFormat.h"
#include "core/foundation/Text.h"

namespace varnolt {

namespace {

std::string errorMessage(const LookupErrorCase& errorCase)
{
    using Cases = LookupErrorCases;
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            // The last branch takes whatever case is not named above it and reads its code member,
            // so a new case without such a member fails to compile until it has its own branch.
            if constexpr (std::is_same_v<C, Cases::Network>)
                return "Kunde inte nå VIES: " + c.description;
            else if constexpr (std::is_same_v<C, Cases::InvalidNumber>)
                return "Ange ett giltigt organisationsnummer, personnummer eller "
                       "momsregistreringsnummer.";
            else if constexpr (std::is_same_v<C, Cases::NotRegistered>)
                return "Numret finns inte i EU:s momsregister (VIES). Företaget är kanske inte "
                       "momsregistrerat \u2013 fyll i uppgifterna för hand.";
            else if constexpr (std::is_same_v<C, Cases::Busy>)
                return "Momsregistret (VIES) är upptaget just nu. Försök igen om en stund.";
            else if constexpr (std::is_same_v<C, Cases::UnreadableResponse>)
                return "Svaret från VIES gick inte att läsa. Fyll i uppgifterna för hand.";
            else
                return "VIES kunde inte svara på frågan"
                       + (c.code.empty() ? std::string() : " (" + c.code + ")")
                       + ". Försök igen senare eller fyll i uppgifterna för hand.";
        },
        errorCase);
}

std::vector<char32_t> codePoints(std::string_view s)
{
    // Working in code points rather than bytes makes a digit of another script one element, so the
    // counts of 10 and 12 used later hold for it.
    std::vector<char32_t> result;
    std::size_t at = 0;
    while (at < s.size())
        result.push_back(text::nextCodePoint(s, at));
    return result;
}

std::string utf8(const std::vector<char32_t>& cps)
{
    std::string out;
    for (char32_t c : cps)
        text::appendUtf8(out, c);
    return out;
}

// A character with a numeric general category (Nd, Nl, No).
bool isNumberCharacter(char32_t c)
{
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Narrower than isNumberCharacter: a character such as "½" is a number character but not a decimal
// digit.
bool isDecimalDigit(char32_t c)
{
    return u_isdigit(static_cast<UChar32>(c)) != 0;
}

// The whole-number value of a character (7 for "7", also for other scripts' digits), if any.
std::optional<std::int64_t> wholeNumberValue(char32_t c)
{
    const double value = u_getNumericValue(static_cast<UChar32>(c));
    // ICU reports a missing value with a special constant, and fractions such as 0.5 for "½" fail
    // the floor test. The upper limit keeps the cast to an integer within range.
    if (value == U_NO_NUMERIC_VALUE || value < 0 || value != std::floor(value)
        || value > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

bool isTenAsciiDigits(std::string_view s)
{
    return s.size() == 10 && text::allAsciiDigits(s);
}

// The first match of \d{6}-?\d{4}, as its number characters.
std::optional<std::vector<char32_t>> slashFormDigits(const std::vector<char32_t>& cps)
{
    auto digitsAt = [&](std::size_t at, std::size_t count) {
        // The length is tested first so that the loop never reads past the end.
        if (at + count > cps.size())
            return false;
        for (std::size_t i = at; i < at + count; ++i)
            if (!isDecimalDigit(cps[i]))
                return false;
        return true;
    };
    // Each position is tried in turn, so surrounding text and extra leading digits are skipped:
    // "1234567-8901" fails at the first digit and matches from the second, giving 2345678901.
    for (std::size_t start = 0; start < cps.size(); ++start) {
        if (!digitsAt(start, 6))
            continue;
        std::size_t rest = start + 6;
        // The hyphen is stepped over only if four digits follow it; otherwise the four digits must
        // come directly after the six.
        if (rest < cps.size() && cps[rest] == U'-' && digitsAt(rest + 1, 4))
            ++rest;
        else if (!digitsAt(rest, 4))
            continue;
        std::vector<char32_t> digits(cps.begin() + static_cast<std::ptrdiff_t>(start),
                                     cps.begin() + static_cast<std::ptrdiff_t>(start + 6));
        digits.insert(digits.end(),
                      cps.begin() + static_cast<std::ptrdiff_t>(rest),
                      cps.begin() + static_cast<std::ptrdiff_t>(rest + 4));
        return digits;
    }
    return std::nullopt;
}

// Each word's first letter upper-case, its other letters lower-case.
std::string capitalized(std::string_view line)
{
    std::string out;
    // White space alone starts a new word. Digits and punctuation leave the flag as it is, so
    // "STORGATAN 12A" becomes "Storgatan 12A" and "NORRA-BY" becomes "Norra-by".
    bool letterSeen = false;
    for (char32_t c : codePoints(line)) {
        if (text::isWhiteSpaceOrNewline(c)) {
            letterSeen = false;
            text::appendUtf8(out, c);
        } else if (u_isalpha(static_cast<UChar32>(c))) {
            icu::UnicodeString letter(static_cast<UChar32>(c));
            if (letterSeen)
                letter.toLower(swedishLocale());
            else
                letter.toTitle(nullptr, swedishLocale());
            letterSeen = true;
            letter.toUTF8String(out);
        } else {
            text::appendUtf8(out, c);
        }
    }
    return out;
}

// A line written in capitals only (as the register writes most addresses) in ordinary case.
std::string tidied(const std::string& line)
{
    // A line that changes when upper-cased has some lower-case letter and is taken as already
    // written in ordinary case.
    if (line != text::uppercased(line))
        return line;
    return capitalized(line);
}

// "123 45 STOCKHOLM", "12345 Ort": postal code and town.
struct PostalLine
{
    std::string code;
    std::string town;
};

std::optional<PostalLine> postalLine(std::string_view line)
{
    // The space inside the code is optional but the one before the town is not. "12345 Ort" gives
    // code "123 45" and town "Ort", so the stored code has one form whichever way it was written.
    static const Pattern pattern(u"^(\\d{3}) ?(\\d{2})\\s+(.+)$");
    const auto groups = pattern.wholeMatch(line);
    if (!groups)
        return std::nullopt;
    return PostalLine{(*groups)[1] + " " + (*groups)[2], (*groups)[3]};
}

bool isBusyCode(std::string_view code)
{
    for (std::string_view busy : VatLookup::busyCodes)
        if (code == busy)
            return true;
    return false;
}

} // namespace

LookupError::LookupError(LookupErrorCase errorCase)
    : CasedError(errorCase, errorMessage(errorCase))
{}

namespace VatLookup {

bool Response::isBusy() const
{
    return isBusyCode(status);
}

// Reduces the accepted ways of writing a number to ten ASCII digits, or nothing. "123456-7897",
// "SE123456789701" and the same ten digits with a two-digit century in front all give
// "1234567897".
std::optional<std::string> organizationDigits(std::string_view typed)
{
    const std::string trimmed = text::trimmedWhiteSpaceAndNewlines(typed);
    const std::vector<char32_t> cps = codePoints(trimmed);

    std::vector<char32_t> candidate;
    const auto slashForm = slashFormDigits(cps);
    // A slash would be refused by the character loop below, so text containing one is accepted
    // only through the pattern search, which ignores what stands around the digits.
    if (slashForm && trimmed.find('/') != std::string::npos) {
        candidate = *slashForm;
    } else {
        // Letters are tolerated only with this prefix, in either case; without it a letter makes
        // the input invalid.
        const bool vatForm = text::uppercased(trimmed).starts_with("SE");
        for (char32_t c : cps) {
            if (isNumberCharacter(c))
                candidate.push_back(c);
            else if (c != U'-' && c != U'+' && c != U' '
                     && !(vatForm && u_isalpha(static_cast<UChar32>(c))))
                return std::nullopt;
        }
        // SE, the ten digits, 01.
        if (vatForm && candidate.size() == 12 && candidate[10] == U'0' && candidate[11] == U'1')
            candidate.resize(10);
        // A personal identity number with its century.
        if (candidate.size() == 12)
            candidate.erase(candidate.begin(), candidate.begin() + 2);
    }

    // The checksum runs after the country suffix or century is removed, since it covers exactly
    // ten digits.
    if (candidate.size() != 10 || !passesLuhn(utf8(candidate)))
        return std::nullopt;
    // Digits of other scripts count as their values; the result is always ASCII.
    std::string digits;
    for (char32_t c : candidate) {
        const auto value = wholeNumberValue(c);
        // Some number characters stand for more than 9, such as the Roman numeral ten, and would
        // not fit in one digit.
        if (!value || *value > 9)
            return std::nullopt;
        digits += static_cast<char>('0' + *value);
    }
    return digits;
}

bool passesLuhn(std::string_view text)
{
    std::vector<std::int64_t> values;
    // Characters without a whole-number value are skipped, so a hyphen does not disturb the
    // positions.
    for (char32_t c : codePoints(text))
        if (auto value = wholeNumberValue(c))
            values.push_back(*value);
    if (values.size() != 10)
        return false;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Every other digit is doubled, starting with the first, and 9 is taken off a two-digit
        // product, which equals adding its digits: 7 becomes 14 and then 5. For 1234567897 the sum
        // is 50, so it passes; a last digit of 8 would give 51.
        std::int64_t v = i % 2 == 0 ? values[i] * 2 : values[i];
        if (v > 9)
            v -= 9;
        sum += v;
    }
    return sum % 10 == 0;
}

std::string url(std::string_view organizationDigits)
{
    // The strict check means that nothing but digits can end up in the address.
    if (!isTenAsciiDigits(organizationDigits))
        throw LookupError(LookupError::InvalidNumber{});
    return "https://ec.europa.eu/taxation_customs/vies/rest-api/ms/SE/vat/"
           + std::string(organizationDigits) + "01";
}

Response response(std::string_view body)
{
    if (!text::isValidUtf8(body))
        throw LookupError(LookupError::UnreadableResponse{});
    // The final false makes the parser return a discarded value instead of throwing, so malformed
    // text is turned into a LookupError below. Raw line breaks inside strings are escaped first
    // because JSON does not allow them.
    const nlohmann::json json =
        nlohmann::json::parse(detail::escapingControlCharactersInStrings(body), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw LookupError(LookupError::UnreadableResponse{});

    // The register's error envelope answers nothing about the number: a busy code is handled
    // like a busy answer (the caller asks again), anything else is a failed lookup.
    const auto succeeded = json.find("actionSucceed");
    const auto wrappers = json.find("errorWrappers");
    // Either sign is enough: an explicit false, or a non-empty list of errors.
    const bool failed =
        (succeeded != json.end() && succeeded->is_boolean() && !succeeded->get<bool>())
        || (wrappers != json.end() && wrappers->is_array() && !wrappers->empty());
    if (failed) {
        std::string code;
        if (wrappers != json.end() && wrappers->is_array()) {
            // The whole list is searched because a busy code counts wherever it stands. The first
            // non-empty other code is kept for the failure message.
            for (const auto& wrapper : *wrappers) {
                if (!wrapper.is_object())
                    continue;
                const auto error = wrapper.find("error");
                if (error == wrapper.end() || !error->is_string())
                    continue;
                const auto& text = error->get_ref<const std::string&>();
                if (isBusyCode(text))
                    return Response{.isValid = false, .name = {}, .address = {}, .status = text};
                if (code.empty())
                    code = text;
            }
        }
        // The code is empty when no wrapper held a text, and the message then omits the
        // parentheses.
        throw LookupError(LookupError::ServiceFailure{code});
    }

    auto text = [&](const char* key) {
        const auto it = json.find(key);
        return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const auto valid = json.find("isValid");
    // Anything but a JSON true counts as not valid, and missing or non-text fields become empty
    // strings. The userError text becomes the status that isBusy examines.
    return Response{
        .isValid = valid != json.end() && valid->is_boolean() && valid->get<bool>(),
        .name = text("name"),
        .address = text("address"),
        .status = text("userError"),
    };
}

Customer customer(const Response& response, std::string_view organizationDigits, Customer updating)
{
    // Busy must be tested before validity: the busy answer built in response has isValid false and
    // would otherwise be reported as an unregistered number.
    if (response.isBusy())
        throw LookupError(LookupError::Busy{});
    if (!response.isValid)
        throw LookupError(LookupError::NotRegistered{});
    if (!isTenAsciiDigits(organizationDigits))
        throw LookupError(LookupError::InvalidNumber{});

    // The record is taken by value and changed as a copy, so details the register does not supply
    // keep the values they came with.
    Customer result = std::move(updating);
    const std::string digits(organizationDigits);
    // The digits 1234567897 give "123456-7897" here and "SE123456789701" as the VAT number.
    result.organizationNumber = digits.substr(0, 6) + "-" + digits.substr(6);
    result.vatNumber = "SE" + digits + "01";

    const std::string name = text::trimmedSpacesAndTabs(response.name);
    // The register writes "---" for a detail it does not give out; the name already in the record
    // then stays.
    if (!name.empty() && name != "---") {
        // A month in digits 3 and 4: a personal identity number, so the holder is a person.
        const int month = (digits[2] - '0') * 10 + (digits[3] - '0');
        // Digits 05 in the month place make the holder a person and the name is reordered; 34 is
        // no month, so the name is kept as it is.
        result.name = month >= 1 && month <= 12 ? detail::personName(name) : name;
    }

    std::vector<std::string> lines;
    for (std::string_view piece : text::splitAtLineBreaks(response.address)) {
        std::string line = text::trimmedSpacesAndTabs(piece);
        if (!line.empty() && line != "---")
            lines.push_back(std::move(line));
    }
    // Without a usable address the existing street, postal code, town and country are left alone.
    if (lines.empty())
        return result;

    std::vector<std::string> street;
    // Only the last line is tried as postal code and town. "STORGATAN 1" followed by "12345 ORT"
    // gives street "Storgatan 1", code "123 45" and town "Ort". If it does not match, all lines go
    // into the street and the other address fields keep their earlier values.
    if (auto postal = postalLine(lines.back())) {
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            street.push_back(tidied(lines[i]));
        result.postalCode = postal->code;
        result.city = tidied(postal->town);
        result.country.clear();
    } else {
        for (const auto& line : lines)
            street.push_back(tidied(line));
    }
    result.streetAddress = text::joined(street, ", ");
    return result;
}

namespace detail {

// Turns "Efternamn,Förnamn" into "Förnamn Efternamn", splitting at the first comma after any
// leading ones. A name with no such comma, or with nothing after it, is returned unchanged.
std::string personName(std::string_view name)
{
    std::string_view rest = name;
    while (!rest.empty() && rest.front() == ',')
        rest.remove_prefix(1);
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos || comma + 1 == rest.size())
        return std::string(name);
    const std::string first = text::trimmedSpacesAndTabs(rest.substr(0, comma));
    const std::string second = text::trimmedSpacesAndTabs(rest.substr(comma + 1));
    return second + " " + first;
}

// Walks the text byte by byte, tracking whether it is inside a string, so line breaks between JSON
// members are left alone. This works on UTF-8 because the bytes of a multi-byte character never
// equal a quote or a backslash.
std::string escapingControlCharactersInStrings(std::string_view json)
{
    std::string out;
    out.reserve(json.size());
    bool inString = false;
    bool afterBackslash = false;
    for (char c : json) {
        if (!inString) {
            out += c;
            // An opening quote switches the state after it has been copied.
            inString = c == '"';
        } else if (afterBackslash) {
            // The character after a backslash is copied without being examined, so an escaped
            // quote does not end the string.
            out += c;
            afterBackslash = false;
        } else if (c == '\\') {
            out += c;
            afterBackslash = true;
        } else if (c == '"') {
            out += c;
            inString = false;
        } else if (c == '\n') {
            // The break is kept as an escape because customer later splits the address into lines
            // at it.
            out += "\\n";
        } else if (c == '\r' || c == '\t') {
            // A carriage return before a line feed becomes a trailing space, which customer trims
            // off the line.
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace detail

} // namespace VatLookup

} // namespace varnolt

std::size_t std::hash<varnolt::VatLookup::Response>::operator()(
    const varnolt::VatLookup::Response& r) const noexcept
{
    std::size_t seed = std::hash<bool>{}(r.isValid);
    // The running seed enters each step, so the same text in name and in address affects the
    // result differently.
    for (const std::string* s : {&r.name, &r.address, &r.status})
        seed ^= std::hash<std::string>{}(*s) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

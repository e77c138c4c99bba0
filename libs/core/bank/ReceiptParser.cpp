#include "core/bank/ReceiptParser.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <boost/container_hash/hash.hpp>
#include <unicode/uregex.h>

#include "core/foundation/Pattern.h"
#include "core/foundation/Text.h"

namespace varnolt {

namespace {

// Where the amounts of a line stand, found in one pass from the right so that a long run of digit
// groups without decimals costs no more than its length: a pattern tried from every start would
// scan the run again from each of its digits.
//
// An amount is "-?" then either 1–3 digits, groups of a separator (space, no-break space or point)
// and three digits, and a decimal tail, taking as many groups as still end in a tail; or up to 12
// plain digits and a tail. A tail is a comma or point and two digits, not followed by a digit.
// Digits are ASCII only.
class AmountScanner
{
public:
    explicit AmountScanner(std::string_view line)
        : m_line(line)
        , m_run(line.size() + 1, 0)
        , m_groups(line.size() + 1, -1)
    {
        for (std::size_t i = line.size(); i-- > 0;)
            m_run[i] = isDigit(i) ? m_run[i + 1] + 1 : 0;
        for (std::size_t i = line.size(); i-- > 0;) {
            const std::size_t next = afterGroup(i);
            if (next != npos && m_groups[next] >= 0)
                m_groups[i] = m_groups[next] + 1;
            else if (isTail(i))
                m_groups[i] = 0;
        }
    }

    // The [start, end) of every amount, left to right, none overlapping.
    [[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> matches() const
    {
        std::vector<std::pair<std::size_t, std::size_t>> result;
        std::size_t at = 0;
        while (at < m_line.size()) {
            const std::size_t body = m_line[at] == '-' ? at + 1 : at;
            const std::size_t end = amountEnd(body);
            if (end != npos) {
                result.emplace_back(at, end);
                at = end;
            } else {
                ++at;
            }
        }
        return result;
    }

private:
    static constexpr std::size_t npos = std::string_view::npos;

    [[nodiscard]] bool isDigit(std::size_t i) const
    {
        return i < m_line.size() && m_line[i] >= '0' && m_line[i] <= '9';
    }

    [[nodiscard]] bool isTail(std::size_t i) const
    {
        return i < m_line.size() && (m_line[i] == ',' || m_line[i] == '.') && m_run[i + 1] == 2;
    }

    [[nodiscard]] std::size_t separatorLength(std::size_t i) const
    {
        if (i >= m_line.size())
            return 0;
        if (m_line[i] == ' ' || m_line[i] == '.')
            return 1;
        if (m_line.substr(i, 2) == "\u00A0")
            return 2;
        return 0;
    }

    // The position after a separator and three digits at `i`, or npos.
    [[nodiscard]] std::size_t afterGroup(std::size_t i) const
    {
        const std::size_t length = separatorLength(i);
        if (length == 0)
            return npos;
        const std::size_t digits = i + length;
        for (std::size_t k = 0; k < 3; ++k)
            if (!isDigit(digits + k))
                return npos;
        return digits + 3;
    }

    // The end of the amount whose digits start at `i` (after any minus), or npos.
    [[nodiscard]] std::size_t amountEnd(std::size_t i) const
    {
        if (!isDigit(i))
            return npos;
        // The grouped form, the leading digits tried longest first.
        for (std::size_t lead = std::min<std::size_t>(3, m_run[i]); lead >= 1; --lead) {
            std::size_t at = i + lead;
            const int groups = m_groups[at];
            if (groups < 0)
                continue;
            for (int g = 0; g < groups; ++g)
                at = afterGroup(at);
            return at + 3;
        }
        // The plain form: the whole run of digits must end in a tail.
        if (m_run[i] <= 12 && isTail(i + m_run[i]))
            return i + m_run[i] + 3;
        return npos;
    }

    std::string_view m_line;
    // The length of the run of digits starting at each position.
    std::vector<std::size_t> m_run;
    // At each position: how many digit groups follow before a decimal tail, taking the most that
    // still end in one; -1 where no tail can be reached.
    std::vector<int> m_groups;
};

const Pattern& yearFirstPattern()
{
    static const Pattern pattern(u"(20[0-9]{2})[-./]([0-9]{1,2})[-./]([0-9]{1,2})");
    return pattern;
}

const Pattern& dayFirstPattern()
{
    static const Pattern pattern(u"([0-9]{1,2})[-./]([0-9]{1,2})[-./](20[0-9]{2})");
    return pattern;
}

// Six digits standing as a word of their own (UAX #29 boundaries, so "240315kr" is no date).
const Pattern& sixDigitPattern()
{
    static const Pattern pattern(u"\\b([0-9]{2})([0-9]{2})([0-9]{2})\\b", UREGEX_UWORD);
    return pattern;
}

// ASCII digits only, as the patterns guarantee.
std::int64_t number(const std::string& digits)
{
    return text::decimalInteger(digits).value_or(0);
}

// Lower-cased and composed, so keywords match text written with combining accents too.
std::string folded(std::string_view line)
{
    return text::composed(text::lowercased(line));
}

bool contains(const std::string& haystack, std::string_view needle)
{
    return haystack.find(needle) != std::string::npos;
}

// The letters of a line (characters whose first code point is alphabetic), each composed.
std::vector<std::string> letters(std::string_view line)
{
    std::vector<std::string> result;
    for (std::string_view c : text::graphemes(line))
        if (text::isAlphabetic(text::firstCodePoint(c)))
            result.push_back(text::composed(c));
    return result;
}

std::string dayText(Day day)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year(), day.month(), day.day());
    return text;
}

} // namespace

std::string ReceiptSuggestion::summary() const
{
    std::vector<std::string> parts;
    if (merchant)
        parts.push_back(*merchant);
    if (date)
        parts.push_back(dayText(*date));
    if (total) {
        std::string part = total->formattedAmount() + " kr";
        if (vat) {
            part += " (moms";
            if (vatRate)
                part += " " + vatRate->description();
            part += ": " + vat->formattedAmount() + " kr)";
        }
        parts.push_back(std::move(part));
    }
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result += " \u00B7 ";
        result += parts[i];
    }
    return result;
}

namespace ReceiptParser {

std::vector<std::string> lines(std::string_view text)
{
    std::vector<std::string> result;
    for (std::string_view piece : text::splitAtLineBreaks(text)) {
        std::string line = text::trimmedSpacesAndTabs(piece);
        if (!line.empty())
            result.push_back(std::move(line));
    }
    return result;
}

ReceiptSuggestion suggest(std::string_view text, Day today)
{
    const auto receiptLines = lines(text);
    ReceiptSuggestion suggestion;
    suggestion.merchant = merchant(receiptLines);
    suggestion.date = date(text, today);
    suggestion.total = total(receiptLines);
    if (suggestion.total) {
        if (auto found = vat(receiptLines, *suggestion.total)) {
            suggestion.vat = found->amount;
            suggestion.vatRate = found->rate;
        }
    }
    return suggestion;
}

std::vector<Money> amounts(std::string_view line)
{
    std::vector<Money> result;
    for (const auto& [start, end] : AmountScanner(line).matches()) {
        std::string amount(line.substr(start, end - start));
        const std::size_t point = amount.find('.');
        const std::size_t comma = amount.find(',');
        if (point != std::string::npos && comma != std::string::npos && point < comma)
            std::erase(amount, '.');
        if (auto money = Money::parsing(amount))
            result.push_back(*money);
    }
    return result;
}

std::optional<std::string> merchant(const std::vector<std::string>& lines)
{
    const std::size_t window = std::min<std::size_t>(lines.size(), 6);
    for (std::size_t i = 0; i < window; ++i) {
        const std::string& line = lines[i];
        if (letters(line).size() < 3)
            continue;
        const std::string lower = folded(line);
        if (std::any_of(merchantExclusions.begin(), merchantExclusions.end(), [&](auto word) {
                return contains(lower, word);
            }))
            continue;
        if (!amounts(line).empty())
            continue;

        // A logo read as one run of capitals is often spelled out below it with word breaks;
        // the merchant then takes that line's form, as far as it spells the same letters.
        const auto key = letters(text::lowercased(line));
        for (std::size_t j = i + 1; j < window && j <= i + 3; ++j) {
            const auto following = letters(text::lowercased(lines[j]));
            if (following.size() < key.size()
                || !std::equal(key.begin(), key.end(), following.begin()))
                continue;
            std::string merged;
            std::size_t count = 0;
            std::size_t wordStart = 0;
            const std::string& next = lines[j];
            while (count < key.size() && wordStart < next.size()) {
                const std::size_t wordEnd = std::min(next.find(' ', wordStart), next.size());
                if (wordEnd > wordStart) {
                    const std::string_view word(next.data() + wordStart, wordEnd - wordStart);
                    if (!merged.empty())
                        merged += ' ';
                    merged += word;
                    count += letters(word).size();
                }
                wordStart = wordEnd + 1;
            }
            if (count == key.size())
                return merged;
        }
        return line;
    }
    return std::nullopt;
}

std::optional<Day> date(std::string_view text, Day today)
{
    std::vector<Day> candidates;
    for (const auto& m : yearFirstPattern().matches(text))
        if (auto day = Day::fromYmd(number(m[1]), number(m[2]), number(m[3])))
            candidates.push_back(*day);
    for (const auto& m : dayFirstPattern().matches(text))
        if (auto day = Day::fromYmd(number(m[3]), number(m[2]), number(m[1])))
            candidates.push_back(*day);
    for (const auto& m : sixDigitPattern().matches(text)) {
        auto day = Day::fromYmd(2000 + number(m[1]), number(m[2]), number(m[3]));
        if (day && *day <= today && day->year() >= today.year() - 2)
            candidates.push_back(*day);
    }
    for (const Day& day : candidates)
        if (day <= today)
            return day;
    return std::nullopt;
}

std::optional<Money> total(const std::vector<std::string>& lines)
{
    std::vector<std::string> lower;
    lower.reserve(lines.size());
    for (const auto& line : lines)
        lower.push_back(folded(line));

    for (std::string_view keyword : totalKeywords) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!contains(lower[i], keyword))
                continue;
            if (contains(lower[i], "moms") && !contains(lower[i], "inkl"))
                continue;
            const auto found = amounts(lines[i]);
            if (!found.empty() && found.back() > Money::zero)
                return found.back();
        }
    }

    std::optional<Money> largest;
    for (const auto& line : lines)
        for (Money amount : amounts(line))
            if (amount > Money::zero && (!largest || amount > *largest))
                largest = amount;
    return largest;
}

std::optional<VatFinding> vat(const std::vector<std::string>& lines, Money total)
{
    if (total <= Money::zero)
        return std::nullopt;
    std::vector<Money> candidates;
    for (const auto& line : lines) {
        if (!contains(folded(line), "moms"))
            continue;
        for (Money amount : amounts(line))
            if (amount > Money::zero && amount < total)
                candidates.push_back(amount);
    }
    if (candidates.empty())
        return std::nullopt;

    // total × r ÷ (10000 + r), half away from zero, computed in parts so no total can overflow.
    auto expectedVat = [&](std::int64_t rate) {
        const std::int64_t divisor = 10000 + rate;
        const std::int64_t part = (total.ore % divisor) * rate;
        std::int64_t rounded = part / divisor;
        if (2 * (part % divisor) >= divisor)
            ++rounded;
        return total.ore / divisor * rate + rounded;
    };
    constexpr std::array<std::int64_t, 3> rates{2500, 1200, 600};

    std::optional<VatFinding> best;
    std::int64_t bestDistance = 0;
    for (Money candidate : candidates) {
        for (std::int64_t rate : rates) {
            const std::int64_t distance = std::abs(expectedVat(rate) - candidate.ore);
            if (distance <= 100 && (!best || distance < bestDistance)) {
                best = VatFinding{candidate, VatRate{rate}};
                bestDistance = distance;
            }
        }
    }
    if (best)
        return best;
    return VatFinding{candidates.front(), std::nullopt};
}

} // namespace ReceiptParser

} // namespace varnolt

std::size_t std::hash<varnolt::ReceiptSuggestion>::operator()(
    const varnolt::ReceiptSuggestion& s) const noexcept
{
    constexpr std::size_t absent = 0x5bd1e995u;
    std::size_t seed = s.merchant ? std::hash<std::string>{}(*s.merchant) : absent;
    boost::hash_combine(seed, s.date ? std::hash<varnolt::Day>{}(*s.date) : absent);
    boost::hash_combine(seed, s.total ? std::hash<varnolt::Money>{}(*s.total) : absent);
    boost::hash_combine(seed, s.vat ? std::hash<varnolt::Money>{}(*s.vat) : absent);
    boost::hash_combine(seed, s.vatRate ? std::hash<varnolt::VatRate>{}(*s.vatRate) : absent);
    return seed;
}

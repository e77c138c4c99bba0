/*
 * Does arithmetic on whole öre through checked helpers, and converts amounts to and from text
 * without floating point. On the way out the plain decimal text is made first, and the Swedish
 * forms are built from it. On the way in, typed text is reduced to a minus, digits and a point,
 * and each piece is checked before any number is computed.
 */
#include "core/foundation/Money.h"

#include "core/foundation/CheckedArithmetic.h"
#include "core/foundation/Error.h"
#include "core/foundation/SwedishFormat.h"
#include "core/foundation/Text.h"

namespace varnolt {

Money Money::kronor(std::int64_t kronor)
{
    return Money{detail::checkedMultiply(kronor, 100)};
}

Money Money::magnitude() const
{
    return ore < 0 ? -*this : *this;
}

Money Money::operator-() const
{
    // Subtracting from zero sends the most negative value, which has no positive counterpart,
    // through the range check.
    return Money{detail::checkedSubtract(0, ore)};
}

Money operator+(Money a, Money b)
{
    return Money{detail::checkedAdd(a.ore, b.ore)};
}

Money operator-(Money a, Money b)
{
    return Money{detail::checkedSubtract(a.ore, b.ore)};
}

Money Money::multiplied(std::int64_t by, std::int64_t dividedBy) const
{
    // The product exact beyond 64 bits: a VAT share of any amount the books take has a result.
    return Money{detail::multipliedRounded(ore, by, dividedBy)};
}

Money Money::roundedToKronor() const
{
    // 1250 öre divided by 100 is 12.5, rounded to 13 kronor, and multiplied back to 1300 öre.
    return Money{detail::checkedMultiply(multiplied(1, 100).ore, 100)};
}

std::string Money::decimalString() const
{
    // The magnitude as unsigned, so the most negative value prints too.
    const std::uint64_t magnitude =
        ore < 0 ? 0 - static_cast<std::uint64_t>(ore) : static_cast<std::uint64_t>(ore);
    std::string text = ore < 0 ? "-" : "";
    text += std::to_string(magnitude / 100);
    text += '.';
    // Two digits are written even below ten: 1205 öre gives "12.05".
    const auto cents = magnitude % 100;
    text += static_cast<char>('0' + cents / 10);
    text += static_cast<char>('0' + cents % 10);
    return text;
}

std::string Money::formattedAmount() const
{
    return detail::formatSwedishDecimal(decimalString(), 2);
}

std::string Money::formatted() const
{
    return formattedAmount() + " kr";
}

std::string Money::formattedAmountOrBlank() const
{
    return isZero() ? std::string() : formattedAmount();
}

std::optional<Money> Money::parsing(std::string_view text)
{
    std::string cleaned = text::replacingAll(text, "kr", "");
    cleaned = text::removingWhiteSpace(cleaned);
    cleaned = text::replacingAll(cleaned, ",", ".");
    // U+2212 is the minus that formattedAmount() writes, so displayed amounts can be read back.
    cleaned = text::replacingAll(cleaned, "\u2212", "-");

    bool negative = false;
    std::string_view rest = cleaned;
    if (!rest.empty() && rest.front() == '-') {
        negative = true;
        rest.remove_prefix(1);
    }

    const auto point = rest.find('.');
    std::string_view kronorPiece = rest.substr(0, point);
    std::optional<std::string_view> orePiece;
    if (point != std::string_view::npos) {
        orePiece = rest.substr(point + 1);
        if (orePiece->find('.') != std::string_view::npos)
            return std::nullopt;
    }

    // An empty kronor piece passes here, which lets ",5" through.
    if (!text::allAsciiDigits(kronorPiece) || kronorPiece.size() > 15)
        return std::nullopt;
    if (kronorPiece.empty() && !orePiece)
        return std::nullopt;
    if (orePiece && (orePiece->size() > 2 || !text::allAsciiDigits(*orePiece)))
        return std::nullopt;

    // At most 15 digits: no overflow.
    const std::int64_t kronor = text::decimalInteger(kronorPiece).value_or(0);
    std::int64_t cents = 0;
    if (orePiece) {
        // A single decimal counts tens of öre: "5" is padded to "50", so ",5" is 50 öre.
        std::string padded(*orePiece);
        padded.resize(2, '0');
        cents = (padded[0] - '0') * 10 + (padded[1] - '0');
    }
    const std::int64_t value = kronor * 100 + cents;
    return Money{negative ? -value : value};
}

} // namespace varnolt

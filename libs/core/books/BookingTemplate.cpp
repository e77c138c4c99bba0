/*
 * Turns one amount into signed voucher lines according to a template, checks that a template is
 * fit for this, and supplies the Swedish texts, payment accounts and hashes that go with it. The
 * validate method runs the structural checks first and then drives apply with a few fixed amounts,
 * so the balance rule is tested by the same code that later produces the lines. Since apply does
 * not check the balance itself, a template has to pass validate before its lines can be relied on
 * to balance. Both methods only read the template and keep nothing between calls.
 */
#include "core/books/BookingTemplate.h"

#include <algorithm>

#include <boost/container_hash/hash.hpp>

#include "core/books/Account.h"
#include "core/foundation/CheckedArithmetic.h"
#include "core/foundation/Text.h"

namespace varnolt {

namespace {

// True for amountExcludingVat as well: that share is found by subtracting the VAT, so it needs a
// rate just like the two VAT shares.
bool isVatPart(TemplateLine::Part part)
{
    return part != TemplateLine::Part::amount;
}

// Amounts on which every template is tried: they differ in size and in how their VAT rounds.
constexpr std::array<std::int64_t, 5> balanceProbes{1, 99, 10000, 12345, 99999999};

} // namespace

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// newly added side. The empty view at the end is reached only by a value outside the enum. The
// views refer to string literals and stay valid for the whole run.
std::string_view title(TemplateLine::Side side)
{
    switch (side) {
    case TemplateLine::Side::debit:
        return "Debet";
    case TemplateLine::Side::credit:
        return "Kredit";
    }
    return {};
}

std::string_view title(TemplateLine::Part part)
{
    switch (part) {
    case TemplateLine::Part::amount:
        return "Hela beloppet";
    case TemplateLine::Part::amountExcludingVat:
        return "Belopp exkl. moms";
    case TemplateLine::Part::vatIncluded:
        return "Moms i beloppet";
    case TemplateLine::Part::vatOnTop:
        return "Moms ovanpå beloppet";
    }
    return {};
}

std::string_view title(TemplateCategory category)
{
    switch (category) {
    case TemplateCategory::purchase:
        return "Inköp och kostnader";
    case TemplateCategory::sale:
        return "Försäljning";
    case TemplateCategory::owner:
        return "Ägare och skatt";
    case TemplateCategory::other:
        return "Övrigt";
    }
    return {};
}

// Only private money depends on the legal form: 2893 for a limited company, 2018 for any other
// form. The same numbers are written into the texts of the title function for payment sources, so
// the two must be changed together.
std::int64_t account(PaymentSource source, LegalForm legalForm)
{
    switch (source) {
    case PaymentSource::businessAccount:
        return 1930;
    case PaymentSource::cash:
        return 1910;
    case PaymentSource::privateMoney:
        return legalForm == LegalForm::limitedCompany ? 2893 : 2018;
    }
    return 0;
}

std::string_view title(PaymentSource source, LegalForm legalForm)
{
    switch (source) {
    case PaymentSource::businessAccount:
        return "Företagskontot (1930)";
    case PaymentSource::cash:
        return "Kontant (1910)";
    case PaymentSource::privateMoney:
        return legalForm == LegalForm::limitedCompany ? "Privata pengar, skuld till ägaren (2893)"
                                                      : "Privata pengar (2018)";
    }
    return {};
}

// The message is built once, at construction. The case is copied rather than moved into the base,
// because the order in which the two arguments are evaluated is unspecified and messageFor must
// still see it intact.
TemplateError::TemplateError(TemplateErrorCase errorCase)
    : CasedError(errorCase, messageFor(errorCase))
{}

// Picks the text by the type of the case held. A case added to the variant without an overload in
// Messages does not compile.
std::string TemplateError::messageFor(const TemplateErrorCase& errorCase)
{
    struct Messages
    {
        std::string operator()(MissingName) const { return "Ge mallen ett namn."; }

        std::string operator()(TooFewLines) const { return "En mall behöver minst två rader."; }

        std::string operator()(InvalidAccount) const
        {
            return "Alla rader behöver ett giltigt konto (1000–8999).";
        }

        std::string operator()(VatPartsWithoutRate) const
        {
            return "Mallen har momsrader men ingen momssats.";
        }

        std::string operator()(Unbalanced) const
        {
            return "Mallen går inte jämnt ut: debet och kredit måste bli lika för alla belopp.";
        }
    };

    return std::visit(Messages{}, errorCase);
}

std::vector<std::pair<std::int64_t, Money>>
BookingTemplate::apply(Money amount, std::optional<std::int64_t> paymentAccount) const
{
    // In hundredths of a percent, so 25 % is 2500 and 10000 stands for the whole.
    const std::int64_t rate = vatRate.basisPoints;
    // The VAT shares are computed only when a line asks for them, so a rate that cannot divide
    // (−100 %) fails only for templates that use it.
    std::optional<Money> included;
    std::optional<Money> onTop;
    auto vatIncluded = [&] {
        // Takes the VAT out of an amount that already contains it: rate / (10000 + rate). At 2500,
        // an amount of 12500 gives 12500 × 2500 / 12500 = 2500.
        if (!included)
            included = amount.multiplied(rate, detail::checkedAdd(10000, rate));
        return *included;
    };
    auto vatOnTop = [&] {
        // Adds VAT to an amount without it, so the divisor is 10000 alone: at 2500, an amount of
        // 10000 gives 2500.
        if (!onTop)
            onTop = amount.multiplied(rate, 10000);
        return *onTop;
    };

    std::vector<std::pair<std::int64_t, Money>> result;
    for (const TemplateLine& line : lines) {
        Money value;
        switch (line.part) {
        case TemplateLine::Part::amount:
            value = amount;
            break;
        case TemplateLine::Part::amountExcludingVat:
            // Subtracting the already rounded VAT, instead of dividing a second time, makes this
            // share and the VAT included add up to the amount exactly, such as 10000 + 2500 =
            // 12500.
            value = amount - vatIncluded();
            break;
        case TemplateLine::Part::vatIncluded:
            value = vatIncluded();
            break;
        case TemplateLine::Part::vatOnTop:
            value = vatOnTop();
            break;
        }
        // Credits are negative, so the lines of a balanced template sum to zero, which is what
        // validate tests.
        if (line.side == TemplateLine::Side::credit)
            value = -value;
        // Tested on the rounded share, so a small amount may lose its VAT line and keep the
        // others. Leaving out a zero does not change the sum.
        if (value.isZero())
            continue;
        const std::int64_t lineAccount =
            line.isPayment && paymentAccount ? *paymentAccount : line.account;
        // Entries are not merged: two template lines on the same account give two entries.
        result.emplace_back(lineAccount, value);
    }
    return result;
}

void BookingTemplate::validate() const
{
    if (text::isBlank(name))
        throw TemplateError(TemplateError::MissingName{});
    if (lines.size() < 2)
        throw TemplateError(TemplateError::TooFewLines{});
    if (!std::ranges::all_of(
            lines, [](const TemplateLine& line) { return Account::isValidNumber(line.account); }))
        throw TemplateError(TemplateError::InvalidAccount{});
    const bool hasVatParts =
        std::ranges::any_of(lines, [](const TemplateLine& line) { return isVatPart(line.part); });
    // Has to come before the probes, because a rate of -10000 would make the divisor of the
    // included VAT zero in apply. A template without VAT parts may have any rate.
    if (hasVatParts && vatRate.basisPoints <= 0)
        throw TemplateError(TemplateError::VatPartsWithoutRate{});
    // Several amounts are tried because a rounding difference can show in one and vanish in
    // another. A debit of the amount against a credit of amountExcludingVat at 2500 fails: the
    // probe 10000 leaves 10000 - 8000 = 2000.
    for (std::int64_t probe : balanceProbes) {
        Money total;
        for (const auto& [account, amount] : apply(Money{probe}, std::nullopt))
            total += amount;
        if (!total.isZero())
            throw TemplateError(TemplateError::Unbalanced{});
    }
}

bool BookingTemplate::addsVatOnTop() const
{
    return std::ranges::any_of(
        lines, [](const TemplateLine& line) { return line.part == TemplateLine::Part::vatOnTop; });
}

bool BookingTemplate::hasPaymentLine() const
{
    return std::ranges::any_of(lines, [](const TemplateLine& line) { return line.isPayment; });
}

} // namespace varnolt

// Covers the same fields as the defaulted equality, so equal lines get equal hashes. A field taken
// out of the comparison must be taken out here too.
std::size_t
std::hash<varnolt::TemplateLine>::operator()(const varnolt::TemplateLine& line) const noexcept
{
    std::size_t seed = 0;
    boost::hash_combine(seed, std::hash<std::int64_t>{}(line.account));
    boost::hash_combine(seed, std::hash<int>{}(static_cast<int>(line.side)));
    boost::hash_combine(seed, std::hash<int>{}(static_cast<int>(line.part)));
    boost::hash_combine(seed, std::hash<bool>{}(line.isPayment));
    return seed;
}

std::size_t std::hash<varnolt::BookingTemplate>::operator()(
    const varnolt::BookingTemplate& bookingTemplate) const noexcept
{
    std::size_t seed = 0;
    boost::hash_combine(seed, std::hash<varnolt::Uuid>{}(bookingTemplate.id));
    boost::hash_combine(seed, std::hash<std::string>{}(bookingTemplate.name));
    boost::hash_combine(seed, std::hash<int>{}(static_cast<int>(bookingTemplate.category)));
    boost::hash_combine(seed, std::hash<varnolt::VatRate>{}(bookingTemplate.vatRate));
    // The seed is carried from line to line, so the order of the lines counts, as it does when two
    // templates are compared.
    for (const auto& line : bookingTemplate.lines)
        boost::hash_combine(seed, std::hash<varnolt::TemplateLine>{}(line));
    boost::hash_combine(seed, std::hash<bool>{}(bookingTemplate.isActive));
    boost::hash_combine(seed, std::hash<std::int64_t>{}(bookingTemplate.sortOrder));
    return seed;
}

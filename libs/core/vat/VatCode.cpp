/*
 * Describes how VAT codes tie ledger accounts to return boxes, checks that a list of codes does so
 * without contradiction, and supplies the starter list. A code yields its account and box pairs
 * through boxMappings, and VatMapping::fromCodes merges the pairs of all codes into one map or
 * throws a VatMappingError with a Swedish message. Lookups by account then read that map. The
 * starter list is built on first use and shared afterwards.
 */
#include "core/vat/VatCode.h"

#include <algorithm>

#include <boost/container_hash/hash.hpp>

namespace varnolt {

namespace {

// The separator is written before each number except the first, so boxes 10 and 30 give "10, 30"
// and an empty list gives an empty string.
std::string joinedNumbers(const std::vector<VatBox>& boxes)
{
    std::string text;
    for (VatBox box : boxes) {
        if (!text.empty())
            text += ", ";
        text += number(box);
    }
    return text;
}

} // namespace

std::string_view title(VatDirection direction)
{
    switch (direction) {
    case VatDirection::sale:
        return "Försäljning";
    case VatDirection::purchase:
        return "Inköp";
    }
    return {};
}

// A missing limit leaves that side open, so a code without limits is valid on any day.
bool VatCode::isValid(Day on) const
{
    if (validFrom && on < *validFrom)
        return false;
    return !validTo || on <= *validTo;
}

std::vector<std::pair<std::int64_t, VatBox>> VatCode::boxMappings() const
{
    std::vector<std::pair<std::int64_t, VatBox>> pairs;
    // A pair needs both its account and its box. An account without a box is left out silently and
    // so never reaches the mapping.
    if (baseAccount && baseBox)
        pairs.emplace_back(*baseAccount, *baseBox);
    if (outputVatAccount && outputVatBox)
        pairs.emplace_back(*outputVatAccount, *outputVatBox);
    // Input VAT has no box field of its own, so the account alone is enough to form the pair.
    if (inputVatAccount)
        pairs.emplace_back(*inputVatAccount, VatBox::inputVat);
    return pairs;
}

bool VatCode::requiresBuyerVatNumber() const
{
    // The presence test on baseBox must stand before the comparisons, which dereference it. The
    // direction test keeps a purchase code out even if it names one of these boxes.
    return direction == VatDirection::sale && baseBox
           && (*baseBox == VatBox::goodsToEu || *baseBox == VatBox::servicesToEu
               || *baseBox == VatBox::buyerLiableInSweden);
}

// messageFor is static, so it can be called here while the base class is still being constructed.
VatMappingError::VatMappingError(VatMappingErrorCase errorCase)
    : CasedError(errorCase, messageFor(errorCase))
{}

std::string VatMappingError::messageFor(const VatMappingErrorCase& errorCase)
{
    if (const auto* conflict = std::get_if<Conflict>(&errorCase))
        return "Konto " + std::to_string(conflict->account) + " är kopplat till flera rutor ("
               + joinedNumbers(conflict->boxes) + ") i momskoderna.";
    // With two alternatives in the variant, whatever is not a conflict must be this one. A third
    // alternative would make std::get throw std::bad_variant_access until it gets a branch of its
    // own.
    const auto& outOfRange = std::get<VatAccountOutOfRange>(errorCase);
    return "Momskoden " + outOfRange.code + " använder konto " + std::to_string(outOfRange.account)
           + " för moms. Momskonton ska ligga i 2610–2649.";
}

// Several codes may share an account as long as they agree on the box: MP3 and MPL both send 3003
// to box 05, and IP1, IP2 and IP3 all send 2641 to box 48. A failure discards the partly filled
// map, so the caller gets either a complete mapping or an exception.
VatMapping VatMapping::fromCodes(const std::vector<VatCode>& codes)
{
    VatMapping mapping;
    for (const VatCode& code : codes) {
        // The range applies to the two VAT accounts, not to the base account. It is tested on the
        // fields rather than on the pairs, so an output VAT account without a box is checked too.
        for (const auto& vatAccount : {code.outputVatAccount, code.inputVatAccount})
            if (vatAccount && !isVatAccount(*vatAccount))
                throw VatMappingError(VatMappingError::VatAccountOutOfRange{code.id, *vatAccount});
        for (const auto& [account, box] : code.boxMappings()) {
            // emplace keeps an existing entry and returns an iterator to it, which lets the next
            // line compare the earlier box with the new one.
            auto [it, inserted] = mapping.boxes.emplace(account, box);
            if (!inserted && it->second != box) {
                std::vector<VatBox> boxes{it->second, box};
                // Sorting makes the error independent of the order of the codes: box 30 met before
                // box 10 is still reported as "10, 30".
                std::sort(boxes.begin(), boxes.end());
                throw VatMappingError(VatMappingError::Conflict{account, boxes});
            }
        }
    }
    return mapping;
}

std::optional<VatBox> VatMapping::box(std::int64_t account) const
{
    // find leaves the map untouched; the index operator would insert unknown accounts and is not
    // available on a const map.
    if (auto it = boxes.find(account); it != boxes.end())
        return it->second;
    return std::nullopt;
}

bool VatMapping::isVatAccount(std::int64_t account)
{
    return account >= 2610 && account <= 2649;
}

namespace VatCatalog {

namespace {

// Lets the table below be written one call per code, without the fields that are the same at first
// for all of them: both validity limits start absent and sortOrder starts at 0. The rate is in
// hundredths of a percent, so 2500 is 25 %.
VatCode code(std::string id,
             std::string name,
             VatDirection direction,
             std::int64_t rate,
             std::optional<std::int64_t> baseAccount,
             std::optional<VatBox> baseBox,
             std::optional<std::int64_t> outputVatAccount,
             std::optional<VatBox> outputVatBox,
             std::optional<std::int64_t> inputVatAccount,
             std::string invoiceText,
             bool isActive)
{
    // The values are matched to the fields of VatCode by position, so the order here must follow
    // the declaration order of the struct.
    return VatCode{std::move(id),
                   std::move(name),
                   direction,
                   VatRate{rate},
                   baseAccount,
                   baseBox,
                   outputVatAccount,
                   outputVatBox,
                   inputVatAccount,
                   std::move(invoiceText),
                   std::nullopt,
                   std::nullopt,
                   isActive,
                   0};
}

// Builds the list in display order and then fills in what depends on a code's place in it.
std::vector<VatCode> buildStarter()
{
    using enum VatBox;
    constexpr auto sale = VatDirection::sale;
    constexpr auto purchase = VatDirection::purchase;
    constexpr auto none = std::nullopt;
    // Sales with VAT have a base and an output account, and sales at rate 0 have a base account
    // alone. Ordinary purchases have just an input account. Reverse-charge and import purchases
    // have all three, since output VAT is reported and input VAT deducted on the same purchase:
    // IOBS sends 4425 to box 24, 2614 to box 30 and 2647 to box 48. The list as a whole must stay
    // free of conflicts for VatMapping::fromCodes to accept it.
    std::vector<VatCode> codes{
        code("MP1", "Försäljning 25 %", sale, 2500, 3001, sales, 2611, outputVat25, none, "", true),
        code("MP2", "Försäljning 12 %", sale, 1200, 3002, sales, 2621, outputVat12, none, "", true),
        code("MP3", "Försäljning 6 %", sale, 600, 3003, sales, 2631, outputVat6, none, "", true),
        code("MPL",
             "Försäljning livsmedel 6 % (tillfälligt sänkt)",
             sale,
             600,
             3003,
             sales,
             2631,
             outputVat6,
             none,
             "",
             false),
        code("MF",
             "Momsfri försäljning",
             sale,
             0,
             3004,
             otherExempt,
             none,
             none,
             none,
             "Momsfri försäljning",
             true),
        code("UTT",
             "Eget uttag 25 %",
             sale,
             2500,
             3401,
             withdrawals,
             2612,
             outputVat25,
             none,
             "",
             false),
        code("OBS",
             "Byggtjänst, omvänd betalningsskyldighet",
             sale,
             0,
             3231,
             buyerLiableInSweden,
             none,
             none,
             none,
             "Omvänd betalningsskyldighet",
             true),
        code("EUT",
             "Tjänst till företag i annat EU-land",
             sale,
             0,
             3308,
             servicesToEu,
             none,
             none,
             none,
             "Omvänd betalningsskyldighet (Reverse charge, artikel 196 i direktiv 2006/112/EG)",
             false),
        code("EUV",
             "Varor till företag i annat EU-land",
             sale,
             0,
             3108,
             goodsToEu,
             none,
             none,
             none,
             "Unionsintern leverans, artikel 138 i direktiv 2006/112/EG",
             false),
        code("EXV",
             "Export av varor utanför EU",
             sale,
             0,
             3105,
             goodsOutsideEu,
             none,
             none,
             none,
             "Export, momsfri",
             false),
        code("EXT",
             "Tjänst till land utanför EU",
             sale,
             0,
             3305,
             otherServicesAbroad,
             none,
             none,
             none,
             "Tjänsten är omsatt utanför Sverige",
             false),
        code("IP1", "Inköp 25 %", purchase, 2500, none, none, none, none, 2641, "", true),
        code("IP2", "Inköp 12 %", purchase, 1200, none, none, none, none, 2641, "", true),
        code("IP3", "Inköp 6 %", purchase, 600, none, none, none, none, 2641, "", true),
        code("IOBS",
             "Inköp byggtjänst, omvänd betalningsskyldighet 25 %",
             purchase,
             2500,
             4425,
             servicesInSweden,
             2614,
             reverseChargeVat25,
             2647,
             "",
             true),
        code("IVS",
             "Inköp varor i Sverige, omvänd betalningsskyldighet 25 %",
             purchase,
             2500,
             4415,
             goodsInSweden,
             2614,
             reverseChargeVat25,
             2647,
             "",
             false),
        code("IEUT",
             "Inköp tjänst från EU-land 25 %",
             purchase,
             2500,
             4535,
             servicesFromEu,
             2614,
             reverseChargeVat25,
             2645,
             "",
             true),
        code("IEUV",
             "Inköp varor från EU-land 25 %",
             purchase,
             2500,
             4515,
             goodsFromEu,
             2614,
             reverseChargeVat25,
             2645,
             "",
             false),
        code("IUT",
             "Inköp tjänst från land utanför EU 25 %",
             purchase,
             2500,
             4531,
             servicesFromOutsideEu,
             2614,
             reverseChargeVat25,
             2645,
             "",
             false),
        code("IMP",
             "Import av varor 25 %",
             purchase,
             2500,
             4545,
             importBase,
             2615,
             importVat25,
             2645,
             "",
             false),
    };
    // Index 3 is MPL, the temporarily reduced food rate. It is addressed by position, so a row
    // inserted or moved above it would give these limits to another code.
    codes[3].validFrom = Day::fromYmd(2026, 4, 1);
    codes[3].validTo = Day::fromYmd(2027, 12, 31);
    // Runs after the table is complete so that sortOrder equals the position: MP1 gets 0 and IMP
    // gets 19.
    for (std::size_t i = 0; i < codes.size(); ++i)
        codes[i].sortOrder = static_cast<std::int64_t>(i);
    return codes;
}

} // namespace

const std::vector<VatCode>& starter()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together. The returned reference stays valid until the program ends.
    static const std::vector<VatCode> codes = buildStarter();
    return codes;
}

} // namespace VatCatalog

} // namespace varnolt

// Mixes in all fifteen-odd values that equality compares, so equal codes hash equally; a field
// added to VatCode should be added here as well to keep codes that differ just in it apart.
std::size_t std::hash<varnolt::VatCode>::operator()(const varnolt::VatCode& code) const noexcept
{
    std::size_t seed = 0;
    boost::hash_combine(seed, std::hash<std::string>{}(code.id));
    boost::hash_combine(seed, std::hash<std::string>{}(code.name));
    boost::hash_combine(seed, std::hash<int>{}(static_cast<int>(code.direction)));
    boost::hash_combine(seed, std::hash<varnolt::VatRate>{}(code.rate));
    boost::hash_combine(seed, std::hash<std::optional<std::int64_t>>{}(code.baseAccount));
    boost::hash_combine(seed, std::hash<std::optional<varnolt::VatBox>>{}(code.baseBox));
    boost::hash_combine(seed, std::hash<std::optional<std::int64_t>>{}(code.outputVatAccount));
    boost::hash_combine(seed, std::hash<std::optional<varnolt::VatBox>>{}(code.outputVatBox));
    boost::hash_combine(seed, std::hash<std::optional<std::int64_t>>{}(code.inputVatAccount));
    boost::hash_combine(seed, std::hash<std::string>{}(code.invoiceText));
    boost::hash_combine(seed, std::hash<std::optional<varnolt::Day>>{}(code.validFrom));
    boost::hash_combine(seed, std::hash<std::optional<varnolt::Day>>{}(code.validTo));
    boost::hash_combine(seed, std::hash<bool>{}(code.isActive));
    boost::hash_combine(seed, std::hash<std::int64_t>{}(code.sortOrder));
    return seed;
}

/*
 * Sorts account numbers into the eight BAS classes, names those classes in Swedish and supplies
 * the two built-in account lists. A number's class comes from dividing it by 1000; a range check
 * on the quotient sends whatever does not fit to a fallback class, so classifying always gives an
 * answer. Each list is built once, on first use, and handed out by const reference. Hashing covers
 * the same fields as equality, so accounts can be keys in unordered containers.
 */
#include "core/books/Account.h"

#include <boost/container_hash/hash.hpp>

namespace varnolt {

// 1930 / 1000 gives 1, an asset, while 999 gives 0 and 9500 gives 9, and both of those take the
// fallback. The result therefore does not tell whether the number is a valid one; isValidNumber
// does.
AccountKind accountKind(std::int64_t number)
{
    return accountKindFromRawValue(number / 1000).value_or(AccountKind::financialAndResult);
}

std::optional<AccountKind> accountKindFromRawValue(std::int64_t rawValue)
{
    // The bounds are the first and last enumerators and must move with them if a class is added.
    // The test has to come before the cast, which would turn any number into an AccountKind
    // without complaint, even one that names no class.
    if (rawValue < 1 || rawValue > 8)
        return std::nullopt;
    return static_cast<AccountKind>(rawValue);
}

// The views point at string literals, so they stay valid for as long as the program runs. Classes
// 5 and 6 share one text, so a title cannot be used to identify a class.
std::string_view title(AccountKind kind)
{
    switch (kind) {
    case AccountKind::asset:
        return "Tillgångar";
    case AccountKind::equityAndLiability:
        return "Eget kapital och skulder";
    case AccountKind::revenue:
        return "Rörelsens inkomster";
    case AccountKind::goods:
        return "Varor, material och tjänster";
    case AccountKind::otherExternalCosts:
    case AccountKind::otherExternalCosts2:
        return "Övriga externa kostnader";
    case AccountKind::staffAndDepreciation:
        return "Personal och avskrivningar";
    case AccountKind::financialAndResult:
        return "Finansiella poster och resultat";
    }
    // Reached only by a value that is none of the enumerators, since each of those returns above.
    // Leaving out a default label lets compilers warn when a new class has no case.
    return {};
}

// For a kind obtained from accountKind, a number outside 1000 to 8999 gives false, because its
// fallback is financialAndResult.
bool isBalanceSheet(AccountKind kind)
{
    return kind == AccountKind::asset || kind == AccountKind::equityAndLiability;
}

std::string Account::title() const
{
    // An empty name still leaves the separating space: "1930 ".
    return std::to_string(number) + " " + name;
}

bool Account::isValidNumber(std::int64_t number)
{
    // These are exactly the numbers whose division by 1000 gives 1 to 8 (1000 gives 1, 8999 gives
    // 8), so for them kind() does not need the fallback.
    return number >= 1000 && number <= 8999;
}

namespace BASChart {

namespace {

// Turns pairs of number and name into active accounts, in the order given. Nothing is sorted and
// no duplicate is dropped, so the lists below must themselves be written in ascending order and
// without repeats.
std::vector<Account>
activeAccounts(std::initializer_list<std::pair<std::int64_t, const char*>> entries)
{
    std::vector<Account> accounts;
    accounts.reserve(entries.size());
    for (const auto& [number, name] : entries)
        accounts.push_back(Account{number, name, true});
    return accounts;
}

} // namespace

// The static is initialised on the first call, once even if several threads arrive together, and
// the reference stays valid until static objects are destroyed at exit. A new account must go in
// at its place by number. Names are not unique (2019 and 8999 are both "Årets resultat"), so look
// accounts up by number.
const std::vector<Account>& starter()
{
    static const std::vector<Account> accounts = activeAccounts({
        // Class 1
        {1220, "Inventarier, verktyg och installationer"},
        {1224, "Datorer (ej för produktion)"},
        {1226, "Bilar och transportmedel (ej för produktion)"},
        {1229, "Ackumulerade avskrivningar på inventarier, verktyg och installationer"},
        {1460, "Lager av handelsvaror"},
        {1510, "Kundfordringar"},
        {1630, "Avräkning för skatter och avgifter (skattekonto)"},
        {1650, "Momsfordran"},
        {1680, "Andra kortfristiga fordringar"},
        {1710, "Förutbetalda hyreskostnader"},
        {1790, "Övriga förutbetalda kostnader och upplupna intäkter"},
        {1910, "Kassa"},
        {1920, "PlusGiro"},
        {1930, "Företagskonto"},
        {1940, "Övriga bankkonton"},
        // Class 2
        {2010, "Eget kapital"},
        {2011, "Egna varuuttag"},
        {2013, "Övriga egna uttag"},
        {2017, "Årets kapitaltillskott"},
        {2018, "Övriga egna insättningar"},
        {2019, "Årets resultat"},
        {2110, "Periodiseringsfonder"},
        {2350, "Andra långfristiga skulder till kreditinstitut"},
        {2440, "Leverantörsskulder"},
        {2510, "Skatteskulder"},
        {2611, "Utgående moms på försäljning inom Sverige, 25 %"},
        {2612, "Utgående moms på egna uttag, 25 %"},
        {2614, "Utgående moms omvänd betalningsskyldighet, 25 %"},
        {2615, "Utgående moms import av varor, 25 %"},
        {2621, "Utgående moms på försäljning inom Sverige, 12 %"},
        {2624, "Utgående moms omvänd betalningsskyldighet, 12 %"},
        {2631, "Utgående moms på försäljning inom Sverige, 6 %"},
        {2634, "Utgående moms omvänd betalningsskyldighet, 6 %"},
        {2641, "Debiterad ingående moms"},
        {2645, "Beräknad ingående moms på förvärv från utlandet"},
        {2647, "Ingående moms omvänd betalningsskyldighet varor och tjänster i Sverige"},
        {2650, "Redovisningskonto för moms"},
        {2710, "Personalskatt"},
        {2730, "Lagstadgade sociala avgifter och särskild löneskatt"},
        {2890, "Övriga kortfristiga skulder"},
        {2990, "Övriga upplupna kostnader och förutbetalda intäkter"},
        // Class 3
        {3001, "Försäljning inom Sverige, 25 % moms"},
        {3002, "Försäljning inom Sverige, 12 % moms"},
        {3003, "Försäljning inom Sverige, 6 % moms"},
        {3004, "Försäljning inom Sverige, momsfri"},
        {3105, "Försäljning varor till land utanför EU"},
        {3106, "Försäljning varor till annat EU-land, momspliktig"},
        {3108, "Försäljning varor till annat EU-land, momsfri"},
        {3231, "Försäljning inom byggsektorn, omvänd betalningsskyldighet moms"},
        {3305, "Försäljning tjänster till land utanför EU"},
        {3308, "Försäljning tjänster till annat EU-land"},
        {3401, "Egna uttag momspliktiga, 25 %"},
        {3540, "Faktureringsavgifter"},
        {3740, "Öres- och kronutjämning"},
        {3911, "Hyresintäkter"},
        {3999, "Övriga rörelseintäkter"},
        // Class 4
        {4010, "Inköp av handelsvaror i Sverige"},
        {4310, "Inköp av råvaror och material i Sverige"},
        {4415, "Inköp av råvaror och material i Sverige, omvänd betalningsskyldighet, 25 % moms"},
        {4425, "Inköp av tjänster i Sverige, omvänd betalningsskyldighet, 25 % moms"},
        {4515, "Inköp av råvaror och material från annat EU-land, 25 %"},
        {4531, "Inköp av tjänster från ett land utanför EU, 25 % moms"},
        {4535, "Inköp av tjänster från annat EU-land, 25 %"},
        {4545, "Import av råvaror och material, 25 % moms"},
        {4610, "Inköp av tjänster och underentreprenader"},
        // Class 5
        {5010, "Lokalhyra"},
        {5090, "Övriga lokalkostnader"},
        {5160, "Städning och renhållning"},
        {5410, "Förbrukningsinventarier"},
        {5420, "Programvaror"},
        {5460, "Förbrukningsmaterial"},
        {5480, "Arbetskläder och skyddsmaterial"},
        {5500, "Reparation och underhåll"},
        {5610, "Personbils- och mc-kostnader, m.m."},
        {5611, "Drivmedel för personbilar, mc, m.m."},
        {5800, "Resekostnader"},
        {5810, "Biljetter"},
        {5890, "Övriga resekostnader"},
        {5910, "Annonsering"},
        {5930, "Reklamtrycksaker och direktreklam"},
        // Class 6
        {6071, "Representation, avdragsgill"},
        {6072, "Representation, ej avdragsgill"},
        {6110, "Kontorsmateriel"},
        {6150, "Trycksaker"},
        {6211, "Fast telefoni"},
        {6212, "Mobiltelefon"},
        {6230, "Datakommunikation"},
        {6250, "Porto"},
        {6310, "Företagsförsäkringar"},
        {6530, "Redovisningstjänster"},
        {6540, "IT-tjänster"},
        {6550, "Konsultarvoden"},
        {6570, "Bankkostnader"},
        {6970, "Tidningar, facklitteratur, m.m."},
        {6981, "Föreningsavgifter, avdragsgilla"},
        {6982, "Föreningsavgifter, ej avdragsgilla"},
        {6991, "Övriga externa kostnader, avdragsgilla"},
        {6992, "Övriga externa kostnader, ej avdragsgilla"},
        // Class 7
        {7832, "Avskrivningar på inventarier, verktyg och installationer"},
        // Class 8
        {8310, "Ränteintäkter från omsättningstillgångar"},
        {8313, "Ränteintäkter från kortfristiga fordringar"},
        {8314, "Skattefria ränteintäkter"},
        {8410, "Räntekostnader för långfristiga skulder"},
        {8423, "Räntekostnader för skatter och avgifter"},
        {8999, "Årets resultat"},
    });
    return accounts;
}

// Holds only the additions to starter(); no number stands in both lists. Their numbers interleave,
// though: 2081 belongs between 2019 and 2110, so appending one list to the other does not give an
// ascending whole. A map keyed by number, such as AccountChart, puts them in order.
const std::vector<Account>& limitedCompany()
{
    static const std::vector<Account> accounts = activeAccounts({
        {2081, "Aktiekapital"},
        {2086, "Reservfond"},
        {2091, "Balanserad vinst eller förlust"},
        {2093, "Erhållna aktieägartillskott"},
        {2098, "Vinst eller förlust från föregående år"},
        {2099, "Årets resultat"},
        {2512, "Beräknad inkomstskatt"},
        {2518, "Betald F-skatt"},
        {2893, "Skulder till närstående personer, kortfristig del"},
        {2898, "Outtagen vinstutdelning"},
        {8811, "Avsättning till periodiseringsfond"},
        {8819, "Återföring från periodiseringsfond"},
        {8910, "Skatt som belastar årets resultat"},
    });
    return accounts;
}

} // namespace BASChart

} // namespace varnolt

// May use only fields that operator== compares, or equal accounts could get different hashes. A
// field added to Account joins the defaulted comparison by itself, but has to be added here by
// hand to affect the hash.
std::size_t std::hash<varnolt::Account>::operator()(const varnolt::Account& a) const noexcept
{
    std::size_t seed = 0;
    boost::hash_combine(seed, a.number);
    boost::hash_combine(seed, a.name);
    boost::hash_combine(seed, a.isActive);
    return seed;
}

/*
 * Turns a ledger snapshot into the fields of two Swedish tax forms, NE and INK2. Static tables map
 * account ranges to fields; each constructor sums the ledger per table row in öre, places result
 * or balance accounts that no row covers, moves net tax and VAT claims to the receivables and adds
 * the result not yet carried to equity. Only then are the sums rounded, since kronorAddingUp()
 * needs the final öre to make the fields add up. Sums and kronor belong to a table's rows by
 * position, so rows, sums and kronor must keep the same order throughout.
 */
#include "core/yearend/TaxForms.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <map>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/container_hash/hash.hpp>

namespace varnolt {

namespace {

using Range = AccountNumberRange;

// An empty list holds no account, which is how a form line without accounts stays at zero and how
// a mapping without exclusions excludes nothing. Both ends of a range belong to it, as one-account
// ranges such as 3004-3004 require.
bool inAny(const std::vector<Range>& ranges, std::int64_t account)
{
    for (const Range& range : ranges)
        if (range.contains(account))
            return true;
    return false;
}

// Öre to whole kronor, the öre dropped toward zero.
std::int64_t kronorTowardZero(Money amount)
{
    return amount.ore / 100;
}

// The year's change on the listed accounts, debit positive, so a caller after income has to negate
// it. An account listed twice would count twice; one without a balance in the ledger adds nothing.
Money changeOf(const LedgerSnapshot& ledger, std::initializer_list<std::int64_t> accounts)
{
    Money total = Money::zero;
    for (const AccountBalance& balance : ledger.balances())
        for (std::int64_t account : accounts)
            if (balance.account.number == account)
                total += balance.change;
    return total;
}

// Result accounts are read by their change over the year, balance-sheet accounts by their closing
// balance.
enum class Amount { change, closing };

// Each balance counts once, however many of the ranges hold its account.
template <typename Covers>
Money summed(const LedgerSnapshot& ledger, Amount amount, bool creditPositive, Covers covers)
{
    Money total = Money::zero;
    for (const AccountBalance& balance : ledger.balances())
        if (covers(balance.account.number))
            total += amount == Amount::change ? balance.change : balance.closing();
    // Balances are debit positive in the ledger, so the sign is turned once, here, for fields that
    // show a credit as a positive figure. A closing balance of -500 on a debt account thus becomes
    // 500 on its field.
    return creditPositive ? -total : total;
}

// The sum of each mapping, in öre, signed as its field shows it.
template <typename Mapping>
std::vector<Money>
mappedSums(const LedgerSnapshot& ledger, const std::vector<Mapping>& mappings, Amount amount)
{
    // One sum per mapping, in the order of the table: sums[i] belongs to mappings[i]. The later
    // steps change sums in place but must not add, remove or reorder any. An account held by two
    // mappings would be counted in both.
    std::vector<Money> sums;
    sums.reserve(mappings.size());
    for (const Mapping& mapping : mappings)
        sums.push_back(summed(ledger, amount, mapping.creditPositive, [&](std::int64_t account) {
            return mapping.covers(account);
        }));
    return sums;
}

// Returns a reference into `sums`, so that callers can adjust a field's sum before it is rounded.
// A code missing from the table is a programming error and throws instead of letting the amount
// disappear.
template <typename Mapping>
Money& sumOf(std::vector<Money>& sums, const std::vector<Mapping>& mappings, std::string_view code)
{
    for (std::size_t i = 0; i < mappings.size(); ++i)
        if (mappings[i].code == code)
            return sums[i];
    throw std::logic_error("no such field");
}

template <typename Mapping>
NEForm::Field fieldOf(const Mapping& mapping, std::int64_t kronor)
{
    // The empty last member is the code for negative amounts. It is filled in below for INK2
    // mappings only; the branch is not compiled for NE mappings, whose fields keep it empty.
    NEForm::Field field{mapping.code, mapping.title, kronor, mapping.sru, std::nullopt};
    if constexpr (std::is_same_v<Mapping, INK2Form::Mapping>)
        field.negativeSru = mapping.negativeSru;
    return field;
}

// Accounts the chart takes (it takes 1000-8999) that no line of a form names. Their net stands on
// the form's income line when it is a credit and on its cost line when a debit, so the lines still
// add up to the year's result.
struct Stray
{
    // Must not overlap the ranges of the form's own mappings, or the accounts would count twice.
    Range range;
    // Code of the field that takes a net credit. It may be the same as `cost` when that one field
    // can show either sign.
    const char* income = nullptr;
    // Code of the field that takes a net debit.
    const char* cost = nullptr;
};

template <typename Mapping>
void addStrays(const LedgerSnapshot& ledger,
               const std::vector<Mapping>& mappings,
               std::vector<Money>& sums,
               std::initializer_list<Stray> strays)
{
    for (const Stray& stray : strays) {
        // The whole range is netted before a side is chosen, so it lands on one line only. With 5
        // 000 kronor in credit and 2 000 in debit on 8500-8998, the net debit is -3 000 and the NE
        // form's income line R4 gains 3 000, while its cost line R8 is left alone.
        const Money debit = summed(ledger, Amount::change, false, [&](std::int64_t account) {
            return stray.range.contains(account);
        });
        const char* code = debit < Money::zero ? stray.income : stray.cost;
        // The net debit is turned to the sign of the chosen field: a credit-positive field gets it
        // negated, others get it as it is. A code that no mapping has would match nothing and
        // leave the amount out without an error, so strays must name existing fields.
        for (std::size_t i = 0; i < mappings.size(); ++i)
            if (mappings[i].code == code)
                sums[i] += mappings[i].creditPositive ? -debit : debit;
    }
}

// A net debit on tax accounts at the year's end is a claim on the tax office, not a negative
// debt: it moves from the debt's field (credit positive) to the receivables' (debit positive).
template <typename Mapping>
void receivableFromTaxDebt(std::vector<Money>& sums,
                           const std::vector<Mapping>& mappings,
                           Money netCredit,
                           std::string_view debtField,
                           std::string_view receivableField)
{
    // `netCredit` is passed by value on purpose of the arithmetic below: the INK2 constructor
    // hands over the very sum that the first subtraction changes, and the second must still use
    // the old figure.
    if (netCredit >= Money::zero)
        return;
    // Subtracting the negative credit raises both fields. With a net debit of 4 000 kronor on the
    // tax accounts, `netCredit` is -4 000; the debt's field goes from -4 000 to zero and the
    // receivables gain 4 000. Both sides of the balance sheet grow by the same amount, so they
    // stay equal.
    sumOf(sums, mappings, debtField) -= netCredit;
    sumOf(sums, mappings, receivableField) -= netCredit;
}

// Accounts of the balance sheet that no field of a form names, each on the field nearest to it,
// so that the form's assets and its equity and liabilities add up to the balance sheet's.
struct BalanceStray
{
    // As for Stray, the range must lie outside the form's own mappings.
    Range range;
    // One field whatever the sign of the balance, as a balance account stays on its side of the
    // form.
    const char* field = nullptr;
};

template <typename Mapping>
void addBalanceStrays(const LedgerSnapshot& ledger,
                      const std::vector<Mapping>& mappings,
                      std::vector<Money>& sums,
                      std::initializer_list<BalanceStray> strays)
{
    for (const BalanceStray& stray : strays) {
        // The closing balance is taken, not the change as in addStrays(), since the form's balance
        // part shows the position at the year's end.
        const Money debit = summed(ledger, Amount::closing, false, [&](std::int64_t account) {
            return stray.range.contains(account);
        });
        // A debit on a field of equity or liabilities lowers it, and a credit on an asset field
        // lowers that. With 700 kronor in credit on 2000-2079, `debit` is -700 and field 2.28
        // rises by 700.
        for (std::size_t i = 0; i < mappings.size(); ++i)
            if (mappings[i].code == stray.field)
                sums[i] += mappings[i].creditPositive ? -debit : debit;
    }
}

// The one rounding rule of the forms. A total (the year's result, the assets, the equity and
// liabilities) is its öre sum with the öre dropped toward zero. Each of its fields is its own öre
// sum rounded to a whole krona next to it, so that the fields add up to that total exactly: first
// rounded down, then the kronor still missing go one each to the fields that had the most öre
// dropped (the earlier field first among equals). `parts` are signed as they count toward the
// total; so are the kronor returned.
std::vector<std::int64_t> kronorAddingUp(const std::vector<Money>& parts)
{
    // Take parts of 10.60, 20.70 and -5.50 kronor. Rounded down they are 10, 20 and -6, together
    // 24, with 60, 70 and 50 öre dropped. The total is 25.80, so 25, and one krona is missing. It
    // goes to the second part, which dropped the most, giving 10, 21 and -6.
    std::vector<std::int64_t> kronor;
    std::vector<std::int64_t> dropped;
    kronor.reserve(parts.size());
    dropped.reserve(parts.size());
    std::int64_t roundedDown = 0;
    for (const Money part : parts) {
        std::int64_t whole = part.ore / 100;
        std::int64_t rest = part.ore % 100;
        // C++ division goes toward zero, while the method needs rounding down so that the dropped
        // öre lie between 0 and 99. For -550 öre the division gives -5 and -50, corrected here to
        // -6 and 50.
        if (rest < 0) {
            whole -= 1;
            rest += 100;
        }
        kronor.push_back(whole);
        dropped.push_back(rest);
        roundedDown += whole;
    }
    // Taken from the öre sum, before any part is rounded, since this is the figure the fields have
    // to reach.
    const std::int64_t total = sum(parts).ore / 100;
    // Never negative, and never more than the fields that dropped öre: the dropped öre add up to
    // the total's own öre plus the missing kronor.
    std::int64_t missing = total - roundedDown;
    // Positions are sorted instead of the amounts, so that `kronor` keeps the order of `parts` and
    // callers can match it to their mappings.
    std::vector<std::size_t> order(parts.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The sort has to be stable: it is what lets the earlier field win among equals and gives the
    // same form each time for the same ledger.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return dropped[a] > dropped[b];
    });
    for (std::size_t i : order) {
        // The order is by falling öre, so the first part without any ends the search. A part that
        // was in whole kronor already is therefore never changed, and a field of zero stays zero.
        if (missing <= 0 || dropped[i] == 0)
            break;
        kronor[i] += 1;
        --missing;
    }
    return kronor;
}

// The kronor of each mapped sum (signed as its field shows it) by kronorAddingUp(), over the
// fields in [first, last): each counts toward the total as it shows, or negated.
template <typename Mapping>
std::vector<std::int64_t> fieldKronor(const std::vector<Mapping>& mappings,
                                      const std::vector<Money>& sums,
                                      std::size_t first,
                                      std::size_t last,
                                      bool costsCountDown)
{
    std::vector<Money> parts;
    // Costs are negated so that the parts add up to a result and not to a plain sum. Income of
    // 100.60 and costs of 40.30 become 100 and -41 rounded down, while the total of 60.30 gives
    // 60. The missing krona goes to the cost, which dropped 70 öre, making it -40.
    for (std::size_t i = first; i < last; ++i)
        parts.push_back(costsCountDown && !mappings[i].creditPositive ? -sums[i] : sums[i]);
    std::vector<std::int64_t> kronor = kronorAddingUp(parts);
    // Costs go back to the sign their field shows, so -40 becomes 40 again. `kronor` starts at
    // zero while the mappings start at `first`, hence the shifted index.
    for (std::size_t i = first; i < last; ++i)
        if (costsCountDown && !mappings[i].creditPositive)
            kronor[i - first] = -kronor[i - first];
    return kronor;
}

// The index of the first mapping with this code.
template <typename Mapping>
std::size_t indexOf(const std::vector<Mapping>& mappings, std::string_view code)
{
    for (std::size_t i = 0; i < mappings.size(); ++i)
        if (mappings[i].code == code)
            return i;
    throw std::logic_error("no such field");
}

NEForm::Mapping neMapping(const char* code,
                          const char* title,
                          std::vector<Range> ranges,
                          bool creditPositive,
                          std::int64_t sru)
{
    return NEForm::Mapping{code, title, std::move(ranges), creditPositive, sru};
}

// The SRU codes of the INK2R fields: the code, and the code for a negative amount where the form
// has one.
const std::map<std::string, std::pair<std::int64_t, std::optional<std::int64_t>>>& sruCodes()
{
    // Built on the first call and then kept, so references into it stay valid. mapping() looks
    // codes up with at(), so each field in the INK2 tables needs an entry here. A second number is
    // given only for fields that can show either sign, such as 3.2 and 3.13.
    static const std::map<std::string, std::pair<std::int64_t, std::optional<std::int64_t>>> codes{
        {"2.1", {7201, std::nullopt}},  {"2.2", {7202, std::nullopt}},
        {"2.3", {7214, std::nullopt}},  {"2.4", {7215, std::nullopt}},
        {"2.5", {7216, std::nullopt}},  {"2.6", {7217, std::nullopt}},
        {"2.7", {7230, std::nullopt}},  {"2.8", {7231, std::nullopt}},
        {"2.9", {7233, std::nullopt}},  {"2.10", {7232, std::nullopt}},
        {"2.11", {7234, std::nullopt}}, {"2.12", {7235, std::nullopt}},
        {"2.13", {7241, std::nullopt}}, {"2.14", {7242, std::nullopt}},
        {"2.15", {7243, std::nullopt}}, {"2.16", {7244, std::nullopt}},
        {"2.17", {7245, std::nullopt}}, {"2.18", {7246, std::nullopt}},
        {"2.19", {7251, std::nullopt}}, {"2.20", {7252, std::nullopt}},
        {"2.21", {7261, std::nullopt}}, {"2.22", {7262, std::nullopt}},
        {"2.23", {7263, std::nullopt}}, {"2.24", {7270, std::nullopt}},
        {"2.25", {7271, std::nullopt}}, {"2.26", {7281, std::nullopt}},
        {"2.27", {7301, std::nullopt}}, {"2.28", {7302, std::nullopt}},
        {"2.29", {7321, std::nullopt}}, {"2.30", {7322, std::nullopt}},
        {"2.31", {7323, std::nullopt}}, {"2.32", {7331, std::nullopt}},
        {"2.33", {7332, std::nullopt}}, {"2.34", {7333, std::nullopt}},
        {"2.35", {7350, std::nullopt}}, {"2.36", {7351, std::nullopt}},
        {"2.37", {7352, std::nullopt}}, {"2.38", {7353, std::nullopt}},
        {"2.39", {7354, std::nullopt}}, {"2.40", {7360, std::nullopt}},
        {"2.41", {7361, std::nullopt}}, {"2.42", {7362, std::nullopt}},
        {"2.43", {7363, std::nullopt}}, {"2.44", {7364, std::nullopt}},
        {"2.45", {7365, std::nullopt}}, {"2.46", {7366, std::nullopt}},
        {"2.47", {7367, std::nullopt}}, {"2.48", {7369, std::nullopt}},
        {"2.49", {7368, std::nullopt}}, {"2.50", {7370, std::nullopt}},
        {"3.1", {7410, std::nullopt}},  {"3.2", {7411, 7510}},
        {"3.3", {7412, std::nullopt}},  {"3.4", {7413, std::nullopt}},
        {"3.5", {7511, std::nullopt}},  {"3.6", {7512, std::nullopt}},
        {"3.7", {7513, std::nullopt}},  {"3.8", {7514, std::nullopt}},
        {"3.9", {7515, std::nullopt}},  {"3.10", {7516, std::nullopt}},
        {"3.11", {7517, std::nullopt}}, {"3.12", {7414, 7518}},
        {"3.13", {7415, 7519}},         {"3.14", {7423, 7530}},
        {"3.15", {7416, 7520}},         {"3.16", {7417, std::nullopt}},
        {"3.17", {7521, std::nullopt}}, {"3.18", {7522, std::nullopt}},
        {"3.19", {7524, std::nullopt}}, {"3.20", {7419, std::nullopt}},
        {"3.21", {7420, std::nullopt}}, {"3.22", {7525, std::nullopt}},
        {"3.23", {7421, 7526}},         {"3.24", {7422, 7527}},
        {"3.25", {7528, std::nullopt}},
    };
    return codes;
}

INK2Form::Mapping mapping(const char* code,
                          const char* title,
                          std::vector<Range> ranges,
                          std::vector<Range> excluding,
                          bool creditPositive)
{
    // Throws std::out_of_range for a code that sruCodes() lacks. As the mapping tables are static
    // locals, that would happen when a table is first asked for and again on later calls, since
    // its initialization would not have completed.
    const auto& [sru, negativeSru] = sruCodes().at(code);
    return INK2Form::Mapping{
        code, title, std::move(ranges), std::move(excluding), creditPositive, sru, negativeSru};
}

// For fields computed outside the mapping tables. They get no code for negative amounts, so a
// figure with a separate line for losses or deficits is passed as a positive amount on that line.
NEForm::Field field(const char* code,
                    const char* title,
                    std::int64_t amount,
                    std::optional<std::int64_t> sru = std::nullopt)
{
    return NEForm::Field{code, title, amount, sru, std::nullopt};
}

std::size_t hashFields(std::size_t seed, const std::vector<NEForm::Field>& fields)
{
    for (const NEForm::Field& field : fields)
        boost::hash_combine(seed, std::hash<NEForm::Field>{}(field));
    // The length marks where a list ends. Without it, moving a field from the end of one list to
    // the start of the next would leave the hash of a form unchanged.
    boost::hash_combine(seed, fields.size());
    return seed;
}

} // namespace

// The code and amount to report, or nothing for a zero amount or a field without a usable code.
// Field 3.13 at 500 gives 7415 with 500; at -500 it gives 7519 with 500, as the code itself then
// carries the sign. A negative amount on a field with a single code keeps its minus sign.
std::optional<NEForm::Field::SruValue> NEForm::Field::sruValue() const
{
    if (amount == 0)
        return std::nullopt;
    // The most negative amount cannot be made positive; whole-kronor tax figures never reach it.
    if (amount < 0 && negativeSru && amount != std::numeric_limits<std::int64_t>::min())
        return SruValue{*negativeSru, -amount};
    if (sru)
        return SruValue{*sru, amount};
    return std::nullopt;
}

bool NEForm::Mapping::covers(std::int64_t account) const
{
    return inAny(ranges, account);
}

const std::vector<NEForm::Mapping>& NEForm::resultMappings()
{
    // The ranges do not overlap and together fill 3000-8499; the constructor places 8500-8998. An
    // account held twice, or by no line, would make the fields miss the year's result. R3 has no
    // accounts and always ends up as zero. Row order is also the order on the form, and it settles
    // ties when kronor are handed out.
    static const std::vector<Mapping> mappings{
        neMapping("R1",
                  "Försäljning med moms och uttag",
                  {{3000, 3003}, {3005, 3099}, {3200, 3299}, {3400, 3999}},
                  true,
                  7400),
        neMapping(
            "R2", "Momsfria intäkter", {{3004, 3004}, {3100, 3199}, {3300, 3399}}, true, 7401),
        neMapping("R3", "Bil- och bostadsförmån m.m.", {}, true, 7402),
        neMapping("R4", "Ränteintäkter m.m.", {{8000, 8399}}, true, 7403),
        neMapping("R5", "Varor, material och tjänster", {{4000, 4999}}, false, 7500),
        neMapping("R6", "Övriga externa kostnader", {{5000, 6999}, {7900, 7999}}, false, 7501),
        neMapping("R7", "Anställd personal", {{7000, 7699}}, false, 7502),
        neMapping("R8", "Räntekostnader m.m.", {{8400, 8499}}, false, 7503),
        neMapping("R9",
                  "Avskrivningar och nedskrivningar byggnader och markanläggningar",
                  {{7820, 7829}},
                  false,
                  7504),
        neMapping(
            "R10",
            "Avskrivningar och nedskrivningar maskiner och inventarier och immateriella tillgångar",
            {{7700, 7819}, {7830, 7899}},
            false,
            7505),
    };
    return mappings;
}

const std::vector<NEForm::Mapping>& NEForm::balanceMappings()
{
    // The ranges fill 1000-2999 without gaps or overlaps, so this form needs no balance strays.
    // The assets B1-B9 must stand before B10 and the equity and liabilities from there on, because
    // the constructor splits the table at B10 and rounds each side on its own.
    static const std::vector<Mapping> mappings{
        neMapping("B1", "Immateriella anläggningstillgångar", {{1000, 1099}}, false, 7200),
        neMapping(
            "B2", "Byggnader och markanläggningar", {{1100, 1129}, {1150, 1199}}, false, 7210),
        neMapping(
            "B3", "Mark och andra tillgångar som inte får skrivas av", {{1130, 1149}}, false, 7211),
        neMapping("B4", "Maskiner och inventarier", {{1200, 1299}}, false, 7212),
        neMapping("B5", "Övriga anläggningstillgångar", {{1300, 1399}}, false, 7213),
        neMapping("B6", "Varulager", {{1400, 1499}}, false, 7240),
        neMapping("B7", "Kundfordringar", {{1500, 1599}}, false, 7250),
        neMapping("B8", "Övriga fordringar", {{1600, 1899}}, false, 7260),
        neMapping("B9", "Kassa och bank", {{1900, 1999}}, false, 7280),
        neMapping("B10", "Eget kapital", {{2000, 2099}}, true, 7300),
        neMapping("B11", "Obeskattade reserver", {{2100, 2199}}, true, 7320),
        neMapping("B12", "Avsättningar", {{2200, 2299}}, true, 7330),
        neMapping("B13", "Låneskulder", {{2300, 2399}}, true, 7380),
        neMapping("B14", "Skatteskulder", {{2500, 2699}, {2710, 2739}}, true, 7381),
        neMapping("B15", "Leverantörsskulder", {{2440, 2449}}, true, 7382),
        neMapping("B16",
                  "Övriga skulder",
                  {{2400, 2439}, {2450, 2499}, {2700, 2709}, {2740, 2999}},
                  true,
                  7383),
    };
    return mappings;
}

NEForm::NEForm(const LedgerSnapshot& ledger)
{
    // Changes, not closing balances: the form's result part covers the year's bookings.
    std::vector<Money> results = mappedSums(ledger, resultMappings(), Amount::change);
    // Appropriations, tax and the rest after the financial items have no line of their own.
    addStrays(ledger, resultMappings(), results, {{{8500, 8998}, "R4", "R8"}});
    // R1-R10 cover the result accounts 3000-8998, so they add up to the year's result.
    const std::vector<std::int64_t> kronor =
        fieldKronor(resultMappings(), results, 0, results.size(), true);
    // Every line is kept, also those at zero, unlike on INK2, where mapped fields at zero are left
    // out.
    for (std::size_t i = 0; i < results.size(); ++i)
        result.push_back(fieldOf(resultMappings()[i], kronor[i]));
    // Computed from the ledger's own result and not by adding R1-R10. The two agree because
    // fieldKronor() rounds the fields toward this same total: a result of 1 234.90 kronor gives 1
    // 234 here and for R1-R10 together. A loss shows as a negative amount.
    result.push_back(field(
        "R11", "Årets resultat", kronorTowardZero(Ledger::yearResult(ledger.balances())), 7440));

    // Costs are debits, so the change is positive as it stands. The adjustments are outside the
    // sum of R1-R10, so each simply drops its own öre.
    adjustments.push_back(field("R13",
                                "Bokförda kostnader som inte ska dras av",
                                kronorTowardZero(changeOf(ledger, {6072, 6982, 6992, 8423}))));
    // Income is a credit, hence the minus sign to show it as a positive amount.
    adjustments.push_back(field("R14",
                                "Bokförda intäkter som inte ska tas upp",
                                kronorTowardZero(-changeOf(ledger, {8314}))));

    // The two steps that follow must come before rounding, as they change the öre. Taking the
    // groups apart matters: with 3 000 kronor in debit on tax and 5 000 in credit on VAT, B14
    // starts at 2 000. The tax group then lifts B14 to 5 000 and adds 3 000 to B8, while the VAT
    // group changes nothing.
    std::vector<Money> balances = mappedSums(ledger, balanceMappings(), Amount::closing);
    // Tax and VAT each on its own, as on the balance sheet: a net debit is among the claims.
    for (const Range group : {Range{2500, 2599}, Range{2600, 2699}})
        receivableFromTaxDebt(balances,
                              balanceMappings(),
                              summed(ledger,
                                     Amount::closing,
                                     true,
                                     [&](std::int64_t account) { return group.contains(account); }),
                              "B14",
                              "B8");
    // Before the closing the result is not in equity yet; the form's equity holds it.
    sumOf(balances, balanceMappings(), "B10") += Ledger::resultToCarry(ledger.balances());
    // The first row after the assets. Each side is rounded toward its own total; when the ledger
    // balances, both have the same öre total and so end on the same whole kronor, which one
    // rounding over all rows would not ensure.
    const std::size_t equity = indexOf(balanceMappings(), "B10");
    std::vector<std::int64_t> balanceKronor =
        fieldKronor(balanceMappings(), balances, 0, equity, false);
    const std::vector<std::int64_t> liabilities =
        fieldKronor(balanceMappings(), balances, equity, balances.size(), false);
    // Joined in table order, so that index `i` again means the same row in the mappings and in the
    // kronor.
    balanceKronor.insert(balanceKronor.end(), liabilities.begin(), liabilities.end());
    for (std::size_t i = 0; i < balances.size(); ++i)
        balance.push_back(fieldOf(balanceMappings()[i], balanceKronor[i]));
}

bool INK2Form::Mapping::covers(std::int64_t account) const
{
    // An exclusion wins over a range. Field 2.1 holds 1000-1099 except 1088, which is left to
    // field 2.2.
    return inAny(ranges, account) && !inAny(excluding, account);
}

const std::vector<INK2Form::Mapping>& INK2Form::balanceMappings()
{
    // Each account excluded from one row is held by another, and no account is held by two.
    // Accounts in 1000-2999 that are in no row are placed by the constructor's list of balance
    // strays, so a changed range here may need a change there. Assets run from 2.1 to 2.26 and
    // must stay ahead of 2.27, where the constructor splits the table.
    static const std::vector<Mapping> mappings{
        mapping("2.1",
                "Koncessioner, patent, licenser, varumärken, hyresrätter, goodwill och liknande "
                "rättigheter",
                {{1000, 1099}},
                {{1088, 1088}},
                false),
        mapping("2.2",
                "Förskott avseende immateriella anläggningstillgångar",
                {{1088, 1088}},
                {},
                false),
        mapping("2.3", "Byggnader och mark", {{1100, 1199}}, {{1120, 1129}, {1180, 1189}}, false),
        mapping("2.4",
                "Maskiner, inventarier och övriga materiella anläggningstillgångar",
                {{1200, 1299}},
                {{1280, 1289}},
                false),
        mapping("2.5", "Förbättringsutgifter på annans fastighet", {{1120, 1129}}, {}, false),
        mapping("2.6",
                "Pågående nyanläggningar och förskott avseende materiella anläggningstillgångar",
                {{1180, 1189}, {1280, 1289}},
                {},
                false),
        mapping("2.7", "Andelar i koncernföretag", {{1310, 1319}}, {}, false),
        mapping("2.8",
                "Andelar i intresseföretag och gemensamt styrda företag",
                {{1330, 1339}},
                {{1336, 1337}},
                false),
        mapping("2.9",
                "Ägarintresse i övriga företag och andra långfristiga värdepappersinnehav",
                {{1350, 1359}, {1336, 1337}},
                {},
                false),
        mapping("2.10",
                "Fordringar hos koncern-, intresse- och gemensamt styrda företag",
                {{1320, 1329}, {1340, 1349}},
                {{1346, 1347}},
                false),
        mapping("2.11", "Lån till delägare eller närstående", {{1360, 1369}}, {}, false),
        mapping("2.12",
                "Fordringar hos övriga företag som det finns ett ägarintresse i och andra "
                "långfristiga fordringar",
                {{1370, 1389}, {1346, 1347}},
                {},
                false),
        mapping("2.13", "Råvaror och förnödenheter", {{1410, 1429}}, {}, false),
        mapping("2.14", "Varor under tillverkning", {{1440, 1449}}, {}, false),
        mapping("2.15", "Färdiga varor och handelsvaror", {{1450, 1469}}, {}, false),
        mapping("2.16", "Övriga lagertillgångar", {{1490, 1499}}, {}, false),
        mapping("2.17", "Pågående arbeten för annans räkning", {{1470, 1479}}, {}, false),
        mapping("2.18", "Förskott till leverantörer", {{1480, 1489}}, {}, false),
        mapping("2.19", "Kundfordringar", {{1510, 1559}, {1580, 1589}}, {}, false),
        mapping("2.20",
                "Fordringar hos koncern-, intresse- och gemensamt styrda företag",
                {{1560, 1579}, {1660, 1679}},
                {{1573, 1573}, {1673, 1673}},
                false),
        mapping(
            "2.21",
            "Fordringar hos övriga företag som det finns ett ägarintresse i och övriga fordringar",
            {{1610, 1619}, {1630, 1659}, {1680, 1699}, {1573, 1573}, {1673, 1673}},
            {},
            false),
        mapping("2.22", "Upparbetad men ej fakturerad intäkt", {{1620, 1629}}, {}, false),
        mapping("2.23", "Förutbetalda kostnader och upplupna intäkter", {{1700, 1799}}, {}, false),
        mapping("2.24", "Andelar i koncernföretag", {{1860, 1869}}, {}, false),
        mapping("2.25", "Övriga kortfristiga placeringar", {{1800, 1899}}, {{1860, 1869}}, false),
        mapping("2.26", "Kassa, bank och redovisningsmedel", {{1900, 1999}}, {}, false),
        mapping("2.27", "Bundet eget kapital", {{2080, 2089}}, {}, true),
        mapping("2.28", "Fritt eget kapital", {{2090, 2099}}, {}, true),
        mapping("2.29", "Periodiseringsfonder", {{2110, 2139}}, {}, true),
        mapping("2.30", "Ackumulerade överavskrivningar", {{2150, 2159}}, {}, true),
        mapping("2.31", "Övriga obeskattade reserver", {{2160, 2199}}, {}, true),
        mapping("2.32",
                "Avsättningar för pensioner och liknande förpliktelser enligt lagen (1967:531)",
                {{2210, 2219}},
                {},
                true),
        mapping("2.33",
                "Övriga avsättningar för pensioner och liknande förpliktelser",
                {{2230, 2239}},
                {},
                true),
        mapping("2.34", "Övriga avsättningar", {{2220, 2299}}, {{2230, 2239}}, true),
        mapping("2.35", "Obligationslån", {{2310, 2329}}, {}, true),
        mapping("2.36", "Checkräkningskredit (långfristig)", {{2330, 2339}}, {}, true),
        mapping(
            "2.37", "Övriga skulder till kreditinstitut (långfristiga)", {{2340, 2359}}, {}, true),
        mapping("2.38",
                "Skulder till koncern-, intresse- och gemensamt styrda företag (långfristiga)",
                {{2360, 2379}},
                {{2373, 2373}},
                true),
        mapping("2.39",
                "Skulder till övriga företag som det finns ett ägarintresse i och övriga skulder "
                "(långfristiga)",
                {{2380, 2399}, {2373, 2373}},
                {},
                true),
        mapping("2.40", "Checkräkningskredit (kortfristig)", {{2480, 2489}}, {}, true),
        mapping(
            "2.41", "Övriga skulder till kreditinstitut (kortfristiga)", {{2410, 2419}}, {}, true),
        mapping("2.42", "Förskott från kunder", {{2420, 2429}}, {}, true),
        mapping("2.43", "Pågående arbeten för annans räkning", {{2430, 2439}}, {}, true),
        mapping("2.44", "Fakturerad men ej upparbetad intäkt", {{2450, 2459}}, {}, true),
        mapping("2.45", "Leverantörsskulder", {{2440, 2449}}, {}, true),
        mapping("2.46", "Växelskulder", {{2492, 2492}}, {}, true),
        mapping("2.47",
                "Skulder till koncern-, intresse- och gemensamt styrda företag (kortfristiga)",
                {{2460, 2479}, {2860, 2879}},
                {{2473, 2473}, {2873, 2873}},
                true),
        mapping("2.48",
                "Skulder till övriga företag som det finns ett ägarintresse i och övriga skulder "
                "(kortfristiga)",
                {{2490, 2499}, {2600, 2899}, {2473, 2473}, {2873, 2873}},
                {{2492, 2492}, {2860, 2872}, {2874, 2879}},
                true),
        mapping("2.49", "Skatteskulder", {{2500, 2599}}, {}, true),
        mapping("2.50", "Upplupna kostnader och förutbetalda intäkter", {{2900, 2999}}, {}, true),
    };
    return mappings;
}

const std::vector<INK2Form::Mapping>& INK2Form::resultMappings()
{
    // The rows do not overlap; the gaps within 3000-8998 are filled by the strays in the
    // constructor. The sign flag says what a positive figure means: 3.2 lies among the cost
    // accounts but counts a credit as positive, so a net debit there shows as a negative amount
    // and is reported under its second code.
    static const std::vector<Mapping> mappings{
        mapping("3.1", "Nettoomsättning", {{3000, 3799}}, {}, true),
        mapping("3.2",
                "Förändring av lager av produkter i arbete, färdiga varor och pågående arbete för "
                "annans räkning",
                {{4900, 4999}},
                {{4910, 4929}, {4960, 4969}, {4980, 4989}},
                true),
        mapping("3.3", "Aktiverat arbete för egen räkning", {{3800, 3899}}, {}, true),
        mapping("3.4", "Övriga rörelseintäkter", {{3900, 3999}}, {}, true),
        mapping("3.5", "Råvaror och förnödenheter", {{4000, 4799}, {4910, 4929}}, {}, false),
        mapping("3.6", "Handelsvaror", {{4960, 4969}, {4980, 4989}}, {}, false),
        mapping("3.7", "Övriga externa kostnader", {{5000, 6999}}, {}, false),
        mapping("3.8", "Personalkostnader", {{7000, 7699}}, {}, false),
        mapping("3.9",
                "Av- och nedskrivningar av materiella och immateriella anläggningstillgångar",
                {{7700, 7899}},
                {{7740, 7749}, {7790, 7799}},
                false),
        mapping("3.10",
                "Nedskrivningar av omsättningstillgångar utöver normala nedskrivningar",
                {{7740, 7749}, {7790, 7799}},
                {},
                false),
        mapping("3.11", "Övriga rörelsekostnader", {{7900, 7999}}, {}, false),
        mapping(
            "3.12", "Resultat från andelar i koncernföretag", {{8000, 8099}}, {{8070, 8089}}, true),
        mapping("3.13",
                "Resultat från andelar i intresseföretag och gemensamt styrda företag",
                {{8100, 8199}},
                {{8113, 8113}, {8118, 8118}, {8123, 8123}, {8133, 8133}, {8170, 8189}},
                true),
        mapping("3.14",
                "Resultat från övriga företag som det finns ett ägarintresse i",
                {{8113, 8113}, {8118, 8118}, {8123, 8123}, {8133, 8133}},
                {},
                true),
        mapping("3.15",
                "Resultat från övriga finansiella anläggningstillgångar",
                {{8200, 8299}},
                {{8270, 8289}},
                true),
        mapping("3.16",
                "Övriga ränteintäkter och liknande resultatposter",
                {{8300, 8399}},
                {{8370, 8389}},
                true),
        mapping("3.17",
                "Nedskrivningar av finansiella anläggningstillgångar och kortfristiga placeringar",
                {{8070, 8089}, {8170, 8189}, {8270, 8289}, {8370, 8389}},
                {},
                false),
        mapping("3.18", "Räntekostnader och liknande resultatposter", {{8400, 8499}}, {}, false),
        mapping("3.19", "Lämnade koncernbidrag", {{8830, 8839}}, {}, false),
        mapping("3.20", "Mottagna koncernbidrag", {{8820, 8829}}, {}, true),
        mapping("3.21", "Återföring av periodiseringsfond", {{8819, 8819}}, {}, true),
        mapping("3.22", "Avsättning till periodiseringsfond", {{8810, 8811}}, {}, false),
        mapping("3.23", "Förändring av överavskrivningar", {{8850, 8859}}, {}, true),
        mapping("3.24", "Övriga bokslutsdispositioner", {{8840, 8849}, {8860, 8899}}, {}, true),
        mapping("3.25", "Skatt på årets resultat", {{8900, 8989}}, {}, false),
    };
    return mappings;
}

// The tax calculation comes first, because the adjustments at the end read their figures from
// `tax`. Without year-end input, the standard income and the deficit brought forward both count as
// zero.
INK2Form::INK2Form(const LedgerSnapshot& ledger, const std::optional<YearEndTax>& yearEndTax)
    : tax(ledger,
          yearEndTax ? yearEndTax->standardIncome : Money::zero,
          yearEndTax ? yearEndTax->deficitBroughtForward : Money::zero,
          std::nullopt)
{
    std::vector<Money> balances = mappedSums(ledger, balanceMappings(), Amount::closing);
    // These ranges are exactly the gaps between the rows of balanceMappings(). Like the moves
    // below, this has to be done before rounding, or the two sides would no longer add up to the
    // balance sheet's totals.
    addBalanceStrays(ledger,
                     balanceMappings(),
                     balances,
                     {{{1300, 1309}, "2.12"},
                      {{1390, 1399}, "2.12"},
                      {{1400, 1409}, "2.16"},
                      {{1430, 1439}, "2.16"},
                      {{1500, 1509}, "2.19"},
                      {{1590, 1609}, "2.21"},
                      {{2000, 2079}, "2.28"},
                      {{2100, 2109}, "2.31"},
                      {{2140, 2149}, "2.31"},
                      {{2200, 2209}, "2.34"},
                      {{2300, 2309}, "2.39"},
                      {{2400, 2409}, "2.48"}});
    // Tax (2.49) and VAT (within 2.48) each on its own: a net debit is among the receivables.
    receivableFromTaxDebt(
        balances, balanceMappings(), sumOf(balances, balanceMappings(), "2.49"), "2.49", "2.21");
    // Summed separately because 2.48 also holds other debts, which could hide a VAT claim. With 2
    // 000 kronor in debit on VAT and 6 000 of other debts, 2.48 starts at 4 000; the move makes it
    // 6 000 and adds 2 000 to 2.21. Field 2.49 needs no such sum, as it holds the tax accounts
    // alone.
    const Money vat = summed(ledger, Amount::closing, true, [](std::int64_t account) {
        return account >= 2600 && account <= 2699;
    });
    receivableFromTaxDebt(balances, balanceMappings(), vat, "2.48", "2.21");
    // Before the closing the result is not in equity yet; the form's free equity holds it.
    sumOf(balances, balanceMappings(), "2.28") += Ledger::resultToCarry(ledger.balances());
    // Equity starts here. As on the NE form, assets and the other side are rounded separately, so
    // each reaches its own total.
    const std::size_t equity = indexOf(balanceMappings(), "2.27");
    std::vector<std::int64_t> balanceKronor =
        fieldKronor(balanceMappings(), balances, 0, equity, false);
    const std::vector<std::int64_t> liabilities =
        fieldKronor(balanceMappings(), balances, equity, balances.size(), false);
    balanceKronor.insert(balanceKronor.end(), liabilities.begin(), liabilities.end());
    // Fields that round to zero are left out. This does not disturb the totals, and the index
    // still follows the full table because the test comes after rounding.
    for (std::size_t i = 0; i < balances.size(); ++i)
        if (balanceKronor[i] != 0)
            balance.push_back(fieldOf(balanceMappings()[i], balanceKronor[i]));

    // From here on it is the year's changes that count, as the result part of the form shows.
    std::vector<Money> results = mappedSums(ledger, resultMappings(), Amount::change);
    // The first code takes a net credit, the second a net debit. A credit of 900 kronor on
    // 8812-8818 raises 3.21 by 900, and a debit of the same size raises 3.22 instead. Where both
    // codes are 3.24 the field shows either sign, so a debit lowers it.
    addStrays(ledger,
              resultMappings(),
              results,
              {{{4800, 4899}, "3.4", "3.5"},
               {{8500, 8799}, "3.16", "3.18"},
               {{8800, 8809}, "3.24", "3.24"},
               {{8812, 8818}, "3.21", "3.22"},
               {{8990, 8998}, "3.24", "3.24"}});
    // 3.1-3.25 cover the result accounts 3000-8998, so they add up to 3.26 or 3.27.
    const std::vector<std::int64_t> resultKronor =
        fieldKronor(resultMappings(), results, 0, results.size(), true);
    // The zero fields are dropped only now, since rounding had to work on the full list.
    for (std::size_t i = 0; i < results.size(); ++i)
        if (resultKronor[i] != 0)
            result.push_back(fieldOf(resultMappings()[i], resultKronor[i]));

    // The year's profit after the booked appropriations and tax.
    const Money profit = Ledger::yearResult(ledger.balances());
    // Carries the sign, negative for a loss, and is used that way in the taxable sum further down.
    const std::int64_t kronor = kronorTowardZero(profit);
    // Tested against a whole krona so that the flags match the truncated figure: -100 öre is a
    // loss of 1 krona, while -99 öre gives zero and counts as neither loss nor profit.
    const bool isLoss = profit.ore <= -100;
    const bool isProfit = profit.ore >= 100;
    // One of the two lines is always added, with a positive amount or zero. A result that
    // truncates to zero is shown as a profit of 0 on 3.26.
    if (isLoss)
        result.push_back(field("3.27", "Årets resultat, förlust", -kronor, 7550));
    else
        result.push_back(field("3.26", "Årets resultat, vinst", kronor, 7450));

    const std::int64_t bookedTax = tax.bookedTax.ore >= 100 ? kronorTowardZero(tax.bookedTax) : 0;
    // Each figure drops its öre before it is used, so that the sum further down is made of the
    // same whole kronor as the lines on the form and can be checked against them.
    const std::int64_t nonDeductible = kronorTowardZero(tax.nonDeductible);
    const std::int64_t nonTaxable = kronorTowardZero(tax.nonTaxable);
    const std::int64_t standardIncome = kronorTowardZero(tax.standardIncome);
    const std::int64_t deficit = kronorTowardZero(tax.deficitBroughtForward);
    // In the order they appear on the form. At most one of 4.1 and 4.2 is other than zero, and a
    // loss is shown there as a positive amount.
    const NEForm::Field candidates[] = {
        field("4.1", "Årets resultat, vinst", isProfit ? kronor : 0, 7650),
        field("4.2", "Årets resultat, förlust", isLoss ? -kronor : 0, 7750),
        field("4.3a", "Skatt på årets resultat", bookedTax, 7651),
        field("4.3c", "Andra bokförda kostnader som inte ska dras av", nonDeductible, 7653),
        field("4.5c", "Andra bokförda intäkter som inte ska tas upp", nonTaxable, 7754),
        field("4.6a",
              "Schablonintäkt på periodiseringsfonder vid årets ingång",
              standardIncome,
              7654),
        field("4.14a", "Outnyttjat underskott från föregående år", deficit, 7763),
    };
    // Unused lines are skipped, yet the zero amounts can stay in the sum below without effect.
    for (const NEForm::Field& candidate : candidates)
        if (candidate.amount != 0)
            adjustments.push_back(candidate);

    // A profit of 100 000 with 25 970 in booked tax, 1 200 in non-deductible costs and a deficit
    // of 30 000 from before gives 97 170, shown on 4.15. With a loss, `kronor` is negative and
    // lowers the sum, so 4.2 needs no term of its own.
    const std::int64_t taxable =
        kronor + bookedTax + nonDeductible - nonTaxable + standardIncome - deficit;
    // Exactly one of 4.15 and 4.16 is added, also when the sum is zero: it then stands as 4.15
    // with 0, for which sruValue() returns nothing. A deficit of -5 000 is turned into 5 000 on
    // 4.16.
    if (taxable < 0)
        adjustments.push_back(field("4.16", "Underskott (flyttas till 1.2)", -taxable, 7770));
    else
        adjustments.push_back(field("4.15", "Överskott (flyttas till 1.1)", taxable, 7670));

    // Loans from shareholders as a positive credit.
    Money loans = Money::zero;
    // Closing balances are debit positive, so subtracting them makes a debt positive. The two
    // accounts are netted: 50 000 kronor in credit on one and 10 000 in debit on the other give 40
    // 000.
    for (const AccountBalance& b : ledger.balances())
        if (b.account.number == 2393 || b.account.number == 2893)
            loans -= b.closing();
    // Less than one krona, or a net debit, gives no line at all.
    if (loans.ore >= 100)
        adjustments.push_back(field("4.20",
                                    "Lån från aktieägare (fysisk person) vid årets utgång",
                                    kronorTowardZero(loans)));
}

} // namespace varnolt

std::size_t
std::hash<varnolt::NEForm::Field>::operator()(const varnolt::NEForm::Field& field) const noexcept
{
    std::size_t seed = std::hash<std::string>{}(field.code);
    boost::hash_combine(seed, std::hash<std::string>{}(field.title));
    boost::hash_combine(seed, std::hash<std::int64_t>{}(field.amount));
    // A missing code adds a fixed value instead of being skipped, so each of the two codes keeps
    // its own step in the hash.
    boost::hash_combine(seed, field.sru ? std::hash<std::int64_t>{}(*field.sru) : 1U);
    boost::hash_combine(seed,
                        field.negativeSru ? std::hash<std::int64_t>{}(*field.negativeSru) : 1U);
    return seed;
}

std::size_t std::hash<varnolt::NEForm>::operator()(const varnolt::NEForm& form) const noexcept
{
    // The seed runs on from list to list, so the same field gives a different hash depending on
    // which part of the form it stands in.
    std::size_t seed = varnolt::hashFields(0, form.result);
    seed = varnolt::hashFields(seed, form.adjustments);
    return varnolt::hashFields(seed, form.balance);
}

std::size_t std::hash<varnolt::INK2Form>::operator()(const varnolt::INK2Form& form) const noexcept
{
    std::size_t seed = varnolt::hashFields(0, form.balance);
    seed = varnolt::hashFields(seed, form.result);
    seed = varnolt::hashFields(seed, form.adjustments);
    // Included because the form also keeps the tax calculation, and two forms with the same fields
    // may still differ in its öre.
    boost::hash_combine(seed, std::hash<varnolt::CorporateTax>{}(form.tax));
    return seed;
}

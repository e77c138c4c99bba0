/*
 * Checks how the text of a receipt becomes a suggestion of merchant, date, total, VAT and VAT
 * rate. Single steps are tested on their own first, then the whole path through suggest(), which
 * takes the raw text and the day to count as today. Money is counted in öre and rates in
 * hundredths of a percent, so 24500 is 245,00 kr and 2500 is 25 %. Several tests are tables whose
 * rows run under a trace naming the row. Two go beyond fixed rows: one compares the amount reader
 * with a regular expression on random lines, the other checks general promises on a corpus.
 */
#include "core/bank/ReceiptParser.h"

#include <filesystem>
#include <random>
#include <unordered_set>

#include "core/foundation/Pattern.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;

// The values are whole öre, so ore({123450}) stands for the single amount 1 234,50.
std::vector<Money> ore(std::initializer_list<std::int64_t> values)
{
    std::vector<Money> result;
    for (auto v : values)
        result.push_back(Money{v});
    return result;
}

TEST(ReceiptParserTest, FindsAmountsInALine)
{
    struct Case
    {
        const char* line;
        std::vector<Money> amounts;
    };

    // An amount needs exactly two decimals, and a comma never groups thousands. In "1,234.50" a
    // start at the 1 fails because ",23" is followed by another digit, so the reader moves on and
    // finds 234.50. The dotted dates show the cost of accepting a point as decimal sign:
    // "2024.03.15" gives 2024.03, since the character after "03" is not a digit.
    // "1234567890123,45" has thirteen ungrouped digits, one more than allowed, so the match starts
    // at the 2.
    const Case cases[] = {
        {"Totalt 1 234,50", ore({123450})},
        {"1.234,50", ore({123450})},
        {"1\u00A0234,50", ore({123450})},
        {"1 234.50", ore({123450})},
        {"1 234 567,89", ore({123456789})},
        {"1.234.567,89", ore({123456789})},
        {"1.234.56", {}},
        {"1,234.50", ore({23450})},
        {"12,5", {}},
        {"199:-", {}},
        {"-45,00", ore({-4500})},
        {"Rabatt -1 000,00", ore({-100000})},
        // The narrow no-break space is no group separator.
        {"1\u202F234,50", ore({23450})},
        {"2024.03.15", ore({202403})},
        {"15.03.2024", ore({1503})},
        {"2024-03-15", {}},
        {"1234567890123,45", ore({23456789012345})},
        {"Summa 12,50 245,00", ore({1250, 24500})},
        {"Moms 25% 49,00", ore({4900})},
        // More than fifteen digits of kronor do not read as an amount.
        {"1 234 567 890 123 456,00", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ReceiptParser::amounts(c.line), c.amounts);
    }
}

// The amount reader scans a line once; this pattern, tried from every start, is what it must agree
// with on every line.
std::vector<Money> amountsByPattern(std::string_view line)
{
    // The first alternative reads digits grouped in threes, the second a plain run of up to
    // twelve. The lookahead (?![0-9]) refuses a third decimal. The pattern is static so that it is
    // built once and not for each of the many random lines.
    static const Pattern pattern(u"-?[0-9]{1,3}(?:[ \\u00A0.][0-9]{3})*[,.][0-9]{2}(?![0-9])"
                                 u"|-?[0-9]{1,12}[,.][0-9]{2}(?![0-9])");
    std::vector<Money> result;
    for (const auto& match : pattern.matches(line)) {
        std::string amount = match[0];
        const std::size_t point = amount.find('.');
        const std::size_t comma = amount.find(',');
        // A comma can occur in a match only as its decimal sign, so a point before it must be a
        // group separator: "1.234,50" becomes "1234,50". Without a comma the points stay, since
        // the last one is then the decimal sign, as in "1 234.50".
        if (point != std::string::npos && comma != std::string::npos && point < comma)
            std::erase(amount, '.');
        // A match that does not parse is dropped, but its text is still used up. "1.234.56"
        // matches as a whole, keeps both points and is refused, so 234.56 is not reported either.
        if (auto money = Money::parsing(amount))
            result.push_back(*money);
    }
    return result;
}

TEST(ReceiptParserTest, AmountsAgreeWithThePatternOnRandomLines)
{
    // Whole strings are drawn, not bytes, so the two-byte and three-byte spaces are never split
    // and each line stays valid UTF-8. The mix favours what decides a match: digits, both decimal
    // signs, the minus and spaces that do and do not group.
    const std::vector<std::string> pieces{
        "0", "1", "2", "3", "5", "9", " ", ".", ",", "-", "\u00A0", "a", "kr", "\u202F"};
    // The fixed seed makes a failing line come back on the next run with the same standard
    // library.
    std::mt19937 random(20261214);
    // Both bounds of the distribution are inclusive, hence the minus one.
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        for (int n = length(random); n > 0; --n)
            line += pieces[piece(random)];
        // The assertion stops at the first line where the two readers differ and prints it, ready
        // to be copied into the table above.
        ASSERT_EQ(ReceiptParser::amounts(line), amountsByPattern(line)) << line;
    }
}

TEST(ReceiptParserTest, CutsTheTextIntoTrimmedLines)
{
    EXPECT_EQ(ReceiptParser::lines(" a \r\n\r\n\tb\u00A0\u2028\u2029c\u0085d\x0B\x0C"),
              (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_TRUE(ReceiptParser::lines(" \n\t\n").empty());
}

TEST(ReceiptParserTest, FindsTheMerchant)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> lines;
        std::optional<std::string> merchant;
    };

    // A name printed without spaces is looked for in the lines below it, ignoring case and spaces.
    // Words are joined until they spell the key: "Lärkans" + "Bageri" equals LÄRKANSBAGERI, so the
    // street address is left off and the readable spelling is returned. With the key LÄRKANSB the
    // second word overshoots, and the first line is kept as it stands. The late-line cases pin the
    // limits: six lines are searched for a name, and three below it for a better spelling.
    const Case cases[] = {
        {"exclusion word", {"KVITTO", "Kafé Lärkan", "Tel 08-123 45"}, "Kafé Lärkan"},
        {"logo spelled out below",
         {"LÄRKANSBAGERI", "Lärkans Bageri Storgatan 5"},
         "Lärkans Bageri"},
        {"words overshoot the key", {"LÄRKANSB", "Lärkans Bageri"}, "LÄRKANSB"},
        {"shorter line skipped, third line used",
         {"NORDHEMLIVS", "Nordhem", "Nordhem Livs AB"},
         "Nordhem Livs"},
        {"letters, exclusions and amounts",
         {"AB", "12 34", "Grand Hotel", "Pressbyrån 25,00", "Nordhem Livs"},
         "Nordhem Livs"},
        {"org inside borg", {"Borgens Kiosk", "Nordhem"}, "Nordhem"},
        {"seventh line is too late", {"1", "2", "3", "4", "5", "6", "Nordhem Livs"}, std::nullopt},
        {"only three following lines are compared",
         {"NORDHEMLIVS", "x", "y", "z", "Nordhem Livs"},
         "NORDHEMLIVS"},
        {"combining accents compare as composed letters",
         {"LA\u0308RKAN", "Lärkan Café"},
         "Lärkan"},
        {"no lines", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReceiptParser::merchant(c.lines), c.merchant);
    }
}

TEST(ReceiptParserTest, FindsTheDateNotAfterToday)
{
    // A fixed day keeps the results independent of the clock.
    const Day today = day("2025-06-01");

    struct Case
    {
        const char* text;
        std::optional<const char*> date;
    };

    // A date after today is passed over and the search goes on, so the best-before day in 2031
    // does not hide the purchase day. Today itself counts: 250601 is accepted and 250602 is not.
    // The six-digit form is year, month, day and must stand alone, so eight digits or a trailing
    // "kr" rule it out, and 123456 fails on month 34. It also has a lower limit, which falls
    // between 220101 and 230101.
    const Case cases[] = {
        {"Datum: 2024-03-15 14:22", "2024-03-15"},
        {"15.03.2024", "2024-03-15"},
        {"2024/3/5", "2024-03-05"},
        {"Köp 240315", "2024-03-15"},
        {"Bäst före 2031-05-01\nKöpt 2024-03-15", "2024-03-15"},
        {"15/03/2025\n2025-03-14", "2025-03-14"},
        {"2024-02-30", std::nullopt},
        {"15.03.24", std::nullopt},
        {"20240315", std::nullopt},
        {"230101", "2023-01-01"},
        {"220101", std::nullopt},
        {"250601", "2025-06-01"},
        {"250602", std::nullopt},
        {"2025-06-02", std::nullopt},
        {"123456", std::nullopt},
        {"Kvitto 240315kr", std::nullopt},
        {"Ingen dag här", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto expected = c.date ? std::optional<Day>(day(*c.date)) : std::nullopt;
        EXPECT_EQ(ReceiptParser::date(c.text, today), expected);
    }
}

TEST(ReceiptParserTest, FindsTheTotalAndItsVat)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> lines;
        // Total and VAT are in öre; an empty value means that nothing may be suggested.
        std::optional<std::int64_t> total;
        std::optional<std::int64_t> vat;
        std::optional<std::int64_t> rate;
    };

    // The VAT contained in a total is total × rate ÷ (10000 + rate), so 24500 at 2500 gives 4900.
    // A candidate may miss this by a little: 4980 is 80 öre off and still gets the rate, 5050 is
    // 150 off and does not. The nearest rate wins: for a total of 1000 and a VAT of 150, 25 %
    // expects 200 (50 off) and 12 % expects 107 (43 off), so the answer is 12 %. If no candidate
    // fits, the first is kept without a rate.
    const Case cases[] = {
        {"moms line and totalt", {"Moms 25% 49,00", "Totalt 245,00"}, 24500, 4900, 2500},
        {"summa moms passed over", {"Summa moms 49,00", "Kort 245,00"}, 24500, 4900, 2500},
        {"att betala outranks totalt",
         {"Totalt 300,00", "Att betala 245,00 kr"},
         24500,
         std::nullopt,
         std::nullopt},
        {"negative keyword amount does not stop",
         {"Total rabatt -20,00", "Total 245,00"},
         24500,
         std::nullopt,
         std::nullopt},
        {"no keyword: largest positive",
         {"Pant 2,00", "Cola 15,90"},
         1590,
         std::nullopt,
         std::nullopt},
        {"inkl moms counts, total is no vat candidate",
         {"Totalt inkl. moms 245,00"},
         24500,
         std::nullopt,
         std::nullopt},
        {"12 %", {"Total 112,00 kr", "Moms 12% 12,00"}, 11200, 1200, 1200},
        {"6 %", {"Total 106,00 kr", "Moms 6,00"}, 10600, 600, 600},
        {"80 öre off fits", {"Total 245,00 kr", "Moms 49,80"}, 24500, 4980, 2500},
        {"150 öre off has no rate", {"Total 245,00 kr", "Moms 50,50"}, 24500, 5050, std::nullopt},
        {"no fit: first candidate",
         {"Total 250,00 kr", "Moms 25% 40,00", "Moms 12% 9,00"},
         25000,
         4000,
         std::nullopt},
        {"closest rate wins", {"Total 10,00 kr", "Moms 1,50"}, 1000, 150, 1200},
        {"exact 25 %", {"Total 10,00 kr", "Moms 2,00"}, 1000, 200, 2500},
        {"distance 0 beats 10", {"Total 245,00 kr", "Moms 48,90 49,00"}, 24500, 4900, 2500},
        {"rightmost amount on the keyword line",
         {"Summa 12,50 245,00"},
         24500,
         std::nullopt,
         std::nullopt},
        {"nothing", {"Tack för besöket"}, std::nullopt, std::nullopt, std::nullopt},
        {"a lone moms amount is the total, not its vat",
         {"Moms 49,00 -"},
         4900,
         std::nullopt,
         std::nullopt},
        {"only non-positive amounts",
         {"Moms -49,00", "Rabatt 0,00"},
         std::nullopt,
         std::nullopt,
         std::nullopt},
    };
    const Day today = day("2025-06-01");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        // Each line gets its own break, so that suggest() cuts the text back into the same lines.
        for (const auto& line : c.lines)
            text += line + "\n";
        const auto s = ReceiptParser::suggest(text, today);
        EXPECT_EQ(s.total, c.total ? std::optional<Money>(Money{*c.total}) : std::nullopt);
        EXPECT_EQ(s.vat, c.vat ? std::optional<Money>(Money{*c.vat}) : std::nullopt);
        EXPECT_EQ(s.vatRate, c.rate ? std::optional<VatRate>(VatRate{*c.rate}) : std::nullopt);
    }
}

TEST(ReceiptParserTest, VatOfAnAbsurdTotalDoesNotOverflow)
{
    // 999 999 999 999 999,99 kr: total × 2500 is far outside 64 bits, the expected VAT is not.
    const Money total{99999999999999999};
    // The exact share is 19 999 999 999 999 999,8 öre, less than one öre from the amount on the
    // line, so 25 % must still be recognised.
    const auto found = ReceiptParser::vat({"Moms 199 999 999 999 999,99"}, total);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->amount, Money{19999999999999999});
    EXPECT_EQ(found->rate, VatRate{2500});
    // VAT must be smaller than the total, so a total of zero leaves no room for any.
    EXPECT_FALSE(ReceiptParser::vat({"Moms 1,00"}, Money{0}));
}

TEST(ReceiptParserTest, SuggestsFromAWholeReceipt)
{
    // The parts depend on one another here: KVITTO is no merchant, the capitals on the next line
    // are replaced by the spelling below them, and 4900 is confirmed as 25 % only because the
    // total was read as 24500. A tab and doubled no-break spaces stand before amounts to show that
    // they do not disturb the reading.
    const std::string text = "KVITTO\r\n"
                             "KAFÉ LÄRKAN\r\n"
                             "Kafé Lärkan Storgatan 5\r\n"
                             "Org.nr 556677-8899\r\n"
                             "Datum: 2024-03-15 14:22\r\n"
                             "Kaffe 2 st\u00A0\u00A0 90,00\r\n"
                             "Bulle 155,00\r\n"
                             "Moms 25% 49,00\r\n"
                             "Totalt\t245,00 kr\r\n";
    const auto s = ReceiptParser::suggest(text, day("2024-03-20"));
    EXPECT_EQ(s,
              (ReceiptSuggestion{
                  "Kafé Lärkan", day("2024-03-15"), Money{24500}, Money{4900}, VatRate{2500}}));
    EXPECT_FALSE(s.isEmpty());
    EXPECT_EQ(s.summary(), "Kafé Lärkan · 2024-03-15 · 245,00 kr (moms 25 %: 49,00 kr)");
    EXPECT_TRUE(ReceiptParser::suggest(" \n\n", day("2024-03-20")).isEmpty());
    // Equal suggestions must hash alike: the two copies of s collapse into one, which leaves s and
    // the empty suggestion.
    EXPECT_EQ(std::unordered_set<ReceiptSuggestion>({s, s, ReceiptSuggestion{}}).size(), 2u);
}

TEST(ReceiptParserTest, WritesTheSummary)
{
    struct Case
    {
        const char* name;
        ReceiptSuggestion suggestion;
        const char* summary;
    };

    // Missing parts take their separators with them, so a lone date has no dot around it. VAT
    // without a rate is written "moms:" with no percentage. Thousands are grouped with a no-break
    // space, which looks like an ordinary blank in a failure message.
    const Case cases[] = {
        {"everything",
         {"Kafé Lärkan", day("2024-03-15"), Money{24500}, Money{4900}, VatRate{2500}},
         "Kafé Lärkan · 2024-03-15 · 245,00 kr (moms 25 %: 49,00 kr)"},
        {"vat without a rate",
         {"Kafé Lärkan", day("2024-03-15"), Money{24500}, Money{5050}, std::nullopt},
         "Kafé Lärkan · 2024-03-15 · 245,00 kr (moms: 50,50 kr)"},
        {"only a date",
         {std::nullopt, day("2024-03-15"), std::nullopt, std::nullopt, std::nullopt},
         "2024-03-15"},
        {"only a total",
         {std::nullopt, std::nullopt, Money{123450}, std::nullopt, std::nullopt},
         "1\u00A0234,50 kr"},
        {"empty", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.suggestion.summary(), c.summary);
        // The name doubles as the expectation: only the row called "empty" may hold a suggestion
        // without any field.
        EXPECT_EQ(c.suggestion.isEmpty(), std::string(c.name) == "empty");
    }
}

// Malformed or absurd texts must neither crash nor hang the reader (run under the sanitizers), and
// what it suggests keeps its promises.
TEST(ReceiptParserTest, SurvivesTheCorpus)
{
    const Day today = day("2025-06-01");
    testing::forEachCorpusFile(
        "receipt",
        [&](const std::string& bytes) {
            const auto s = ReceiptParser::suggest(bytes, today);
            if (s.date) {
                EXPECT_LE(*s.date, today);
            }
            if (s.total) {
                EXPECT_GT(*s.total, Money::zero);
            }
            if (s.vat) {
                // The total is dereferenced below, so its absence must end the check. The
                // assertion leaves only this lambda, not the test function.
                ASSERT_TRUE(s.total);
                EXPECT_GT(*s.vat, Money::zero);
                EXPECT_LT(*s.vat, *s.total);
            }
            // A suggestion has a summary exactly when it has at least one field.
            EXPECT_EQ(s.summary().empty(), s.isEmpty());
        },
        11);
}

} // namespace
} // namespace varnolt

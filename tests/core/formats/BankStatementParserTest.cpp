/*
 * Checks the way from a bank's text file to stored transactions: decode the bytes, choose the
 * delimiter, find the header and its columns, read the rows, and give each transaction a
 * fingerprint. Early tests take one step at a time with tables of cases; later ones run whole
 * texts, fixtures and malformed files through the steps in that order, as parse() needs the layout
 * that detectLayout() returns. Much of it concerns files that stop midway, whose last row is read,
 * left out as cut, or held back for the user.
 */
#include "core/formats/BankStatementParser.h"

#include <filesystem>
#include <unordered_set>

#include "core/formats/BankStatementFingerprints.h"
#include "core/foundation/Coding.h"
#include "core/foundation/Text.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

namespace Parser = BankStatementParser;
using Parser::Row;
using testing::day;
using testing::readFile;
using testing::testDataPath;
using testing::ThrowsCase;
using testing::ThrowsMessage;
using testing::utc;

// Amount and balance are given in öre, so 1250 stands for 12,50. A left-out balance means that the
// row has none, which is not the same as a balance of 0.
Row row(const char* date,
        const char* text,
        std::int64_t amount,
        std::optional<std::int64_t> balance = {})
{
    return Row{.date = day(date),
               .text = text,
               .amount = Money{amount},
               .balance = balance ? std::optional<Money>(Money{*balance}) : std::nullopt};
}

// Runs detection and parsing as one step. A text without a layout is recorded as a failure but
// does not stop the test: the caller goes on with an empty result, so its own expectations will
// usually fail too. Errors thrown by parse() pass through.
Parser::ParseResult read(std::string_view text)
{
    const auto layout = Parser::detectLayout(text);
    if (!layout) {
        ADD_FAILURE() << "no layout in: " << text;
        return {};
    }
    return Parser::parse(text, *layout);
}

TEST(BankStatementParserTest, DecodesUtf8Windows1252AndBrokenBytes)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string text;
    };

    // Valid UTF-8 is tried first, then Windows-1252, and lossy UTF-8 comes last. In
    // "a\x81z\xC3\xB6" the byte 81 is undefined in Windows-1252, so only that byte becomes U+FFFD
    // and the "ö" survives. The byte-order mark stands in a literal of its own because "\xBF"
    // directly followed by "Da" would be read as one longer hex escape.
    const Case cases[] = {
        {"utf-8", "Bokf\xC3\xB6ringsdag;Belopp", "Bokföringsdag;Belopp"},
        {"utf-8 with a byte-order mark",
         "\xEF\xBB\xBF"
         "Datum",
         "Datum"},
        {"only the first mark goes",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "Datum",
         "\uFEFF"
         "Datum"},
        {"windows-1252", "Bokf\xF6ringsdag;\x80;\x96;\x9F", "Bokföringsdag;€;\u2013;\u0178"},
        {"windows-1252 keeps a mark-like start", "\xEF\xBB\xBF\xF6", "ï»¿ö"},
        {"undefined windows-1252 byte: lossy utf-8", "a\x81z\xC3\xB6", "a\uFFFDzö"},
        {"truncated sequence", "\x81\xE2\x82", "\uFFFD\uFFFD"},
        {"utf-8 cut inside its last character, which is left out",
         "Bokf\xC3\xB6ringsdag;Malm\xC3",
         "Bokföringsdag;Malm"},
        {"utf-8 with a mark, cut inside its last character",
         "\xEF\xBB\xBF"
         "Bokf\xC3\xB6ringsdag;\xE2\x82",
         "Bokföringsdag;"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parser::decode(c.bytes), c.text);
    }
}

TEST(BankStatementParserTest, ChoosesTheDelimiterBySmallestThenTotalCount)
{
    struct Case
    {
        const char* name;
        std::string text;
        char delimiter;
    };

    // Each candidate is counted per line; the smallest count decides, then the total. In the
    // second case commas count 1, 1, 4 and semicolons 2, 2, 2: both total 6, but the semicolon's
    // smallest is 2 against 1. In the third, both have 1 as smallest, and the comma wins with a
    // total of 3 against 2. Full ties go to semicolon, then tab, then comma.
    const Case cases[] = {
        {"semicolons with decimal commas", "Datum;Belopp\n2024-01-01;1,50\n", ';'},
        {"larger smallest count wins", "a,b;c;d\ne,f;g;h\ni;j;k,l,m,n,o\n", ';'},
        {"equal smallest counts: larger total", "a;b,c\nd;e,f,g\n", ','},
        {"equal scores: semicolon first", "a;b,c\n", ';'},
        {"tab before comma on a tie", "a\tb,c\n", '\t'},
        {"no candidate at all", "abc\ndef\n", ';'},
        {"empty text", "", ';'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parser::table(c.text).delimiter, c.delimiter);
    }

    // Lines past the twentieth do not vote.
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "a,b\n";
    text += "c;d;e\n";
    const auto t = Parser::table(text);
    EXPECT_EQ(t.delimiter, ',');
    // The last line is still split, but by the comma chosen above, so it stays a single cell. The
    // row count is asserted first because back() on an empty vector is undefined.
    ASSERT_EQ(t.rows.size(), 21u);
    EXPECT_EQ(t.rows.back(), (std::vector<std::string>{"c;d;e"}));
}

TEST(BankStatementParserTest, SplitsWithQuotes)
{
    struct Case
    {
        std::string line;
        char delimiter;
        std::vector<std::string> cells;
    };

    // A quote switches quoting on or off wherever it stands in a cell, so ab"c;d" is the one cell
    // abc;d. A doubled quote inside quotes is a literal one, and a quote left open runs to the end
    // of the line. Spaces are kept here, and an empty line still gives one empty cell.
    const Case cases[] = {
        {"a;b;c", ';', {"a", "b", "c"}},
        {"a;b;", ';', {"a", "b", ""}},
        {"", ';', {""}},
        {" a ; b ", ';', {" a ", " b "}},
        {R"("x;y";z)", ';', {"x;y", "z"}},
        {R"("say ""hi""";z)", ';', {R"(say "hi")", "z"}},
        {R"(ab"c;d")", ';', {"abc;d"}},
        {R"("ab"c;d)", ';', {"abc", "d"}},
        {R"("open;end)", ';', {"open;end"}},
        {R"("")", ';', {""}},
        {"a\tb;c", '\t', {"a", "b;c"}},
        // A quote joined by a combining accent is one character and no quote.
        {"\"\u0301a;b", ';', {"\"\u0301a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Parser::split(c.line, c.delimiter), c.cells);
    }
}

TEST(BankStatementParserTest, DetectsTheHeaderAndItsColumns)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::optional<BankStatementLayout> layout;
    };

    // After the delimiter, the header row and its cells, the numbers are the columns of date,
    // text, amount and balance. Blank lines do not count in the header row: the header after two
    // titles and an empty line is row 2. When "Bokfört saldo" has to serve as the date, it is no
    // longer free to be the balance, which is then absent. Date, text and amount are required; the
    // balance is not.
    const Case cases[] = {
        {"byte-order mark removed by decode",
         Parser::decode("\xEF\xBB\xBF"
                        "Bokf\xC3\xB6ringsdag;Text;Belopp\n"),
         BankStatementLayout{';', 0, {"Bokföringsdag", "Text", "Belopp"}, 0, 1, 2, std::nullopt}},
        {"two title lines and an empty one",
         "Kontoutdrag\nKonto 1234\n\n  Datum ; Belopp ; Saldo ; Info\n",
         BankStatementLayout{';', 2, {"  Datum ", " Belopp ", " Saldo ", " Info"}, 0, 3, 1, 2}},
        {"names outrank positions",
         "Transaktionsdatum;Bokföringsdatum;Rubrik;Belopp\n",
         BankStatementLayout{';',
                             0,
                             {"Transaktionsdatum", "Bokföringsdatum", "Rubrik", "Belopp"},
                             1,
                             2,
                             3,
                             std::nullopt}},
        {"text falls back to the remaining cell",
         "Bokföringsdag;Belopp;Bokfört saldo;Övrigt\n",
         BankStatementLayout{
             ';', 0, {"Bokföringsdag", "Belopp", "Bokfört saldo", "Övrigt"}, 0, 3, 1, 2}},
        {"substring pass: a date cell inside another name",
         "Bokfört saldo;Belopp;Kommentar\n",
         BankStatementLayout{
             ';', 0, {"Bokfört saldo", "Belopp", "Kommentar"}, 0, 2, 1, std::nullopt}},
        {"amount may share the date's cell",
         "Datum belopp;Text\n",
         BankStatementLayout{';', 0, {"Datum belopp", "Text"}, 0, 1, 0, std::nullopt}},
        {"combining accents match composed names",
         "Bokfo\u0308ringsdag,Beskrivning,Belopp\n",
         BankStatementLayout{
             ',', 0, {"Bokfo\u0308ringsdag", "Beskrivning", "Belopp"}, 0, 1, 2, std::nullopt}},
        {"english",
         "Date\tDescription\tAmount\tBalance\n",
         BankStatementLayout{'\t', 0, {"Date", "Description", "Amount", "Balance"}, 0, 1, 2, 3}},
        {"no cell left for the text", "Datum;Belopp\n2024-01-01;5,00\n", std::nullopt},
        {"no amount column", "Datum;Text;Saldo\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parser::detectLayout(c.text), c.layout);
    }
}

TEST(BankStatementParserTest, LooksForTheHeaderInTheFirstFifteenLinesOnly)
{
    // The title lines have as many cells as the header but name no date or amount column, so they
    // are passed over and not mistaken for it.
    auto withTitleLines = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "Rubrik " + std::to_string(i) + ";x;y\n";
        return text + "Datum;Text;Belopp\n2024-01-01;a;1,00\n";
    };
    // Fourteen titles put the header on the fifteenth line, which is row 14 counted from 0; one
    // more title moves it out of reach. The first check is an assertion because the next line
    // dereferences the result.
    ASSERT_TRUE(Parser::detectLayout(withTitleLines(14)));
    EXPECT_EQ(Parser::detectLayout(withTitleLines(14))->headerRow, 14u);
    EXPECT_FALSE(Parser::detectLayout(withTitleLines(15)));
}

TEST(BankStatementParserTest, ReadsDates)
{
    struct Case
    {
        const char* text;
        std::optional<const char*> day;
    };

    // With the year last, the day comes before the month, so 05/03/2024 is 5 March. Two-digit
    // years are refused, as are days the calendar lacks: 30 February is not rolled over into
    // March. A time after the date is dropped, and surrounding blanks may include a no-break
    // space.
    const Case cases[] = {
        {"20240305", "2024-03-05"},
        {"2024-03-05", "2024-03-05"},
        {"2024/03/05", "2024-03-05"},
        {"2024.03.05", "2024-03-05"},
        {"2024-3-5", "2024-03-05"},
        {"05.03.2024", "2024-03-05"},
        {"05/03/2024", "2024-03-05"},
        {"5-3-2024", "2024-03-05"},
        {"2024-03-05 14:22", "2024-03-05"},
        {"  2024-03-05\t", "2024-03-05"},
        {"\u00A02024-03-05", "2024-03-05"},
        {"5/3/24", std::nullopt},
        {"20240230", std::nullopt},
        {"2024-02-30", std::nullopt},
        {"31.02.2024", std::nullopt},
        {"03/05/24", std::nullopt},
        {"2024-03", std::nullopt},
        {"202403051", std::nullopt},
        {"Summa", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto expected = c.day ? std::optional<Day>(day(*c.day)) : std::nullopt;
        EXPECT_EQ(Parser::parseDate(c.text), expected);
    }
}

TEST(BankStatementParserTest, ReadsAmounts)
{
    struct Case
    {
        const char* text;
        std::optional<std::int64_t> ore;
    };

    // The expected values are öre: "1.234,50" is 1234 kronor and 50 öre, thus 123450. "1000.000"
    // is read as 1000 kronor because four digits before the point cannot be a group of thousands,
    // and "1.0000" as 1 krona because four digits after it cannot be one either. A comma for
    // thousands with a point for decimals, as in "1,234.50", is refused, and so is "-253.521",
    // whose last digit is a fraction of an öre.
    const Case cases[] = {
        {"12,50", 1250},
        {"-1 234,50 kr", -123450},
        {"1.234,50", 123450},
        {"1\u00A0234,50", 123450},
        {" -1234.56 ", -123456},
        {"0", 0},
        {"1,234.50", std::nullopt},
        {"1.234.567,89", 123456789},
        // Some banks write three decimals; zeros past the öre are read exactly.
        {"-253.520", -25352},
        {"-253,520", -25352},
        {"1000.000", 100000},
        {"1.234,5000 kr", 123450},
        {"12.5", 1250},
        {"-253.521", std::nullopt},
        // Three zeros after one point or comma may be a whole thousand (25.000,00 is common), so
        // such an amount is not read rather than read a thousand times too small.
        {"1.000", std::nullopt},
        {"-12,000", std::nullopt},
        {"\u2212999.000 kr", std::nullopt},
        {"1.000,00", 100000},
        {"1.000,000", 100000},
        {"0.000", 0},
        {"1.0000", 100},
        {"1.005", std::nullopt},
        {"1,2345", std::nullopt},
        {"1.234.000", std::nullopt},
        {"saknas", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Tells "not readable" apart from a readable zero: "0" must give Money{0}, while "saknas"
        // must give no value.
        const auto expected = c.ore ? std::optional<Money>(Money{*c.ore}) : std::nullopt;
        EXPECT_EQ(Parser::parseAmount(c.text), expected);
    }
}

TEST(BankStatementParserTest, ParsesTheRowsAfterTheHeader)
{
    const std::string text = "Kontoutdrag\r\n"
                             "Bokföringsdag;Text;Belopp;Saldo\r\n"
                             "2024-03-05; Hyra Mars ;-4 500,00;9 250,00\r\n"
                             ";;;\r\n"
                             "Bokföringsdag;Text;Belopp;Saldo\r\n"
                             "2024-03-06;Swish;100,00;okänt\r\n"
                             "2024-03-07;Kort\r\n"
                             "2024-03-08\r\n"
                             "2024-03-09;;5,00\r\n"
                             "2024-99-09;Fel datum;5,00;\r\n"
                             "Summa;;-4 400,00;\r\n";
    const auto result = read(text);
    EXPECT_EQ(result.rows,
              (std::vector<Row>{
                  row("2024-03-05", "Hyra Mars", -450000, 925000),
                  row("2024-03-06", "Swish", 10000),
                  row("2024-03-09", "", 500),
              }));
    // Delimiter-only lines and the repeated header are no rows; the others are reported by line.
    EXPECT_EQ(result.skippedLines, (std::vector<std::size_t>{7, 8, 10, 11}));
    EXPECT_EQ(result.skippedNotice(),
              "4 rader kunde inte läsas och hoppades över (rad 7, 8, 10 och 11).");
}

TEST(BankStatementParserTest, CountsLinesAsAnEditorDoes)
{
    // CR LF is one line break, a lone CR or LF is one too, and blank lines still count.
    const std::string text = "Datum;Text;Belopp\r\n\r\n2024-01-01;a;x\r2024-01-02;b;1,00\n\n"
                             "fel;c;1,00\u2028"
                             "2024-01-03;d;2,00";
    const auto result = read(text);
    EXPECT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.skippedLines, (std::vector<std::size_t>{3, 6}));
    // The last line has no line end and ends in its amount: it waits for the user.
    EXPECT_EQ(result.unconfirmedLine, std::optional<std::size_t>(7));
    // Only the start is compared; the full wording about a missing line end is checked in a later
    // test.
    EXPECT_TRUE(result.skippedNotice().starts_with(
        "2 rader kunde inte läsas och hoppades över (rad 3 och 6). Filen slutar utan radslut i "
        "rad 7,"));

    // A single skipped line takes the singular "rad", and a file read in full gives an empty
    // notice, so callers can test for that.
    const auto one = read("Datum;Text;Belopp\n2024-01-01;a;1,00\nx;y;z\n");
    EXPECT_EQ(one.skippedNotice(), "1 rad kunde inte läsas och hoppades över (rad 3).");
    EXPECT_EQ(read("Datum;Text;Belopp\n2024-01-01;a;1,00\n").skippedNotice(), "");
}

TEST(BankStatementParserTest, LeavesOutALastLineTheFileEndsInside)
{
    // An interrupted download: the last amount "378,73" stops after "37".
    const std::string whole = "Datum;Text;Belopp;Saldo\n"
                              "2025-06-17;Rad 8332;-10,00;-14408,60\n"
                              "2025-06-18;Rad 8333;378,73;-14029,87";
    // Takes away the decimals of the last amount and the whole balance cell. The line then ends
    // before the balance column that the header promises, which shows that it is cut.
    const std::string cut = whole.substr(0, whole.size() - std::string(",73;-14029,87").size());
    const auto result = read(cut);
    EXPECT_EQ(result.rows, (std::vector<Row>{row("2025-06-17", "Rad 8332", -1000, -1440860)}));
    // A cut line is counted among the skipped lines and also named in cutLine, so the notice can
    // say why it is missing and advise a new download.
    EXPECT_EQ(result.skippedLines, (std::vector<std::size_t>{3}));
    EXPECT_EQ(result.cutLine, std::optional<std::size_t>(3));
    EXPECT_EQ(result.skippedNotice(),
              "1 rad kunde inte läsas och hoppades över (rad 3). Filen slutar mitt i rad 3, som "
              "inte lästes in. Hämta filen från banken igen om raden behövs.");

    // Whole, or short but ended by a line break, the last line is read as before.
    EXPECT_EQ(read(whole).rows.size(), 2u);
    EXPECT_FALSE(read(whole).cutLine);
    EXPECT_EQ(read(cut + "\n").rows.size(), 2u);
}

// Without a line end the last cell may be cut anywhere, so the last row is read only when its
// needed cells are shown whole: followed by a delimiter or a closing quote, or held by the balance
// chain (running down the file it holds amount and balance, running up only the balance). A chain
// that breaks shows a cut; where none can tell, the row waits for the user.
TEST(BankStatementParserTest, TheLastLineWithoutALineEndIsReadOnlyWhenItsCellsAreWhole)
{
    // The three outcomes exclude each other: the row is among the rows, or only cutLine names the
    // last line, or the row is held in unconfirmedRow with its line in unconfirmedLine.
    enum Outcome {
        readIn,
        cut,
        unconfirmed,
    };

    // Oldest row first, so each balance is the one above plus the row's own amount: 1000,00 -
    // 10,00 = 990,00. A last row of 378,73 must then show 1368,73, and an error in either cell
    // breaks the sum.
    const std::string down = "Datum;Text;Belopp;Saldo\n"
                             "2025-06-16;Lön;100,00;1000,00\n"
                             "2025-06-17;Kaffe;-10,00;990,00\n";
    // Newest row first, so a row's balance less its amount is the balance on the line below. The
    // row above the last one has 1000,00 after 100,00, so the last balance must be 900,00. The
    // last row's own amount takes no part in this check.
    const std::string up = "Datum;Text;Belopp;Saldo\n"
                           "2025-06-18;Kaffe;-10,00;990,00\n"
                           "2025-06-17;Lön;100,00;1000,00\n";
    // The amount is the last cell here, so a missing end hits the amount while the balance is
    // complete: 990,00 + 37,00 is not 1368,73.
    const std::string amountLast = "Datum;Text;Saldo;Belopp\n"
                                   "2025-06-16;Lön;1000,00;100,00\n"
                                   "2025-06-17;Kaffe;990,00;-10,00\n";

    // With a single row before the last, the order of the file is unknown and both directions are
    // tried. A balance of 99 fits neither 1000,00 - 10,00 nor 1000,00 - 100,00, so the row is cut.
    // A balance of 900 fits the newest-first reading only, which is not enough to read the row, so
    // it waits. The date "2025-06-1" shows why a readable last cell proves nothing: it passes as 1
    // June. Cases with the outcome cut carry an empty row, which must not turn up among the rows.
    const struct
    {
        const char* name;
        std::string text;
        Outcome outcome;
        Row row;
    } cases[] = {
        {"chain down holds",
         down + "2025-06-18;Ränta;378,73;1368,73",
         readIn,
         row("2025-06-18", "Ränta", 37873, 136873)},
        {"chain down, balance cut", down + "2025-06-18;Ränta;378,73;1368,7", cut, {}},
        {"chain down, balance cut before its decimals",
         down + "2025-06-18;Ränta;378,73;13",
         cut,
         {}},
        {"chain down, balance cut to nothing", down + "2025-06-18;Ränta;378,73;", cut, {}},
        {"chain down, amount last and whole",
         amountLast + "2025-06-18;Ränta;1368,73;378,73",
         readIn,
         row("2025-06-18", "Ränta", 37873, 136873)},
        {"chain down, amount last and cut", amountLast + "2025-06-18;Ränta;1368,73;37", cut, {}},
        {"chain up holds",
         up + "2025-06-16;Insättning;500,00;900,00",
         readIn,
         row("2025-06-16", "Insättning", 50000, 90000)},
        {"chain up, balance cut", up + "2025-06-16;Insättning;500,00;90", cut, {}},
        {"no chain: one row before refutes the balance both ways",
         "Datum;Text;Belopp;Saldo\n2025-06-16;Lön;100,00;1000,00\n2025-06-17;Kaffe;-10,00;99",
         cut,
         {}},
        {"no balances",
         "Datum;Text;Belopp\n2025-06-16;Lön;100,00\n2025-06-17;Ränta;37",
         unconfirmed,
         row("2025-06-17", "Ränta", 3700)},
        {"the only row",
         "Datum;Text;Belopp\n2025-06-17;Ränta;378,73",
         unconfirmed,
         row("2025-06-17", "Ränta", 37873)},
        {"text last",
         "Datum;Belopp;Text\n2025-06-16;100,00;Lön\n2025-06-17;-10,00;Kaff",
         unconfirmed,
         row("2025-06-17", "Kaff", -1000)},
        {"text last, quote closed",
         "Datum;Belopp;Text\n2025-06-16;100,00;Lön\n2025-06-17;-10,00;\"Kaffe\"",
         readIn,
         row("2025-06-17", "Kaffe", -1000)},
        {"last cell not needed",
         "Datum;Text;Belopp;Referens\n2025-06-17;Kaffe;-10,00;12",
         readIn,
         row("2025-06-17", "Kaffe", -1000)},
        {"date last and cut",
         "Text;Belopp;Datum\nLön;100,00;2025-06-16\nKaffe;-10,00;2025-06-1",
         unconfirmed,
         row("2025-06-01", "Kaffe", -1000)},
        {"no chain: one row before holds the balance newest first",
         "Datum;Text;Belopp;Saldo\n2025-06-16;Lön;100,00;1000,00\n2025-06-15;Kaffe;-10,00;900",
         unconfirmed,
         row("2025-06-15", "Kaffe", -1000, 90000)},
        {"ICA, newest first, second row's balance cut before its decimals",
         "Datum;Text;Typ;Budgetgrupp;Belopp;Saldo\n"
         "2025-06-19;Överföring;Överföring;Övrigt;-2 000,00 kr;644,89 kr\n"
         "2025-06-18;Lön;Insättning;Inkomst;2 500,00 kr;2 644",
         cut,
         {}},
        {"ICA, newest first, second row's balance whole up to its unit",
         "Datum;Text;Typ;Budgetgrupp;Belopp;Saldo\n"
         "2025-06-19;Överföring;Överföring;Övrigt;-2 000,00 kr;644,89 kr\n"
         "2025-06-18;Lön;Insättning;Inkomst;2 500,00 kr;2 644,89",
         unconfirmed,
         row("2025-06-18", "Lön", 250000, 264489)},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = read(c.text);
        // The texts end without a line break, so the number of the last line is the count of line
        // breaks plus one.
        const std::size_t lastLine =
            static_cast<std::size_t>(std::count(c.text.begin(), c.text.end(), '\n')) + 1;
        const bool isRead =
            std::find(result.rows.begin(), result.rows.end(), c.row) != result.rows.end();
        EXPECT_EQ(isRead, c.outcome == readIn);
        EXPECT_EQ(result.cutLine, c.outcome == cut ? std::optional(lastLine) : std::nullopt);
        EXPECT_EQ(result.unconfirmedLine,
                  c.outcome == unconfirmed ? std::optional(lastLine) : std::nullopt);
        if (c.outcome == unconfirmed) {
            EXPECT_EQ(result.unconfirmedRow, c.row);
            // Works on a copy, so that result keeps its pending row. Taking the row appends it to
            // the rows, clears the pending one and leaves nothing to report.
            auto taken = result;
            taken.takeUnconfirmedRow();
            EXPECT_EQ(taken.rows.back(), c.row);
            EXPECT_FALSE(taken.unconfirmedRow);
            EXPECT_EQ(taken.skippedNotice(), "");
        }
        // Ended by a line break, the same line is whole.
        const auto ended = read(c.text + "\n");
        EXPECT_FALSE(ended.cutLine);
        EXPECT_FALSE(ended.unconfirmedLine);
    }
    // Index 9 is the case "no balances", whose text has three lines; a case inserted before it
    // would shift the index.
    EXPECT_EQ(read(cases[9].text).skippedNotice(),
              "Filen slutar utan radslut i rad 3, så radens sista fält kan vara avklippt. Raden "
              "lästes inte in; jämför den med kontoutdraget i banken och ta med den om den "
              "stämmer.");
}

// A last row the user took is known again in the whole file: its cut cell begins the whole one
// and every other value is the same. Nothing else passes for it.
TEST(BankStatementParserTest, ATakenRowIsFoundInTheWholeFile)
{
    using Field = Parser::OpenCell::Field;
    const Instant at = utc("2025-06-20 08:00:00");
    // Builds the result as it stands after the user took an unconfirmed row: the values as read
    // from the cut line, plus the open cell, meaning which field was last and its raw text.
    // transactions() puts that cell into the fingerprint.
    const auto taken = [&](Row cutRow, Field field, std::string cell) {
        Parser::ParseResult parsed;
        parsed.rows = {std::move(cutRow)};
        parsed.takenCell = Parser::OpenCell{.field = field, .text = std::move(cell)};
        return Parser::transactions(parsed, 1930, at).front();
    };
    // Goes through the overload that takes plain rows, so the fingerprint carries no cut mark, as
    // for a row read from a complete file.
    const auto whole = [&](Row wholeRow, int account = 1930) {
        return Parser::transactions({std::move(wholeRow)}, account, at).front();
    };
    const Row ica = row("2025-06-18", "Lön", 250000, 264489);

    // The parts are account, date, amount, lower-cased text, balance and running number, then the
    // cut mark with a letter for the field and the raw cell. The raw cell is needed because the
    // value 264400 alone does not show that only "2 644" was seen.
    EXPECT_EQ(taken(row("2025-06-18", "Lön", 250000, 264400), Field::balance, "2 644").fingerprint,
              "1930|2025-06-18|250000|lön|264400|0|cut|b|2 644");

    // The raw cell must begin the whole value: "2 644" begins 2 644,89 but "2 645" does not. "37"
    // may grow into 378,73, whereas "37,8" has closed its kronor at 37 and cannot. A broken last
    // letter is allowed for: the first byte of "Å" in UTF-8 is C3, which Windows-1252 shows as
    // "Ã". Fingerprints do not escape "|", so a bank text that itself contains "|0|cut|b|" must
    // not pass for a marked row.
    const struct
    {
        const char* name;
        BankTransaction stored;
        BankTransaction whole;
        bool same;
    } cases[] = {
        {"balance cut before its decimals",
         taken(row("2025-06-18", "Lön", 250000, 264400), Field::balance, "2 644"),
         whole(ica),
         true},
        {"balance cut to nothing",
         taken(row("2025-06-18", "Lön", 250000), Field::balance, ""),
         whole(ica),
         true},
        {"balance whole", taken(ica, Field::balance, "2 644,89"), whole(ica), true},
        {"balance of other digits",
         taken(row("2025-06-18", "Lön", 250000, 264500), Field::balance, "2 645"),
         whole(ica),
         false},
        {"another amount",
         taken(row("2025-06-18", "Lön", 250100, 264400), Field::balance, "2 644"),
         whole(ica),
         false},
        {"another account",
         taken(row("2025-06-18", "Lön", 250000, 264400), Field::balance, "2 644"),
         whole(ica, 1940),
         false},
        {"amount cut",
         taken(row("2025-06-18", "Ränta", 3700), Field::amount, "37"),
         whole(row("2025-06-18", "Ränta", 37873)),
         true},
        {"amount cut, sign differs",
         taken(row("2025-06-18", "Ränta", -3700), Field::amount, "-37"),
         whole(row("2025-06-18", "Ränta", 37873)),
         false},
        {"amount cut before its thousands",
         taken(row("2025-06-18", "Hyra", -5000), Field::amount, "-50"),
         whole(row("2025-06-18", "Hyra", -500000)),
         true},
        // "-5000" begins no cell of -50,00: its digits stand before the comma.
        {"amount longer in kronor than the whole one",
         taken(row("2025-06-18", "Hyra", -500000), Field::amount, "-5000"),
         whole(row("2025-06-18", "Hyra", -5000)),
         false},
        {"amount cut in its öre",
         taken(row("2025-06-18", "Ränta", 37870), Field::amount, "378,7"),
         whole(row("2025-06-18", "Ränta", 37873)),
         true},
        {"amount cut in its öre, other kronor",
         taken(row("2025-06-18", "Ränta", 3780), Field::amount, "37,8"),
         whole(row("2025-06-18", "Ränta", 37873)),
         false},
        {"amount grouped with points, cut before its decimals",
         taken(row("2025-06-18", "Lön", 123400), Field::amount, "1.234"),
         whole(row("2025-06-18", "Lön", 123456)),
         true},
        {"amount with three decimals",
         taken(row("2025-06-18", "Kaffe", -25352), Field::amount, "-253.520"),
         whole(row("2025-06-18", "Kaffe", -25352)),
         true},
        {"text cut inside a letter, read as U+FFFD",
         taken(row("2025-06-18", "Swish Björn \uFFFD", -20000), Field::text, "Swish Björn \uFFFD"),
         whole(row("2025-06-18", "Swish Björn Åberg", -20000)),
         true},
        {"text cut inside a letter, the file ASCII before it, read as Windows-1252",
         taken(row("2025-06-18", "Swish Bjorn \u00C3", -20000), Field::text, "Swish Bjorn \u00C3"),
         whole(row("2025-06-18", "Swish Bjorn Åberg", -20000)),
         true},
        {"text cut, another letter follows",
         taken(row("2025-06-18", "Swish Björn Å", -20000), Field::text, "Swish Björn Å"),
         whole(row("2025-06-18", "Swish Björn Öberg", -20000)),
         false},
        {"date cut",
         taken(row("2025-06-01", "Kaffe", -1000), Field::date, "2025-06-1"),
         whole(row("2025-06-18", "Kaffe", -1000)),
         true},
        {"not taken", whole(row("2025-06-18", "Lön", 250000)), whole(ica), false},
        {"a text that looks like the mark",
         whole(row("2025-06-18", "Lön|0|cut|b|", 250000)),
         whole(row("2025-06-18", "Lön|0|cut|b|", 250000, 264489)),
         false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parser::mayBeCutFrom(c.stored, c.whole), c.same);
    }
    // A row stored before the cut mark may be read cut from a longer amount, never from a
    // shorter one.
    EXPECT_TRUE(Parser::mayBeReadCutFrom(whole(row("2025-06-18", "Hyra", -5000)),
                                         whole(row("2025-06-18", "Hyra", -500000))));
    EXPECT_FALSE(Parser::mayBeReadCutFrom(whole(row("2025-06-18", "Hyra", -500000)),
                                          whole(row("2025-06-18", "Hyra", -5000))));
    // The key keeps only letters and digits, in lower case, and composes combining accents, so
    // spacing, hyphens and the way an accent is encoded do not separate two texts.
    EXPECT_EQ(Parser::textKey("Swish  BJÖRN-Åberg 12"), "swishbjörnåberg12");
    EXPECT_EQ(Parser::textKey("Bjo\u0308rn"), "björn");
}

// A download that stops inside the last character of a UTF-8 file: the rows before it are read as
// UTF-8 all the same, and the text ends before that character, so no quote of it shows a broken
// one.
TEST(BankStatementParserTest, ACutInsideTheLastCharacterKeepsTheFileUtf8)
{
    const std::string whole =
        "\xEF\xBB\xBF"
        "Bokföringsdag;Belopp;Text\n2025-06-16;100,00;Lön\n2025-06-17;10,00;Malmö";
    // The final "ö" takes two bytes, so dropping one leaves a lone C3. The "ö" in earlier lines
    // already shows the file to be UTF-8.
    EXPECT_EQ(Parser::decode(whole.substr(0, whole.size() - 1)),
              "Bokföringsdag;Belopp;Text\n2025-06-16;100,00;Lön\n2025-06-17;10,00;Malm");
    const std::string threeBytes =
        "Datum;Text;Belopp\n2025-06-16;Lön;100,00\n2025-06-17;Kaffe;10 €";
    // "€" takes three bytes; whether one or two of them are missing, the remainder must go
    // entirely, which brings both results to the same length.
    EXPECT_EQ(Parser::decode(threeBytes.substr(0, threeBytes.size() - 1)),
              threeBytes.substr(0, threeBytes.size() - 3));
    EXPECT_EQ(Parser::decode(threeBytes.substr(0, threeBytes.size() - 2)),
              threeBytes.substr(0, threeBytes.size() - 3));
    // Cut inside the "ö" of a text that is not the last cell: the line is left out as cut, and
    // its text stops before the broken letter.
    const std::string ica = "Datum;Text;Typ;Budgetgrupp;Belopp;Saldo\n"
                            "2025-06-17;Lön;Insättning;Inkomst;3 000,00 kr;4 844,89 kr\n"
                            "2025-06-18;Föreningen;Swish;Övrigt;-200,00 kr;4 644,89 kr\n";
    // Two bytes past the start of the word are the "F" and the first half of "ö"; the decoded text
    // must therefore end after the "F".
    const std::string cutInside = ica.substr(0, ica.find("Föreningen") + 2);
    EXPECT_EQ(Parser::decode(cutInside), ica.substr(0, ica.find("Föreningen") + 1));
    EXPECT_EQ(read(cutInside).cutLine, std::optional<std::size_t>(3));
    // A Windows-1252 file stays Windows-1252 though its last byte could begin a UTF-8 character.
    EXPECT_EQ(Parser::decode("Datum;Text;Belopp\n2025-06-16;L\xF6n;1,00\n2025-06-17;Caf\xE9"),
              "Datum;Text;Belopp\n2025-06-16;Lön;1,00\n2025-06-17;Café");
    // Here nothing but ASCII comes before the last byte, so there is no sign of UTF-8, and the
    // byte is kept as a Windows-1252 letter instead of being dropped.
    EXPECT_EQ(Parser::decode("Datum;Text;Belopp\n2025-06-17;Caf\xE9"),
              "Datum;Text;Belopp\n2025-06-17;Café");
}

TEST(BankStatementParserTest, AFileWithoutReadableRowsIsAnError)
{
    // Delimiter-only lines and a repeated header are neither rows nor skipped lines, so this text
    // has no transactions at all, which is a different error from having rows that cannot be read.
    const std::string headerOnly = "Datum;Text;Belopp\n;;\nDatum;Text;Belopp\n";
    const auto layout = Parser::detectLayout(headerOnly);
    ASSERT_TRUE(layout);
    EXPECT_THAT([&] { (void)Parser::parse(headerOnly, *layout); },
                ThrowsCase<BankStatementError>(BankStatementError::NoTransactions{}));
    EXPECT_THAT([&] { (void)Parser::parse(headerOnly, *layout); },
                ThrowsMessage<BankStatementError>(
                    "Filen innehåller inga transaktioner efter rubrikraden."));

    const std::string unreadable = "Datum;Text;Belopp\n05/03/24;a;1,00\n2024-03-05;b;1,234.50\n";
    EXPECT_THAT(
        [&] { (void)Parser::parse(unreadable, *layout); },
        ThrowsCase<BankStatementError>(BankStatementError::NoReadableRows{{2, 3}, std::nullopt}));
    EXPECT_THAT([&] { (void)Parser::parse(unreadable, *layout); },
                ThrowsMessage<BankStatementError>(
                    "Ingen rad i filen kunde läsas: datum eller belopp saknas eller har en okänd "
                    "form (rad 2 och 3)."));

    // A file that ends inside its only row says so, not that its date or amount is unknown: here
    // the balance is cut where a delimiter still follows it in the header.
    const std::string ica = "Datum;Text;Typ;Budgetgrupp;Belopp;Saldo;\n"
                            "2025-06-18;ICA Kvantum;Korttransaktion;Mat;-100,00 kr;1 644,89 kr;";
    const std::string onlyRowCut =
        "Filen slutar mitt i rad 2, dess enda rad efter rubrikraden, så ingen rad kunde läsas. "
        "Hämta filen från banken igen.";
    const std::string cutRows[][2] = {
        {ica.substr(0, ica.find(",89")), onlyRowCut},
        {ica.substr(0, ica.find(";1 644")), onlyRowCut},
        {"Datum;Text;Belopp;Saldo\nigår;x;1,00;1,00\n2025-06-18;Lön;100,00",
         "Ingen rad i filen kunde läsas: datum eller belopp saknas eller har en okänd form (rad "
         "2), "
         "och filen slutar mitt i rad 3. Hämta filen från banken igen."},
    };
    for (const auto& [text, message] : cutRows) {
        SCOPED_TRACE(text);
        const auto cutLayout = Parser::detectLayout(text);
        ASSERT_TRUE(cutLayout);
        EXPECT_THAT([&] { (void)Parser::parse(text, *cutLayout); },
                    ThrowsMessage<BankStatementError>(message));
    }

    std::string many = "Datum;Text;Belopp\n";
    // Thirteen unreadable lines, 2 to 14: the message names the first ten and sums up the rest as
    // "3 till", which keeps it short for long files.
    for (int i = 0; i < 13; ++i)
        many += "x;y;z\n";
    EXPECT_THAT([&] { (void)Parser::parse(many, *layout); },
                ThrowsMessage<BankStatementError>(
                    "Ingen rad i filen kunde läsas: datum eller belopp saknas eller har en okänd "
                    "form (rad 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 och 3 till)."));
}

TEST(BankStatementParserTest, FingerprintsCountIdenticalRowsWithinOneCall)
{
    const Instant importedAt = utc("2024-03-10 08:00:00");
    // Differences in letter case do not separate rows, so the second gets running number 1. The
    // third has no balance and is therefore another row, which starts again at 0. In the fourth, a
    // "|" inside the text is kept as it is.
    const std::vector<Row> rows{
        row("2024-03-05", "Hyra Mars", -450, 925),
        row("2024-03-05", "HYRA MARS", -450, 925),
        row("2024-03-05", "Hyra Mars", -450),
        row("2024-03-05", "Ålö|x", 0, -1),
    };
    const auto first = Parser::transactions(rows, 1930, importedAt);
    std::vector<std::string> fingerprints;
    for (const auto& t : first)
        fingerprints.push_back(t.fingerprint);
    EXPECT_EQ(fingerprints,
              (std::vector<std::string>{
                  "1930|2024-03-05|-450|hyra mars|925|0",
                  "1930|2024-03-05|-450|hyra mars|925|1",
                  "1930|2024-03-05|-450|hyra mars||0",
                  "1930|2024-03-05|0|ålö|x|-1|0",
              }));

    // A re-import yields the same fingerprints, under fresh ids.
    const auto again = Parser::transactions(rows, 1930, importedAt);
    // Equal fingerprints are what lets a second import of the same file be recognised; the ids
    // cannot serve for that because they are drawn anew in each call.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(again[i].fingerprint, first[i].fingerprint);
        EXPECT_NE(again[i].id, first[i].id);
    }
    // The number depends on the rows in the same call and not on the row itself: alone, the second
    // row gets 0 and the same fingerprint as the first. Rows of one file must therefore be passed
    // together, or true duplicates would coincide.
    EXPECT_EQ(Parser::transactions({rows[1]}, 1930, importedAt)[0].fingerprint,
              "1930|2024-03-05|-450|hyra mars|925|0");

    const auto& t = first[0];
    EXPECT_EQ(t.account, 1930);
    EXPECT_EQ(t.date, day("2024-03-05"));
    // The text keeps the letter case of the file; only the fingerprint is folded to lower case.
    EXPECT_EQ(t.text, "Hyra Mars");
    EXPECT_EQ(t.amount, Money{-450});
    EXPECT_EQ(t.balance, Money{925});
    EXPECT_EQ(t.importedAt, importedAt);
    EXPECT_FALSE(t.voucherId);
    EXPECT_FALSE(t.isIgnored);
    EXPECT_FALSE(t.isHandled());
}

TEST(BankStatementParserTest, TransactionIsHandledWhenBookedOrIgnored)
{
    auto t = Parser::transactions({row("2024-03-05", "a", 1)}, 1930, utc("2024-03-10 08:00:00"))[0];
    EXPECT_FALSE(t.isHandled());
    // Either mark is enough by itself, so the flag is taken back before the voucher id is tried.
    t.isIgnored = true;
    EXPECT_TRUE(t.isHandled());
    t.isIgnored = false;
    t.voucherId = Uuid::random();
    EXPECT_TRUE(t.isHandled());
}

TEST(BankStatementParserTest, TransactionCodedForm)
{
    auto t = Parser::transactions(
        {row("2024-03-05", "Hyra", -450)}, 1930, utc("2024-03-10 08:00:00.250"))[0];
    Json json = toJson(t);
    // An absent balance or voucher id leaves out its key instead of writing null. The milliseconds
    // of the import time must survive for the round trip to compare equal.
    EXPECT_FALSE(json.contains("balance"));
    EXPECT_FALSE(json.contains("voucherId"));
    EXPECT_EQ(json["amount"], -450);
    EXPECT_EQ(json["date"], "2024-03-05");
    EXPECT_EQ(json["importedAt"], "2024-03-10 08:00:00.250");
    EXPECT_EQ(fromJson<BankTransaction>(json), t);

    t.balance = Money{925};
    t.voucherId = Uuid::random();
    EXPECT_EQ(fromJson<BankTransaction>(toJson(t)), t);
    // Two equal transactions must also hash alike, or the set would hold both.
    EXPECT_EQ(std::unordered_set<BankTransaction>({t, t}).size(), 1u);

    // Unlike the two optionals, the fingerprint is required: without it a stored transaction is
    // refused and not read with an empty one.
    json.erase("fingerprint");
    EXPECT_THROW(fromJson<BankTransaction>(json), DecodingError);
}

// Statement files as banks write them, read from their bytes.
TEST(BankStatementParserTest, ReadsFixtureFiles)
{
    struct Case
    {
        const char* file;
        BankStatementLayout layout;
        std::vector<Row> rows;
        std::vector<std::size_t> skippedLines;
    };

    // The files vary in encoding, delimiter, decimals and row order. Balances confirm many of the
    // expected numbers: in the first file 925000 + 125050 = 1050050, and in the last, which runs
    // newest first, 264489 - 20000 = 244489. Rows without a balance are ordinary rows, and the
    // skipped lines are counted from the top of the file, titles included.
    const Case cases[] = {
        {"bank/utf8-bom-semicolon.csv",
         {';',
          2,
          {"Bokföringsdag", "Transaktionsdag", "Text", "Belopp", "Bokfört saldo"},
          0,
          2,
          3,
          4},
         {
             row("2024-03-05", "Hyra Mars", -450000, 925000),
             row("2024-03-05", "Swish från Anna", 125050, 1050050),
             row("2024-03-07", "Kort; Café \"Lärkan\"", -8900, 1041150),
             row("2024-03-08", "Bankavgift", -2500),
         },
         {10}},
        {"bank/windows1252-tab.txt",
         {'\t', 0, {"Datum", "Beskrivning", "Belopp", "Saldo"}, 0, 1, 2, 3},
         {
             row("2024-01-31", "Lön januari", 2500000, 3120000),
             row("2024-02-01", "ÅHLENS \u2013 kortköp", -34990, 3085010),
             row("2024-02-01", "Ränta", 45),
         },
         {5}},
        {"bank/three-decimals-comma.csv",
         {',', 0, {"Date", "Description", "Amount", "Balance"}, 0, 1, 2, 3},
         {
             row("2024-03-05", "Rent, March", -25352, 100000),
             row("2024-03-07", "Transfer \"A\"", 10000, 110000),
         },
         {3}},
        {"bank/ica-newest-first.csv",
         {';', 0, {"Datum", "Text", "Typ", "Budgetgrupp", "Belopp", "Saldo"}, 0, 1, 4, 5},
         {
             row("2025-06-19", "Swish Björn Åberg", -20000, 244489),
             row("2025-06-18", "Överföring Sparkonto", -200000, 264489),
             row("2025-06-18", "Swish Björn Öberg", -20000, 464489),
             row("2025-06-17", "Lön", 300000, 484489),
             row("2025-06-16", "ICA Kvantum", -15511, 184489),
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = Parser::decode(readFile(testDataPath(c.file)));
        const auto layout = Parser::detectLayout(text);
        // An assertion, because the layout is dereferenced right after it.
        ASSERT_TRUE(layout);
        EXPECT_EQ(*layout, c.layout);
        const auto result = Parser::parse(text, *layout);
        EXPECT_EQ(result.rows, c.rows);
        EXPECT_EQ(result.skippedLines, c.skippedLines);
    }
}

// The fixture files cut after every byte, as an interrupted download leaves them: what is read is
// always the whole file's first rows, unaltered, whatever the cut hits (a cell, a balance, a
// character of the text); at most the last row waits for the user.
TEST(BankStatementParserTest, CutFixtureFilesYieldOnlyWholeRows)
{
    for (const char* file : {"bank/utf8-bom-semicolon.csv",
                             "bank/windows1252-tab.txt",
                             "bank/three-decimals-comma.csv",
                             "bank/ica-newest-first.csv"}) {
        SCOPED_TRACE(file);
        const std::string bytes = readFile(testDataPath(file));
        const std::string text = Parser::decode(bytes);
        const auto layout = Parser::detectLayout(text);
        ASSERT_TRUE(layout);
        const auto whole = Parser::parse(text, *layout).rows;
        // Each length from nothing up to one byte short of the file is decoded and parsed from the
        // start, so the time grows with the square of the file size; fixtures listed here should
        // stay small.
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            SCOPED_TRACE(size);
            const std::string cut = Parser::decode(bytes.substr(0, size));
            const auto cutLayout = Parser::detectLayout(cut);
            // While the cut falls in or before the header there may be no layout, or one on
            // another line, and then there are no rows to compare.
            if (!cutLayout || cutLayout->headerRow != layout->headerRow)
                continue;
            Parser::ParseResult result;
            try {
                // Uses the columns of the whole file, since a header cut within its last names
                // could give a layout with other columns.
                result = Parser::parse(cut, *layout);
            } catch (const BankStatementError&) {
                // A cut that leaves no complete row makes parse() throw, which is a proper answer
                // here and no failure.
                continue;
            }
            // Must come before the comparison: std::equal with three iterators reads as many
            // elements from the whole file's rows as the cut result has, and would run past their
            // end if there were more.
            ASSERT_LE(result.rows.size(), whole.size());
            EXPECT_TRUE(std::equal(result.rows.begin(), result.rows.end(), whole.begin()));
        }
    }
}

// Malformed files must neither crash nor hang the reader (run under the sanitizers).
TEST(BankStatementParserTest, SurvivesTheCorpus)
{
    testing::forEachCorpusFile(
        "bank",
        [](const std::string& bytes) {
            const std::string text = Parser::decode(bytes);
            // Whatever the bytes, decoding must give valid UTF-8, as the later steps work on that
            // text.
            EXPECT_TRUE(text::isValidUtf8(text));
            (void)Parser::table(text);
            const auto layout = Parser::detectLayout(text);
            // Finding no header is an accepted outcome for a malformed file; the steps before it
            // have still been exercised.
            if (!layout)
                return;
            try {
                const auto result = Parser::parse(text, *layout);
                // parse() may return without rows only if one waits for the user; otherwise it has
                // to throw, so that callers never get a silent empty result.
                EXPECT_TRUE(!result.rows.empty() || result.unconfirmedRow);
                (void)Parser::transactions(result.rows, 1930, utc("2024-01-01 00:00:00"));
            } catch (const BankStatementError& error) {
                // The error has to carry a message, whatever the file was like, since that text is
                // what explains the failure.
                EXPECT_FALSE(std::string(error.what()).empty());
            }
        },
        11);
}

} // namespace
} // namespace varnolt

/*
 * Feeds short SIE texts to SIEImport and checks what it keeps, skips and refuses. SIEImport::read
 * takes the raw bytes, settles their encoding and gathers company, year, accounts and balances
 * from the records; openingBalancesFor and missingAccounts then answer questions about that
 * result. Records the import has no use for are passed over, while one it needs but cannot read
 * makes it throw SIEImportError. The tests share no state, and amounts are compared in hundredths,
 * so 100.00 in a file is Money{10000}.
 */
#include "core/formats/SIEImport.h"

#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::ThrowsCase;

SIEImport readText(const std::string& text)
{
    return SIEImport::read(text);
}

// Covers how a line is split into fields, which the record tests further down rely on.
TEST(SIEImportTest, FieldTokenizer)
{
    struct Case
    {
        const char* line;
        std::vector<std::string> fields;
    };

    // An empty quoted string gives no field at all, so what follows moves up: in the fourth case b
    // is field 1, not 2. Braces keep their content as one field with the quotes left in. A
    // backslash escapes inside quotes but is an ordinary character outside them, and quotes in the
    // middle of a word join it: ab"c d"ef is one field.
    const Case cases[] = {
        {R"(#KONTO 1930 "Bank konto")", {"#KONTO", "1930", "Bank konto"}},
        {R"(#KONTO 1930 Bank konto)", {"#KONTO", "1930", "Bank", "konto"}},
        {R"(#FNAMN "")", {"#FNAMN"}},
        {R"(#X "" b)", {"#X", "b"}},
        {R"(#TRANS 1930 {1 "A B"} 100.00)", {"#TRANS", "1930", R"({1 "A B"})", "100.00"}},
        {R"(#TRANS 1930 {} -5.00)", {"#TRANS", "1930", "{}", "-5.00"}},
        {R"(#T "a \"b\" \\ c")", {"#T", R"(a "b" \ c)"}},
        {R"(#T a\b)", {"#T", R"(a\b)"}},
        {R"(#T ab"c d"ef)", {"#T", "abc def"}},
        {"#T\ta\t\tb", {"#T", "a", "b"}},
        // Below depth 0 a blank no longer separates.
        {R"(#T } a b)", {"#T", "} a b"}},
        {R"(#T {a} b)", {"#T", "{a}", "b"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // Names the line in a failure, since the cases share one assertion.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SIEImport::fields(c.line), c.fields);
    }
}

TEST(SIEImportTest, CompactDays)
{
    EXPECT_EQ(SIEImport::day("20250131"), day("2025-01-31"));
    // In turn: hyphens, a day that does not exist (30 February), seven digits, nine digits and
    // letters among the digits. Reading eight digits is not enough; the date must be real.
    for (const char* bad : {"2025-01-31", "20250230", "2025013", "202501311", "2025ab31"})
        EXPECT_FALSE(SIEImport::day(bad)) << bad;
}

TEST(SIEImportTest, ReadsTheThreeEncodings)
{
    const std::string utf8 = "#FLAGGA 0\r\n#FNAMN \"Åsa Öberg är här\"\r\n";
    EXPECT_EQ(readText(utf8).companyName, "Åsa Öberg är här");
    // Four bytes here, 8F 99 84 84, lie in 0x80-0x9F and none in 0xC0-0xFF, which points to code
    // page 437. The letters a, b and e are written as escapes where they follow one, because they
    // would otherwise be read as more hex digits of it.
    const std::string cp437 =
        "#FLAGGA 0\r\n#FNAMN \"\x8F\x73\x61 \x99\x62\x65rg \x84r h\x84r\"\r\n";
    EXPECT_EQ(readText(cp437).companyName, "Åsa Öberg är här");
    // The opposite count: C5 D6 E4 E4 lie in 0xC0-0xFF and none in 0x80-0x9F, so the same name is
    // read as ISO 8859-1.
    const std::string latin1 = "#FLAGGA 0\r\n#FNAMN \"\xC5sa \xD6\x62\x65rg \xE4r h\xE4r\"\r\n";
    EXPECT_EQ(readText(latin1).companyName, "Åsa Öberg är här");
    // Valid UTF-8 holding U+FFFD (EF BF BD) is decided by the byte count: one byte of 0xC0-0xFF
    // against none of 0x80-0x9F reads as ISO 8859-1; a tie reads as code page 437.
    EXPECT_EQ(readText("#FLAGGA 0\n#FNAMN \"a\xEF\xBF\xBD\"\n").companyName, "a\u00EF\u00BF\u00BD");
    // The added 0x81 makes it one byte against one. The tie goes to code page 437, where EF BF BD
    // 81 are three box and math characters followed by ü.
    EXPECT_EQ(readText("#FLAGGA 0\n#FNAMN \"a\xEF\xBF\xBD\x81\"\n").companyName,
              "a\u2229\u2510\u255C\u00FC");
    // Invalid UTF-8 with no byte in either group (zero each) reads as code page 437.
    EXPECT_EQ(readText("#FLAGGA 0\n#FNAMN \"\xA0\"\n").companyName, "\u00E1");
    // A UTF-8 byte order mark before the first record is not part of its keyword.
    const auto withMark = readText("\xEF\xBB\xBF#FLAGGA 0\r\n#FNAMN \"\xC3\x85sa\"\r\n");
    // Had the mark stuck to "#FLAGGA", the flag would not be found and the file would be refused.
    EXPECT_EQ(withMark.companyName, "\u00C5sa");
}

// A sign may stand once, in front. The "#KONTO" rows with two signs or a trailing one are skipped
// without an error, unlike an "#IB 0" row with a bad account number, which refuses the file.
TEST(SIEImportTest, NumbersTakeOneOptionalSign)
{
    const auto import = readText("#FLAGGA 0\n#KONTO +1930 Bank\n#KONTO +-2440 X\n#KONTO --2440 Y\n"
                                 "#KONTO 2440+ Z\n#IB 0 +1930 1.00\n");
    EXPECT_EQ(import.accounts, (std::map<std::int64_t, std::string>{{1930, "Bank"}}));
    // The plus is accepted in the account number of a balance row too. An amount does not take
    // one: "+500.00" is refused further down.
    EXPECT_EQ(import.openingBalances, (AccountAmounts{{1930, Money{100}}}));
}

TEST(SIEImportTest, RefusesFilesWithoutFlag)
{
    EXPECT_THAT([] { readText("#FNAMN \"A\"\n#IB 0 1930 10.00\n"); },
                ThrowsCase<SIEImportError>(SIEImportErrorCases::NotSIE{}));
    EXPECT_THAT([] { readText("#FNAMN \"A\"\n"); },
                testing::ThrowsMessage<SIEImportError>("Filen ser inte ut att vara en SIE-fil."));
    // The flag may come anywhere, even as the last line without a line break.
    EXPECT_NO_THROW(readText("#FNAMN \"A\"\n#FLAGGA 0"));
    const auto empty = readText("#FLAGGA 0\n");
    // What the file does not state stays unset instead of becoming an empty name or a default
    // year.
    EXPECT_FALSE(empty.companyName);
    EXPECT_FALSE(empty.year);
    EXPECT_TRUE(empty.openingBalances.empty());
}

// One file with repeated, indented and irrelevant records, to show which ones count. Rows for
// other years are ignored even when malformed, as with the account "x" in "#IB -1".
TEST(SIEImportTest, RecordsAndBalances)
{
    const auto import = readText("#FLAGGA 0\r\n"
                                 "#FNAMN \"Första\"\r\n"
                                 "#FNAMN \"Exempel AB\"\r\n"
                                 "#ORGNR 556677-8899\r\n"
                                 "#RAR -1 20240101 20241231\r\n"
                                 "#RAR 0 20250101 20251231\r\n"
                                 "  #KONTO 1930 \"Bank konto\"  \r\n"
                                 "#KONTO 2440 Leverantörsskulder\r\n"
                                 "#IB 0 1930 12345.67\r\n"
                                 "#IB 0 2440 -12245.67\r\n"
                                 "#IB 0 3010 500.00\r\n"
                                 "#IB 0 1510 0.00\r\n"
                                 "#IB 1 1510 99.00\r\n"
                                 "#IB 0 1910 1,5\r\n"
                                 "#IB -1 x 1.00\r\n"
                                 "#UB -1 1930 1.00\r\n"
                                 "#UB 0 1930 200.00\r\n"
                                 "#UB 0 2440 -200.00\r\n"
                                 "#UB 0 3010 -200.00\r\n");
    // The later of two "#FNAMN" records wins.
    EXPECT_EQ(import.companyName, "Exempel AB");
    EXPECT_EQ(import.organizationNumber, "556677-8899");
    EXPECT_EQ(import.year, (DayInterval{day("2025-01-01"), day("2025-12-31")}));
    EXPECT_EQ(import.accounts.at(1930), "Bank konto");
    EXPECT_EQ(import.accounts.at(2440), "Leverantörsskulder");
    // 3010 is left out as a result account and 1510 because its amount is zero; its 99.00 belongs
    // to year 1. A comma also works as decimal sign, so 1,5 becomes 150.
    EXPECT_EQ(
        import.openingBalances,
        (AccountAmounts{{1910, Money{150}}, {1930, Money{1234567}}, {2440, Money{-1224567}}}));
    // The sum of the kept opening balances: 1234567 - 1224567 + 150 = 10150. It is reported, not
    // refused.
    EXPECT_EQ(import.difference(), Money{10150});
    // The "#UB 0" rows, with 3010 filtered out as above. The "#UB -1" row has no effect because
    // the file has "#IB 0" rows.
    EXPECT_EQ(import.closingBalances,
              (AccountAmounts{{1930, Money{20000}}, {2440, Money{-20000}}}));
}

// Voucher lines are passed over unread; a record whose keyword is quoted or follows another kind
// of blank is still read.
TEST(SIEImportTest, RecordsBetweenVouchersWhateverTheirFirstField)
{
    const auto import = readText("#FLAGGA 0\r\n"
                                 "#VER A 1 20250105 \"Hyra\" 20250106\r\n"
                                 "{\r\n"
                                 "#TRANS 1930 {} -500.00\r\n"
                                 "}\r\n"
                                 "\"#KONTO\" 1510 \"Kund\"\r\n"
                                 "\u00A0#KONTO 1520 Nbsp\r\n"
                                 "\u3000\t#IB 0 2440 -5.00\r\n"
                                 "\t#IB 0 1930 5.00\r\n"
                                 "#IBX 0 1510 1.00\r\n"
                                 "#VER A 2 20250107 \"#IB 0 1510 9.00\"\r\n");
    // The quoted "#KONTO" and the one after a no-break space both count as records.
    EXPECT_EQ(import.accounts,
              (std::map<std::int64_t, std::string>{{1510, "Kund"}, {1520, "Nbsp"}}));
    // 1510 must not appear: "#IBX" is a different keyword, and "#IB 0 1510 9.00" is just the text
    // of a voucher. The "#TRANS" row leaves 1930 at its opening 5.00.
    EXPECT_EQ(import.openingBalances, (AccountAmounts{{1930, Money{500}}, {2440, Money{-500}}}));
}

// A record the import takes that does not read would leave a balance out, or the year unknown,
// without a word: the file is refused, naming the line (as an editor counts it) and what is wrong.
// Records the import does not take ("#IB 1", "#RAR -1") are passed over as before.
TEST(SIEImportTest, RefusesRowsItCannotRead)
{
    using Problem = SIEImportErrorCases::UnreadableRow::Problem;

    const struct
    {
        // Lines end in CR LF, LF or a lone CR, and empty lines are counted, so the "#UB" row after
        // a blank line is number 3.
        std::string file;
        // Line number, row, kind of problem and the offending field, which is empty when fields
        // are missing. Row and field are cut after 60 characters and get an ellipsis: 13
        // characters up to "1." plus 47 fives, and 2 plus 58 for the field.
        SIEImportErrorCases::UnreadableRow row;
        // Null where the structured error is enough and the wording is not checked.
        const char* message;
    } cases[] = {
        {"#FLAGGA 0\r\n#IB 0 1930 500.00\r\n#IB 0 1510 +500.00\r\n#IB 0 2440 -1000.00\r\n",
         {3, "#IB 0 1510 +500.00", Problem::amount, "+500.00"},
         "Rad 3 i filen går inte att läsa: #IB 0 1510 +500.00. Beloppet ”+500.00” går inte att "
         "läsa: det ska ha punkt som decimaltecken och högst två decimaler, som 500.00 eller "
         "-1234.50. Rätta filen eller exportera den igen."},
        {"#FLAGGA 0\n\n#UB -1 1510 500.005\n",
         {3, "#UB -1 1510 500.005", Problem::amount, "500.005"},
         nullptr},
        {"#FLAGGA 0\r#UB 0 1510 1.00\r#IB 0 -+1510 2.00\r",
         {3, "#IB 0 -+1510 2.00", Problem::account, "-+1510"},
         "Rad 3 i filen går inte att läsa: #IB 0 -+1510 2.00. Kontonumret ”-+1510” är inget "
         "heltal. Rätta filen eller exportera den igen."},
        {"#IB 0 1510\n#FLAGGA 0\n#IB 0 x y\n",
         {1, "#IB 0 1510", Problem::missingFields, ""},
         "Rad 1 i filen går inte att läsa: #IB 0 1510. Raden saknar fält som importen behöver. "
         "Rätta filen eller exportera den igen."},
        {"#FLAGGA 0\n#RAR 0 2026-01-01 2026-12-31\n",
         {2, "#RAR 0 2026-01-01 2026-12-31", Problem::date, "2026-01-01"},
         "Rad 2 i filen går inte att läsa: #RAR 0 2026-01-01 2026-12-31. Datumet ”2026-01-01” går "
         "inte att läsa: det ska skrivas med åtta siffror, som 20240101. Rätta filen eller "
         "exportera den igen."},
        {"#FLAGGA 0\n#IB 0 1930 1." + std::string(200, '5') + "\n",
         {2,
          "#IB 0 1930 1." + std::string(47, '5') + "…",
          Problem::amount,
          "1." + std::string(58, '5') + "…"},
         nullptr},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The file is read anew for each matcher, as each one needs its own throw.
        EXPECT_THAT([&] { readText(c.file); }, ThrowsCase<SIEImportError>(c.row));
        if (c.message) {
            EXPECT_THAT([&] { readText(c.file); },
                        testing::ThrowsMessage<SIEImportError>(c.message));
        }
    }
    // Without "#FLAGGA" the file is no SIE file at all, whatever its rows.
    EXPECT_THAT([] { readText("#IB 0 1510 +500.00\n"); },
                ThrowsCase<SIEImportError>(SIEImportErrorCases::NotSIE{}));
    // These rows have a bad amount, bad dates and a missing field, but they concern years the
    // import does not take, so they are never checked.
    EXPECT_NO_THROW(readText("#FLAGGA 0\n#IB 1 1510 +500.00\n#RAR -1 2024 x\n#UB 1 x\n"));
}

TEST(SIEImportTest, FallsBackToThePreviousYearsClosingBalances)
{
    // With no "#IB 0" row, last year's closing balances serve as this year's opening balances.
    const auto onlyPrevious = readText("#FLAGGA 0\n#UB -1 1930 100.00\n#UB -1 2081 -100.00\n");
    EXPECT_EQ(onlyPrevious.openingBalances,
              (AccountAmounts{{1930, Money{10000}}, {2081, Money{-10000}}}));
    // The choice is made before the filter: zero or result-account "#IB 0" rows still win.
    const auto zeroOpening = readText("#FLAGGA 0\n#IB 0 1930 0.00\n#UB -1 1930 100.00\n");
    // The zero row is chosen and then filtered out, so the result is empty and the 100.00 from
    // "#UB -1" is not used.
    EXPECT_TRUE(zeroOpening.openingBalances.empty());
}

// The file covers 2024. Opening 2024 takes its opening balances, opening 2025 its closing
// balances, and a year further on is refused.
TEST(SIEImportTest, OpeningBalancesForTheYearBeingOpened)
{
    const auto import =
        readText("#FLAGGA 0\n#RAR 0 20240101 20241231\n#IB 0 1930 100.00\n#IB 0 2081 -100.00\n"
                 "#UB 0 1930 300.00\n#UB 0 2081 -300.00\n");
    auto year = FiscalYear::calendarYear(2024);
    EXPECT_EQ(import.openingBalancesFor(year),
              (AccountAmounts{{1930, Money{10000}}, {2081, Money{-10000}}}));
    year = FiscalYear::calendarYear(2025);
    EXPECT_EQ(import.openingBalancesFor(year),
              (AccountAmounts{{1930, Money{30000}}, {2081, Money{-30000}}}));
    // Stays 2026 to the end of the test: the lambdas below capture it by reference, and the file
    // without a year is tried against it as well.
    year = FiscalYear::calendarYear(2026);
    // The error carries the file's year first and the year being opened second, in the order the
    // message names them.
    EXPECT_THAT([&] { (void)import.openingBalancesFor(year); },
                ThrowsCase<SIEImportError>(SIEImportErrorCases::WrongYear{
                    DayInterval{day("2024-01-01"), day("2024-12-31")}, year.interval()}));
    EXPECT_THAT([&] { (void)import.openingBalancesFor(year); },
                testing::ThrowsMessage<SIEImportError>(
                    "Filen gäller räkenskapsåret 2024, men året som öppnas är 2026. "
                    "Välj SIE-filen för samma år eller för året närmast före."));
    // A file that names no year keeps its own opening balances.
    const auto noYear = readText("#FLAGGA 0\n#IB 0 1930 1.00\n");
    EXPECT_EQ(noYear.openingBalancesFor(year), (AccountAmounts{{1930, Money{100}}}));
}

// An account is missing when it has an opening balance but is not in the chart.
TEST(SIEImportTest, MissingAccounts)
{
    const std::vector<Account> chart{Account{1930, "Företagskonto", true}};
    const auto named =
        readText("#FLAGGA 0\n#KONTO 2440 Leverantörsskulder\n#KONTO 1510 Kundfordringar\n"
                 "#IB 0 1930 5.00\n#IB 0 2440 -5.00\n");
    // 1510 is named in the file but has no balance, so it is not asked for; 1930 is already in the
    // chart. 2440 takes its name from "#KONTO".
    EXPECT_EQ(named.missingAccounts(chart),
              (std::vector<Account>{Account{2440, "Leverantörsskulder", true}}));
    const auto unnamed = readText("#FLAGGA 0\n#IB 0 1930 5.00\n#IB 0 2440 -5.00\n");
    // With no "#KONTO" row to name it, the account gets a name made from its number.
    EXPECT_EQ(unnamed.missingAccounts(chart),
              (std::vector<Account>{Account{2440, "Konto 2440", true}}));
}

// Refusing a corpus file is a fine outcome, so SIEImportError is swallowed. Another type of
// exception escapes the callback and fails the test.
TEST(SIEImportTest, MalformedFilesNeverCrash)
{
    testing::forEachCorpusFile("sie", [](const std::string& bytes) {
        try {
            (void)SIEImport::read(bytes);
        } catch (const SIEImportError&) {
        }
    });
}

} // namespace
} // namespace varnolt

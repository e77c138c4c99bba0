/*
 * Checks that bookkeeping errors carry exact Swedish texts and compare by value. One test sends a
 * table of error cases through three ways of reading the message and notes which variant
 * alternatives it has met, so the table cannot fall behind the variant. The other builds pairs of
 * errors to show that equality depends on both the case and its payload. Nothing is thrown here:
 * the errors are built and read as plain objects, and the two tests share no state.
 */
#include "core/books/BookkeepingError.h"

#include <set>

#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using E = BookkeepingError;

// The message wording is pinned character by character, so a changed text in the error code needs
// the same change in this table.
TEST(BookkeepingErrorTest, EveryCaseHasItsMessage)
{
    // A year that is not a calendar year, so its title is the two dates instead of a single year
    // number. The calendar year in the first row takes the other branch of the title.
    const FiscalYear broken{
        Uuid::random(), day("2024-07-01"), day("2025-06-30"), FiscalYearStatus::open};

    struct Case
    {
        // Holds the bare variant, not a finished error, because the loop needs it both to build
        // the error and to read its index.
        BookkeepingErrorCase errorCase;
        const char* message;
    };

    // A case gets several rows where its payload changes the wording, as with the flag in
    // BankTransactionHandled or the missing account in SumTooLarge. Money counts hundredths of a
    // krona: Money{-123456} must read −1 234,56, with U+2212 as the minus and U+00A0 between
    // thousands. A typed hyphen or ordinary space there would fail the comparison. The account
    // number -5, however, is written with a plain hyphen.
    const Case cases[] = {
        {E::DateOutsideFiscalYear{FiscalYear::calendarYear(2024)},
         "Datumet ligger utanför räkenskapsåret 2024."},
        {E::DateOutsideFiscalYear{broken},
         "Datumet ligger utanför räkenskapsåret 2024-07-01 \u2013 2025-06-30."},
        {E::UnknownAccount{1234}, "Konto 1234 finns inte i kontoplanen."},
        {E::InactiveAccount{5010}, "Konto 5010 är inaktiverat."},
        {E::ZeroLine{1930}, "Raden på konto 1930 saknar belopp."},
        {E::Unbalanced{Money{50}}, "Debet och kredit går inte jämnt ut (diff 0,50 kr)."},
        {E::Unbalanced{Money{-123456}},
         "Debet och kredit går inte jämnt ut (diff \u22121\u00A0234,56 kr)."},
        {E::OpeningBalancesUnbalanced{Money{100000}},
         "Ingående balanser går inte jämnt ut (diff 1\u00A0000,00 kr)."},
        {E::OpeningBalancesUnbalanced{Money{-88527748}},
         "Ingående balanser går inte jämnt ut (diff \u2212885\u00A0277,48 kr)."},
        {E::LegalFormNotAvailable{LegalForm::soleProprietorship}, "Enskild firma stöds inte ännu."},
        {E::LegalFormNotAvailable{LegalForm::limitedCompany}, "Aktiebolag stöds inte ännu."},
        {E::AccountingMethodNotAvailable{AccountingMethod::cash},
         "Kontantmetoden stöds inte ännu."},
        {E::AccountingMethodNotAvailable{AccountingMethod::invoice},
         "Faktureringsmetoden stöds inte ännu."},
        {E::InvalidAccountNumber{12345}, "12345 är inget giltigt kontonummer (1000\u20138999)."},
        {E::InvalidAccountNumber{-5}, "-5 är inget giltigt kontonummer (1000\u20138999)."},
        {E::DraftsRemain{3},
         "Det finns 3 utkast i räkenskapsåret. Bokför eller ta bort dem först."},
        {E::EarlierYearOpen{"2023"},
         "Stäng räkenskapsåret 2023 först. Åren stängs i tur och ordning."},
        {E::CannotReverse{"Verifikationen är redan rättad."}, "Verifikationen är redan rättad."},
        {E::NoFiscalYear{day("2026-01-05")},
         "Det finns inget räkenskapsår för 2026-01-05. Lägg till det under Inställningar \u2192 "
         "Räkenskapsår."},
        {E::VatNotSettled{Money{-123456789}},
         "Momskontona har ett saldo på \u22121\u00A0234\u00A0567,89 kr vid årets slut. Bokför "
         "momsavräkningen för årets sista period först."},
        {E::AlreadyBooked{"Avskrivningarna"}, "Avskrivningarna är redan bokförda för året."},
        {E::AllocationTooLarge{Money{2500000}},
         "Avsättningen till periodiseringsfond får vara högst 25\u00A0000,00 kr (25 % av "
         "överskottet)."},
        {E::AlreadyPosted{},
         "Verifikationen är redan bokförd och kan inte ändras. Gör en rättelse i stället."},
        {E::FiscalYearClosed{}, "Räkenskapsåret är stängt."},
        {E::MissingText{}, "Beskriv vad affärshändelsen avser."},
        {E::MissingCounterparty{}, "Ange motpart."},
        {E::TooFewLines{}, "En verifikation behöver minst två konteringsrader."},
        {E::NotCalendarYear{}, "En enskild firma måste ha kalenderår som räkenskapsår."},
        {E::InvalidFiscalYear{},
         "Ett räkenskapsår ska sluta sista dagen i en månad och vara högst 18 månader "
         "(bokföringslagen 3 kap)."},
        {E::OverlappingFiscalYear{}, "Räkenskapsåret överlappar ett befintligt år."},
        {E::LegalFormFixed{},
         "Företagsformen kan inte ändras efter att bokföringen har startat. Lägg till ett nytt "
         "företag i stället."},
        {E::NotFound{}, "Hittades inte."},
        {E::OpeningBalancesFromClosing{},
         "Ingående balanser för året kommer från bokslutet för föregående år och kan inte ändras "
         "här."},
        {E::NothingToBook{}, "Det finns inget att bokföra."},
        {E::TaxNotBooked{}, "Beräkna och bokför årets skatt under Bokslut först."},
        {E::TaxOutOfDate{},
         "Resultatet har ändrats sedan skatten bokfördes. Rätta skatteverifikationen och bokför "
         "skatten igen."},
        {E::NegativeAssetFigure{E::NegativeAssetFigure::Figure::cost},
         "Inventariens anskaffningsvärde kan inte vara negativt."},
        {E::NegativeAssetFigure{E::NegativeAssetFigure::Figure::usefulLife},
         "Inventariens nyttjandeperiod kan inte vara negativ."},
        {E::AssetHasDepreciations{},
         "Inventarien kan inte tas bort: den har avskrivningar i bokföringen, även om de har "
         "rättats. Markera den som \"Såld eller utrangerad\" i stället."},
        {E::BankTransactionHandled{false}, "Banktransaktionen är redan bokförd."},
        {E::BankTransactionHandled{true},
         "Banktransaktionen är ignorerad. Ångra ignoreringen först."},
        {E::AmountTooLarge{},
         "Beloppet är för stort. Ett belopp i bokföringen får vara högst "
         "999\u00A0999\u00A0999\u00A0999\u00A0999,99 kr."},
        {E::SumTooLarge{1930},
         "Summan på konto 1930 blir för stor. Bokföringen räknar med belopp på högst "
         "999\u00A0999\u00A0999\u00A0999\u00A0999,99 kr."},
        {E::SumTooLarge{},
         "Verifikationens summa blir för stor. Bokföringen räknar med belopp på högst "
         "999\u00A0999\u00A0999\u00A0999\u00A0999,99 kr."},
    };
    // Holds variant indexes, not rows. The two Unbalanced rows give the same index and count once.
    std::set<std::size_t> covered;
    for (const auto& c : cases) {
        // Adds the expected text to any failure below, which tells the maintainer which row broke.
        SCOPED_TRACE(c.message);
        const E error(c.errorCase);
        // Compares characters. EXPECT_EQ on two C strings would compare their addresses instead.
        EXPECT_STREQ(error.what(), c.message);
        EXPECT_EQ(error.errorDescription(), c.message);
        // The static function must give the same text from the bare case, with no error object
        // involved.
        EXPECT_EQ(E::messageFor(c.errorCase), c.message);
        covered.insert(c.errorCase.index());
    }
    // This count and the next work together. The first shows that the rows reach 35 different
    // alternatives, the second that the variant has no more than those. A new alternative breaks
    // the second check until it has a row and both numbers are raised.
    EXPECT_EQ(covered.size(), 35u);
    EXPECT_EQ(std::variant_size_v<BookkeepingErrorCase>, 35u);
}

TEST(BookkeepingErrorTest, EqualByCaseAndPayload)
{
    // Built once and reused, since each call to calendarYear draws a new id and two separate years
    // would never be equal.
    const auto year = FiscalYear::calendarYear(2024);
    EXPECT_EQ(E(E::UnknownAccount{1930}), E(E::UnknownAccount{1930}));
    EXPECT_NE(E(E::UnknownAccount{1930}), E(E::UnknownAccount{1940}));
    // Same number, different case: the payload alone must not make two errors equal.
    EXPECT_NE(E(E::UnknownAccount{1930}), E(E::InactiveAccount{1930}));
    EXPECT_EQ(E(E::NotFound{}), E(E::NotFound{}));
    EXPECT_EQ(E(E::DateOutsideFiscalYear{year}), E(E::DateOutsideFiscalYear{year}));
    // A fiscal-year payload compares every field, the id included.
    auto other = year;
    // Only the id changes, so the inequality below can come from nothing else.
    other.id = Uuid::random();
    EXPECT_NE(E(E::DateOutsideFiscalYear{year}), E(E::DateOutsideFiscalYear{other}));
    EXPECT_TRUE(E(E::Unbalanced{Money{1}}).is<E::Unbalanced>());
    // getIf gives a pointer to the payload, which keeps the exact amount and not just the
    // formatted text.
    EXPECT_EQ(E(E::Unbalanced{Money{1}}).getIf<E::Unbalanced>()->difference, Money{1});
}

} // namespace
} // namespace varnolt

/*
 * Exercises closing a fiscal year on example companies of two legal forms, from the year's
 * postings through VAT, accruals, depreciation and tax to the opening balances and reversals of
 * the next year. Results are read back from the database and compared as voucher lines, carried
 * balances and audit summaries, so both the amounts and the order of writing are pinned. Refused
 * closings are checked by counting rows and audit events before and after. The later tests compare
 * what is announced about replaced opening balances with what the closing then stores. Order
 * matters throughout: accruals come before the last VAT settlement, and tax comes after the last
 * posting that moves the result.
 */
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/books/BookkeepingError.h"
#include "core/books/LegalFormRules.h"
#include "core/foundation/Error.h"
#include "database/AppDatabase.h"
#include "database/YearEndFixture.h"
#include "database/YearEndStatus.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::kr;
using testing::Pairs;
using testing::ThrowsCase;
using testing::ThrowsMessage;
using E = BookkeepingError;

// The quarters include both end days and together cover 2025 without gaps. They are the VAT
// periods settled below.
const DayInterval q1{day("2025-01-01"), day("2025-03-31")};
const DayInterval q2{day("2025-04-01"), day("2025-06-30")};
const DayInterval q3{day("2025-07-01"), day("2025-09-30")};
const DayInterval q4{day("2025-10-01"), day("2025-12-31")};

// The en dash with spaces that the audit texts put between two dates. Being a std::string, it lets
// the literals around it be joined with +.
const std::string dash = " \u2013 ";

// Keeps the order of vouchers(), by series and number, which is why the tests can pick a voucher
// by its index. Nothing is filtered here: a draft in the year would come along, last.
std::vector<Voucher> postedIn(const testing::YearEndFixture& company, const Uuid& fiscalYearId)
{
    std::vector<Voucher> vouchers;
    for (const auto& detail : company.vouchers(fiscalYearId)) {
        vouchers.push_back(detail.voucher);
    }
    return vouchers;
}

// Follows one set of books through each step of the year, so the expected amounts build on each
// other. Changing one posting changes the VAT, the tax, the result, the carried balances and the
// audit texts after it.
TEST(ClosingTest, ALimitedCompanysWholeYear)
{
    testing::YearEndFixture company;
    auto& db = company.db;
    const auto& year = company.year;
    db.setOpeningBalances({{1930, kr(50000)}, {2081, kr(-50000)}}, year.id);
    const auto customer = company.saveCustomer();
    const auto invoice = company.issueInvoice(customer, day("2025-12-15"));
    const auto bill = company.saveBill(day("2025-12-10"), kr(2500));
    const auto material = company.templateNamed("Material 25 %");
    // Taken after the customer, invoice, bill and template are in place, so that the list of
    // summaries at the end starts with the first posting.
    const auto before = company.auditCount();

    company.post(day("2025-02-10"),
                 {{1930, kr(125000)}, {3001, kr(-100000)}, {2611, kr(-25000)}},
                 "Försäljning konsulttjänster");
    company.post(day("2025-02-20"),
                 {{6110, kr(4000)}, {2641, kr(1000)}, {1930, kr(-5000)}},
                 "Kontorsmaterial");
    company.post(
        day("2025-03-01"), {{1224, kr(30000)}, {2641, kr(7500)}, {1930, kr(-37500)}}, "Dator");
    company.saveAsset("Dator", 1224, kr(30000), 5);

    // Output VAT of 25 000 less input VAT of 1 000 and 7 500 leaves 16 500 to pay on 2650.
    const Voucher vatQ1 = db.bookVatSettlement(q1);
    db.markVatDeclared(q1, db.observeVat(year.id).current().report(q1).boxes());

    // The unpaid invoice and bill are booked before the last quarter is settled, because their
    // VAT, 250 out and 500 in, is all that quarter has. Settled the other way round, those amounts
    // would remain on the VAT accounts and the closing would refuse.
    const Voucher receivables = db.bookReceivablesAtYearEnd(year.id);
    // The bill was saved with just a date and a total, so the caller pairs it with the template
    // that splits it: 2 500 including 25 % VAT becomes 2 000 on 4310 and 500 on 2641.
    const Voucher payables = db.bookPayablesAtYearEnd(year.id, {{bill.id, material.id}});
    // The computer of 30 000 is written off over five years, 6 000 a year. The full yearly amount
    // is booked although it was bought in March.
    const Voucher depreciation = db.bookDepreciation(year.id);
    // No voucher in these two quarters touches a VAT account, so settling them is refused rather
    // than booked as an empty voucher. The closing does not need them settled.
    for (const auto& empty : {q2, q3}) {
        EXPECT_THAT([&] { db.bookVatSettlement(empty); },
                    ThrowsCase<VatError>(VatError::NothingToSettle{}));
    }
    const Voucher vatQ4 = db.bookVatSettlement(q4);
    // Comes after the last posting that moves the result, since the closing compares the result
    // with the one that was taxed. The 10 000 is the allocation booked on 8811 against 2125, and
    // it lowers the taxable amount.
    const auto tax = db.bookCorporateTax(year.id, Money{}, Money{}, kr(10000));
    ASSERT_TRUE(tax);

    const FiscalYear next = db.closeFiscalYear(year.id);

    EXPECT_EQ(next.start, day("2026-01-01"));
    EXPECT_EQ(next.end, day("2026-12-31"));
    EXPECT_EQ(next.status, FiscalYearStatus::open);
    EXPECT_EQ(company.linesOf(vatQ1.id),
              (Pairs{{2611, kr(25000)}, {2641, kr(-8500)}, {2650, kr(-16500)}}));
    EXPECT_EQ(company.linesOf(receivables.id),
              (Pairs{{1510, kr(1250)}, {3001, kr(-1000)}, {2611, kr(-250)}}));
    EXPECT_EQ(company.linesOf(payables.id),
              (Pairs{{4310, kr(2000)}, {2641, kr(500)}, {2440, kr(-2500)}}));
    EXPECT_EQ(company.linesOf(depreciation.id), (Pairs{{7832, kr(6000)}, {1229, kr(-6000)}}));
    // Here input VAT is the larger, 500 against 250, so 2650 is debited with 250 to recover
    // instead of credited.
    EXPECT_EQ(company.linesOf(vatQ4.id),
              (Pairs{{2611, kr(250)}, {2641, kr(-500)}, {2650, kr(250)}}));
    // Result before allocation and tax 89 000; taxable 79 000.
    EXPECT_EQ(
        company.linesOf(tax->id),
        (Pairs{{8811, kr(10000)}, {2125, kr(-10000)}, {8910, kr(16274)}, {2512, kr(-16274)}}));

    const auto closedVouchers = postedIn(company, year.id);
    ASSERT_EQ(closedVouchers.size(), 10u);
    // Series A takes indexes 0 to 2 and B1 to B5 take 3 to 7, so this is the last B voucher,
    // written by the closing itself.
    const Voucher& result = closedVouchers[7];
    EXPECT_EQ(result.reference(), "B5");
    EXPECT_EQ(result.text, "Årets resultat 2025");
    EXPECT_EQ(result.counterparty, "Exempel AB");
    // The 89 000 less the allocation of 10 000 and the tax of 16 274 leaves 62 726.
    EXPECT_EQ(company.linesOf(result.id), (Pairs{{8999, kr(62726)}, {2099, kr(-62726)}}));

    // Only balance accounts are carried, and they sum to zero. The result booked on 2099 opens the
    // new year on 2091, while 2081 keeps its own balance. 2650 nets the two settlements: -16 500
    // and 250 give -16 250.
    EXPECT_EQ(db.observeOpeningBalances(next.id).current(),
              (AccountAmounts{{1224, kr(30000)},
                              {1229, kr(-6000)},
                              {1510, kr(1250)},
                              {1930, kr(132500)},
                              {2081, kr(-50000)},
                              {2091, kr(-62726)},
                              {2125, kr(-10000)},
                              {2440, kr(-2500)},
                              {2512, kr(-16274)},
                              {2650, kr(-16250)}}));

    // Each accrual is undone on the first day of the new year with the same accounts and opposite
    // signs. That cancels the carried 1510 and 2440, so the later payment can be booked as if no
    // accrual had been made.
    const auto reversals = postedIn(company, next.id);
    ASSERT_EQ(reversals.size(), 2u);
    EXPECT_EQ(reversals[0].date, day("2026-01-01"));
    EXPECT_EQ(reversals[0].counterparty, "Kunder");
    EXPECT_EQ(company.linesOf(reversals[0].id),
              (Pairs{{1510, kr(-1250)}, {3001, kr(1000)}, {2611, kr(250)}}));
    EXPECT_EQ(company.linesOf(reversals[1].id),
              (Pairs{{4310, kr(-2000)}, {2641, kr(-500)}, {2440, kr(2500)}}));
    // One note per line: the reversal still tells which invoice each amount belongs to.
    EXPECT_EQ(company.notesOf(reversals[0].id), std::vector<std::string>(3, "Faktura 1 Kund AB"));

    const auto closed = db.observeYearEnd(year.id).current();
    EXPECT_EQ(closed.year.status, FiscalYearStatus::closed);
    // The year's result stands after the closing too; nothing is left to carry.
    EXPECT_EQ(closed.result, kr(62726));
    EXPECT_EQ(closed.resultToCarry, Money{});
    // The receivables and payables entries point to their reversals in the new year. The result
    // voucher has none, since it is carried through the opening balances instead.
    EXPECT_EQ(closed.accruals,
              (std::vector<YearEndAccrual>{
                  {receivables.id, year.id, YearEndAccrual::Kind::receivables, reversals[0].id},
                  {payables.id, year.id, YearEndAccrual::Kind::payables, reversals[1].id},
                  {result.id, year.id, YearEndAccrual::Kind::result, std::nullopt}}));

    // The whole log since the count above, in the order written: the closing books the result
    // first, then closes the year, creates the next one, sets its balances and last posts the
    // reversals. The refused settlements of the second and third quarters leave no trace.
    EXPECT_EQ(
        company.summariesSince(before),
        (std::vector<std::string>{
            "Bokförde A1 (2025-02-10) Försäljning konsulttjänster [1930 125000.00, 3001 "
            "-100000.00, 2611 -25000.00]",
            "Bokförde A2 (2025-02-20) Kontorsmaterial [6110 4000.00, 2641 1000.00, 1930 -5000.00]",
            "Bokförde A3 (2025-03-01) Dator [1224 30000.00, 2641 7500.00, 1930 -37500.00]",
            "Lade till inventarien Dator, 30000.00 kr, anskaffad 2025-03-01",
            "Bokförde M1 (2025-03-31) Momsredovisning 2025-01-01" + dash
                + "2025-03-31 [2611 25000.00, 2641 -8500.00, 2650 -16500.00]",
            "Deklarerade moms 2025-01-01" + dash
                + "2025-03-31 [ruta 05: 100000, ruta 10: 25000, ruta 48: 8500, ruta 49: 16500]",
            "Bokförde B1 (2025-12-31) Obetalda kundfakturor vid årets slut [1510 1250.00, 3001 "
            "-1000.00, 2611 -250.00]",
            "Bokförde B2 (2025-12-31) Obetalda leverantörsfakturor vid årets slut [4310 2000.00, "
            "2641 500.00, 2440 -2500.00]",
            "Bokförde B3 (2025-12-31) Avskrivningar inventarier 2025 [7832 6000.00, 1229 -6000.00]",
            "Bokförde M2 (2025-12-31) Momsredovisning 2025-10-01" + dash
                + "2025-12-31 [2611 250.00, 2641 -500.00, 2650 250.00]",
            "Bokförde B4 (2025-12-31) Skatt och periodiseringsfond 2025 [8811 10000.00, 2125 "
            "-10000.00, 8910 16274.00, 2512 -16274.00]",
            "Skatt 2025: överskott 79000.00 kr, bolagsskatt 16274.00 kr, periodiseringsfond "
            "10000.00 kr, schablonintäkt 0.00 kr, underskott från föregående år 0.00 kr",
            "Bokförde B5 (2025-12-31) Årets resultat 2025 [8999 62726.00, 2099 -62726.00]",
            "Stängde räkenskapsår 2025, resultat 62726.00 kr",
            "Skapade räkenskapsår 2026",
            "Ingående balanser 2026 från bokslutet 2025",
            "Bokförde B1 (2026-01-01) Återföring av B1 2025: Obetalda kundfakturor vid årets slut "
            "[1510 -1250.00, 3001 1000.00, 2611 250.00]",
            "Bokförde B2 (2026-01-01) Återföring av B2 2025: Obetalda leverantörsfakturor vid "
            "årets slut [4310 -2000.00, 2641 -500.00, 2440 2500.00]",
        }));

    // The reversal gave the payment back to the new year.
    EXPECT_NO_THROW(db.registerPayment(invoice.id, kr(1250), day("2026-01-05"), 1930));
    // Closing is not repeatable: a second call throws instead of returning the year that already
    // follows.
    EXPECT_THAT([&] { db.closeFiscalYear(year.id); }, ThrowsCase<E>(E::FiscalYearClosed{}));
}

// The same path for a sole proprietor, where no corporate tax is booked and the equity accounts
// are gathered into one when the year is carried over.
TEST(ClosingTest, ASoleProprietorsWholeYear)
{
    testing::YearEndFixture company(LegalForm::soleProprietorship);
    auto& db = company.db;
    const auto& year = company.year;
    db.setOpeningBalances({{1930, kr(20000)}, {2010, kr(-20000)}}, year.id);
    const auto customer = company.saveCustomer();
    company.issueInvoice(customer, day("2025-12-15"));
    const auto before = company.auditCount();

    company.post(day("2025-03-10"),
                 {{1930, kr(50000)}, {3001, kr(-40000)}, {2611, kr(-10000)}},
                 "Försäljning");
    company.post(day("2025-04-15"), {{2013, kr(5000)}, {1930, kr(-5000)}}, "Eget uttag");
    db.bookVatSettlement(q1);
    const Voucher receivables = db.bookReceivablesAtYearEnd(year.id);
    db.bookVatSettlement(q4);
    // There is no tax voucher to write for this legal form, and the closing below goes through
    // without one. For a limited company the missing tax would stop it.
    EXPECT_THAT([&] { db.bookCorporateTax(year.id, Money{}, Money{}, Money{}); },
                ThrowsCase<E>(E::NothingToBook{}));

    const FiscalYear next = db.closeFiscalYear(year.id);

    const auto closedVouchers = postedIn(company, year.id);
    ASSERT_EQ(closedVouchers.size(), 6u);
    // A1, A2 and B1 come before it, so index 3 is B2, the result voucher.
    const Voucher& result = closedVouchers[3];
    EXPECT_EQ(result.reference(), "B2");
    EXPECT_EQ(result.counterparty, "Exempel Konsult");
    // Sales of 40 000 and the accrued invoice of 1 000 give 41 000; the VAT is no part of it.
    EXPECT_EQ(company.linesOf(result.id), (Pairs{{8999, kr(41000)}, {2019, kr(-41000)}}));
    // Capital, withdrawals and the result open the next year together on 2010.
    EXPECT_EQ(db.observeOpeningBalances(next.id).current(),
              (AccountAmounts{
                  {1510, kr(1250)}, {1930, kr(65000)}, {2010, kr(-56000)}, {2650, kr(-10250)}}));
    const auto reversals = postedIn(company, next.id);
    ASSERT_EQ(reversals.size(), 1u);
    EXPECT_EQ(reversals[0].text,
              "Återföring av " + *receivables.reference()
                  + " 2025: Obetalda kundfakturor vid årets slut");

    EXPECT_EQ(
        company.summariesSince(before),
        (std::vector<std::string>{
            "Bokförde A1 (2025-03-10) Försäljning [1930 50000.00, 3001 -40000.00, 2611 -10000.00]",
            "Bokförde A2 (2025-04-15) Eget uttag [2013 5000.00, 1930 -5000.00]",
            "Bokförde M1 (2025-03-31) Momsredovisning 2025-01-01" + dash
                + "2025-03-31 [2611 10000.00, 2650 -10000.00]",
            "Bokförde B1 (2025-12-31) Obetalda kundfakturor vid årets slut [1510 1250.00, 3001 "
            "-1000.00, 2611 -250.00]",
            "Bokförde M2 (2025-12-31) Momsredovisning 2025-10-01" + dash
                + "2025-12-31 [2611 250.00, 2650 -250.00]",
            "Bokförde B2 (2025-12-31) Årets resultat 2025 [8999 41000.00, 2019 -41000.00]",
            "Stängde räkenskapsår 2025, resultat 41000.00 kr",
            "Skapade räkenskapsår 2026",
            "Ingående balanser 2026 från bokslutet 2025",
            "Bokförde B1 (2026-01-01) Återföring av B1 2025: Obetalda kundfakturor vid årets slut "
            "[1510 -1250.00, 3001 1000.00, 2611 250.00]",
        }));
}

// One case for each reason to refuse. Every case starts from a fresh company, so whatever it
// leaves behind cannot reach the next.
TEST(ClosingTest, RefusalsLeaveTheYearOpenAndWriteNothing)
{
    struct Case
    {
        const char* what;
        LegalForm legalForm;
        // Brings the books into the state that must stop the closing. It runs before the counts
        // are taken, so its own writes do not disturb the comparison.
        std::function<void(testing::YearEndFixture&)> setUp;
        std::string message;
    };

    const auto bookTax = [](testing::YearEndFixture& c) {
        c.db.bookCorporateTax(c.year.id, Money{}, Money{}, Money{});
    };
    const std::vector<Case> cases = {
        {"an earlier year is open",
         LegalForm::soleProprietorship,
         [](auto& c) { c.createYear(2024); },
         "Stäng räkenskapsåret 2024 först. Åren stängs i tur och ordning."},
        {"a draft remains",
         LegalForm::soleProprietorship,
         [](auto& c) {
             // A draft may be saved out of balance, as with this single line; its mere presence in
             // the year is what stops the closing.
             c.db.saveDraft(c.fixture.draft(day("2025-05-01"), {{6110, kr(1)}}));
         },
         "Det finns 1 utkast i räkenskapsåret. Bokför eller ta bort dem först."},
        {"an öre of VAT",
         LegalForm::soleProprietorship,
         [](auto& c) {
             // Money{1} is one öre, the smallest amount there is, so the check has no tolerance
             // for rounding.
             c.post(day("2025-05-01"), {{2641, Money{1}}, {1930, Money{-1}}});
         },
         "Momskontona har ett saldo på " + Money{1}.formattedAmount()
             + " kr vid årets slut. Bokför momsavräkningen för årets sista period först."},
        {"no tax booked",
         LegalForm::limitedCompany,
         [](auto&) {},
         "Beräkna och bokför årets skatt under Bokslut först."},
        {"the result moved after the tax",
         LegalForm::limitedCompany,
         [&](auto& c) {
             // The tax is figured on 10 500, this posting and the 500 every case has. The 1 000
             // posted afterwards makes the result 11 500, which no longer matches.
             c.post(day("2025-05-01"), {{1930, kr(10000)}, {3001, kr(-10000)}});
             bookTax(c);
             c.post(day("2025-06-01"), {{1930, kr(1000)}, {3001, kr(-1000)}});
         },
         "Resultatet har ändrats sedan skatten bokfördes. Rätta skatteverifikationen och bokför "
         "skatten igen."},
        {"the next year is closed",
         LegalForm::limitedCompany,
         [&](auto& c) {
             // The tax is booked here and in the next case so that the refusal comes from the
             // following year and not from missing tax.
             bookTax(c);
             c.createYear(2026);
             // Set directly in the table, because years are closed in turn and 2026 could not be
             // closed through the database class while 2025 is open.
             c.execute("UPDATE fiscalYear SET status = 'closed' WHERE start = '2026-01-01'");
         },
         "Räkenskapsåret är stängt."},
        {"the next year would overlap a stored one",
         LegalForm::limitedCompany,
         [&](auto& c) {
             bookTax(c);
             // It does not start the day after 2025 ends, so it is not taken as the next year. The
             // closing tries to create 2026-01-01 to 2026-12-31 and meets this one from February
             // on.
             c.db.create(FiscalYear{
                 Uuid::random(), day("2026-02-01"), day("2027-01-31"), FiscalYearStatus::open});
         },
         "Räkenskapsåret överlappar ett befintligt år."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::YearEndFixture company(c.legalForm);
        // A result to book, so that a late refusal has something to roll back.
        company.post(day("2025-04-01"), {{1930, kr(500)}, {3001, kr(-500)}});
        // Runs after the 500 is posted, since tax booked in a setUp has to cover that amount too.
        // In the other order the cases about the next year would fail on a changed result.
        c.setUp(company);
        const auto before = company.auditCount();
        const auto vouchers = company.count("SELECT COUNT(*) FROM voucher");
        const auto years = company.count("SELECT COUNT(*) FROM fiscalYear");

        EXPECT_THAT([&] { company.db.closeFiscalYear(company.year.id); },
                    ThrowsMessage<E>(c.message));

        EXPECT_EQ(company.auditCount(), before);
        EXPECT_EQ(company.count("SELECT COUNT(*) FROM voucher"), vouchers);
        EXPECT_EQ(company.count("SELECT COUNT(*) FROM fiscalYear"), years);
        // The case that closes 2026 itself starts with one closed year, the others with none. The
        // name is compared as a std::string, because two const char pointers would be compared by
        // address.
        EXPECT_EQ(company.count("SELECT COUNT(*) FROM fiscalYear WHERE status = 'closed'"),
                  c.what == std::string("the next year is closed") ? 1 : 0);
    }
    // An id that matches no year is an error of its own, separate from the refusals above.
    EXPECT_THAT(
        [] {
            testing::YearEndFixture company;
            company.db.closeFiscalYear(Uuid::random());
        },
        ThrowsCase<E>(E::NotFound{}));
}

// A draft another program wrote in a form this one does not read cannot be posted or deleted
// here: it keeps the year open, and the refusal names it and says what to do.
TEST(ClosingTest, ADraftThatDoesNotReadKeepsTheYearOpenAndIsNamed)
{
    testing::YearEndFixture company(LegalForm::soleProprietorship);
    const VoucherDetail draft = company.fixture.draft(day("2025-05-01"), {{6110, kr(1)}});
    company.db.saveDraft(draft);
    // Drafts have no number until they are posted, so the condition hits just the draft. The text
    // is a date in a form the reader cannot decode.
    company.execute("UPDATE voucher SET createdAt = '17/12/2026 10:00' WHERE number IS NULL");
    const auto before = company.auditCount();
    // Caught by hand because the message is checked in two parts, the draft's id and the closing
    // advice. Another type of exception escapes and fails the test.
    try {
        (void)company.db.closeFiscalYear(company.year.id);
        // Without this a closing that went through would pass the test unnoticed, since the catch
        // block would not run.
        ADD_FAILURE() << "closed with a draft left";
    } catch (const DecodingError& error) {
        EXPECT_THAT(error.what(),
                    ::testing::AllOf(::testing::HasSubstr("Raden med id " + draft.id().text()),
                                     ::testing::EndsWith("innan året stängs.")));
    }
    EXPECT_EQ(company.auditCount(), before);
    EXPECT_EQ(company.count("SELECT COUNT(*) FROM fiscalYear WHERE status = 'closed'"), 0);
}

// With no postings there is nothing to move to equity, so neither a result voucher nor an accrual
// is stored. The year is still closed and the next one created, with an event for its balances
// although none are carried.
TEST(ClosingTest, AZeroResultClosesWithoutAResultVoucher)
{
    testing::YearEndFixture company(LegalForm::soleProprietorship);
    const auto before = company.auditCount();

    const FiscalYear next = company.db.closeFiscalYear(company.year.id);

    EXPECT_TRUE(postedIn(company, company.year.id).empty());
    EXPECT_TRUE(company.db.observeYearEnd(company.year.id).current().accruals.empty());
    EXPECT_EQ(company.summariesSince(before),
              (std::vector<std::string>{"Stängde räkenskapsår 2025, resultat 0.00 kr",
                                        "Skapade räkenskapsår 2026",
                                        "Ingående balanser 2026 från bokslutet 2025"}));
    // The list of years has the newest first, so the created year leads it.
    EXPECT_EQ(company.db.observeFiscalYears().current().front(), next);
}

// A result that takes the equity account beyond what the books sum is refused as any posting
// would be, and the closing writes nothing.
TEST(ClosingTest, AResultBeyondWhatTheBooksSumIsRefused)
{
    testing::YearEndFixture company(LegalForm::soleProprietorship);
    const Money most = Money::largestInBooks;
    // Looked up from the rules instead of written out, so that the posting below fills the very
    // account the closing will credit.
    const auto resultAccount = rules(LegalForm::soleProprietorship).equityAccounts().resultOfYear;
    // Both accounts stand at the limit but neither is income or cost, so this posting leaves the
    // result at zero.
    company.post(day("2025-01-10"), {{1930, most}, {resultAccount, -most}});
    // Gives a result of 100. Booking it would take the equity account from -most to 100 kr beyond,
    // while this posting itself stays well within the limit.
    company.post(day("2025-02-10"), {{1510, kr(100)}, {3001, kr(-100)}});
    const auto before = company.auditCount();
    const auto vouchers = company.count("SELECT COUNT(*) FROM voucher");

    // The error names the account whose sum would overflow, here the equity account and not 8999.
    EXPECT_THAT(
        [&] { company.db.closeFiscalYear(company.year.id); },
        testing::ThrowsCase<BookkeepingError>(BookkeepingError::SumTooLarge{resultAccount}));

    EXPECT_EQ(company.auditCount(), before);
    EXPECT_EQ(company.count("SELECT COUNT(*) FROM voucher"), vouchers);
    EXPECT_EQ(company.count("SELECT COUNT(*) FROM fiscalYear WHERE status = 'closed'"), 0);
}

// The typed balances are replaced as a whole, not added to or merged with the carried ones.
TEST(ClosingTest, AnExistingNextYearGetsTheCarriedBalancesInsteadOfItsOwn)
{
    testing::YearEndFixture company(LegalForm::soleProprietorship);
    company.db.setOpeningBalances({{1930, kr(100)}, {2010, kr(-100)}}, company.year.id);
    const auto next = company.createYear(2026);
    company.db.setOpeningBalances({{1910, kr(7)}, {2010, kr(-7)}}, next.id);
    const auto before = company.auditCount();

    // Each row gives the amount held now and the one to come, with zero for a side that lacks the
    // account: 1910 goes from 7 to nothing, 1930 from nothing to 100.
    EXPECT_EQ(company.db.openingBalancesReplacedByClosing(company.year.id),
              (std::vector<OpeningBalanceChange>{{1910, "Kassa", kr(7), Money{}},
                                                 {1930, "Företagskonto", Money{}, kr(100)},
                                                 {2010, "Eget kapital", kr(-7), kr(-100)}}));
    // The stored year is reused and returned unchanged, so the log below has no event for a
    // created year.
    EXPECT_EQ(company.db.closeFiscalYear(company.year.id), next);

    EXPECT_EQ(company.db.observeOpeningBalances(next.id).current(),
              (AccountAmounts{{1930, kr(100)}, {2010, kr(-100)}}));
    EXPECT_EQ(company.summariesSince(before),
              (std::vector<std::string>{"Stängde räkenskapsår 2025, resultat 0.00 kr",
                                        "Ingående balanser 2026 från bokslutet 2025"}));
}

// A user who started in 2026 with typed balances adds 2025 for a few late receipts; closing 2025
// names every typed balance it replaces, with both amounts, and then writes the carried ones.
TEST(ClosingTest, TheNextYearsTypedBalancesAreNamedBeforeTheClosingReplacesThem)
{
    testing::YearEndFixture company(LegalForm::soleProprietorship);
    auto& db = company.db;
    const auto next = company.createYear(2026);
    const AccountAmounts typed{{1930, kr(85000)}, {2010, kr(-70000)}, {2440, kr(-15000)}};
    db.setOpeningBalances(typed, next.id);
    // The year has no opening balances, so this is all it carries: 1930 at -600, and the loss of
    // 600 as a debit on 2010.
    company.post(day("2025-12-20"), {{6110, kr(600)}, {1930, kr(-600)}}, "Kontorsmaterial");

    // Has to be asked before the closing; for a closed year the answer is empty.
    const auto changes = db.openingBalancesReplacedByClosing(company.year.id);

    EXPECT_EQ(
        changes,
        (std::vector<OpeningBalanceChange>{{1930, "Företagskonto", kr(85000), kr(-600)},
                                           {2010, "Eget kapital", kr(-70000), kr(600)},
                                           {2440, "Leverantörsskulder", kr(-15000), Money{}}}));
    // Asking writes nothing.
    EXPECT_EQ(db.observeOpeningBalances(next.id).current(), typed);

    db.closeFiscalYear(company.year.id);

    EXPECT_EQ(db.observeOpeningBalances(next.id).current(),
              (AccountAmounts{{1930, kr(-600)}, {2010, kr(600)}}));
}

// An empty answer means no typed amount would change, either because there is none, because it
// equals what is carried, or because a closed year rules out the closing.
TEST(ClosingTest, NothingIsNamedWhereTheClosingReplacesNothingEntered)
{
    struct Case
    {
        const char* what;
        std::function<void(testing::YearEndFixture&)> setUp;
    };

    // Nothing is posted in 2025, so these opening balances are also exactly what it carries
    // forward. The lambdas below hold them by reference.
    const AccountAmounts carried{{1930, kr(100)}, {2010, kr(-100)}};
    const std::vector<Case> cases = {
        {"no next year",
         [](auto&) {
         }},
        {"a next year without balances",
         [](auto& c) {
             c.createYear(2026);
         }},
        {"a next year holding what is carried",
         [&](auto& c) {
             c.db.setOpeningBalances(carried, c.createYear(2026).id);
         }},
        {"the year is closed",
         [&](auto& c) {
             // The typed amounts differ from the carried ones, so both closed cases would name
             // changes if the status were not looked at.
             c.db.setOpeningBalances({{1910, kr(7)}, {2010, kr(-7)}}, c.createYear(2026).id);
             c.execute("UPDATE fiscalYear SET status = 'closed' WHERE start = '2025-01-01'");
         }},
        {"the next year is closed",
         [&](auto& c) {
             c.db.setOpeningBalances({{1910, kr(7)}, {2010, kr(-7)}}, c.createYear(2026).id);
             c.execute("UPDATE fiscalYear SET status = 'closed' WHERE start = '2026-01-01'");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::YearEndFixture company(LegalForm::soleProprietorship);
        // Set before setUp runs, since one case marks 2025 as closed.
        company.db.setOpeningBalances(carried, company.year.id);
        c.setUp(company);
        EXPECT_TRUE(company.db.openingBalancesReplacedByClosing(company.year.id).empty());
    }
    // An unknown year throws, so a caller cannot mistake it for a year with nothing to replace.
    EXPECT_THAT(
        [] {
            testing::YearEndFixture company;
            (void)company.db.openingBalancesReplacedByClosing(Uuid::random());
        },
        ThrowsCase<E>(E::NotFound{}));
}

// What the closing says it replaces is what it replaces: over generated books of both legal forms,
// each named account ends with its carried amount and every other keeps what it had.
TEST(ClosingTest, TheNamedReplacementsAreWhatTheClosingWrites)
{
    // A fixed seed makes a failure repeatable. The engine gives the same numbers everywhere, but
    // uniform_int_distribution may differ between standard libraries, so no exact amounts are
    // expected below.
    std::mt19937 random(20251231);
    int named = 0;
    // True about once in `in` draws; `in` must not be zero.
    const auto chance = [&](int in) {
        return random() % static_cast<unsigned>(in) == 0;
    };
    // From 1 öre to 50 000 kr, negative about half the time, so an account may stand on either
    // side.
    const auto amount = [&] {
        const Money money{std::uniform_int_distribution<std::int64_t>(1, 5'000'000)(random)};
        return chance(2) ? -money : money;
    };
    for (int run = 0; run < 24; ++run) {
        SCOPED_TRACE(run);
        const bool limited = run % 2 == 0;
        testing::YearEndFixture company(limited ? LegalForm::limitedCompany
                                                : LegalForm::soleProprietorship);
        auto& db = company.db;
        const std::int64_t equity = limited ? 2081 : 2010;
        // No VAT account is among them: a balance there would make the closing refuse, and here
        // each run must close.
        const std::vector<std::int64_t> accounts{1510, 1930, 2440, equity, 3001, 4310, 6110};
        const auto balances = [&] {
            AccountAmounts typed;
            Money sum;
            for (const std::int64_t account : {1510, 1910, 1930, 2440}) {
                if (chance(2)) {
                    typed[account] = amount();
                    sum += typed[account];
                }
            }
            // Opening balances have to sum to zero, so the equity account takes the difference.
            // With 300 on 1930 and -100 on 2440 it gets -200.
            if (!sum.isZero())
                typed[equity] = -sum;
            return typed;
        };
        if (chance(2))
            db.setOpeningBalances(balances(), company.year.id);
        for (unsigned posting = random() % 4; posting > 0; --posting) {
            const auto debit = random() % accounts.size();
            // Adding 1 to 6 modulo the seven accounts never lands on the debit account itself.
            // From index 6 with 5 drawn, (6 + 1 + 5) % 7 is 5.
            const auto credit = (debit + 1 + random() % (accounts.size() - 1)) % accounts.size();
            const Money moved = amount();
            company.post(day("2025-06-15"), {{accounts[debit], moved}, {accounts[credit], -moved}});
        }
        // A limited company cannot close without it, and it must follow the random postings
        // because each of them may move the result.
        if (limited)
            db.bookCorporateTax(company.year.id, Money{}, Money{}, Money{});
        std::optional<FiscalYear> next;
        // Three runs in four get a next year, and two in three of those get typed balances, so
        // about half the runs have something to replace.
        if (!chance(4)) {
            next = company.createYear(2026);
            if (!chance(3))
                db.setOpeningBalances(balances(), next->id);
        }
        const AccountAmounts before =
            next ? db.observeOpeningBalances(next->id).current() : AccountAmounts{};

        const auto changes = db.openingBalancesReplacedByClosing(company.year.id);
        const FiscalYear closedInto = db.closeFiscalYear(company.year.id);

        const AccountAmounts after = db.observeOpeningBalances(closedInto.id).current();
        // Nothing was typed, so nothing may be named. The closing still writes carried balances,
        // which is why the comparison with `expected` below does not fit this run.
        if (before.empty()) {
            EXPECT_TRUE(changes.empty());
            continue;
        }
        named += changes.empty() ? 0 : 1;
        // Applies the announced changes to the old balances by hand. An account left out of the
        // list keeps its old amount, so a forgotten change shows up as a difference from `after`.
        AccountAmounts expected = before;
        for (const auto& change : changes) {
            const auto held = before.find(change.account);
            // An account that had no typed balance must be reported as zero.
            EXPECT_EQ(change.current, held == before.end() ? Money{} : held->second);
            EXPECT_NE(change.current, change.carried);
            // A carried zero means that the account has no opening balance at all, so the entry is
            // removed rather than kept as zero.
            if (change.carried.isZero())
                expected.erase(change.account);
            else
                expected[change.account] = change.carried;
        }
        EXPECT_EQ(after, expected);
    }
    // Guards the loop against passing without testing anything: if few runs had changes, the
    // checks above would hold trivially. Eight leaves some room below the expected dozen or so.
    EXPECT_GE(named, 8) << "the generated books replace typed balances often enough";
}

} // namespace
} // namespace varnolt

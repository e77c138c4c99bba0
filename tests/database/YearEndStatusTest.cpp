/*
 * Builds up the books of one company through the fixture and compares the year-end status read
 * from them with figures worked out by hand. The tests post vouchers, bills, invoices and
 * payments, and a few set rows directly in SQL to reach states the program's own calls do not
 * give. A status is a snapshot, so it is read again after each change. The last test subscribes
 * instead and counts the deliveries.
 */
#include "database/YearEndStatus.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "core/books/BookkeepingError.h"
#include "database/AppDatabase.h"
#include "database/YearEndFixture.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::kr;
using testing::ThrowsCase;
using E = BookkeepingError;

class YearEndStatusTest : public ::testing::Test, protected testing::YearEndFixture
{
protected:
    // Reads the value as it stands at the call, without subscribing. With no id it is that of the
    // fixture's own year.
    YearEndStatus status(std::optional<Uuid> fiscalYearId = std::nullopt) const
    {
        return db.observeYearEnd(fiscalYearId.value_or(year.id)).current();
    }

    // Keeps the order of the status, so a comparison with a list of ids checks the sorting too.
    std::vector<Uuid> unpaidBillIds() const
    {
        std::vector<Uuid> ids;
        for (const auto& bill : status().unpaidBills) {
            ids.push_back(bill.id);
        }
        return ids;
    }
};

TEST_F(YearEndStatusTest, AnEmptyYear)
{
    const auto empty = status();
    EXPECT_EQ(empty.company, fixture.company);
    EXPECT_EQ(empty.year, year);
    EXPECT_EQ(empty.draftCount, 0);
    EXPECT_TRUE(empty.receivableLines.empty());
    EXPECT_TRUE(empty.unpaidBills.empty());
    EXPECT_TRUE(empty.accruals.empty());
    EXPECT_TRUE(empty.assets.empty());
    EXPECT_EQ(empty.vatBalance, Money{});
    EXPECT_EQ(empty.result, Money{});
    EXPECT_EQ(empty.pendingDepreciation(), Money{});
    EXPECT_FALSE(empty.nextYear);
    EXPECT_FALSE(empty.earlierOpenYear);
    EXPECT_FALSE(empty.tax);
    EXPECT_TRUE(empty.paysCorporateTax());
    EXPECT_FALSE(empty.isBooked(YearEndAccrual::Kind::receivables));

    // An id that belongs to no fiscal year is an error, not an empty status.
    EXPECT_THAT([&] { status(Uuid::random()); }, ThrowsCase<E>(E::NotFound{}));
}

TEST_F(YearEndStatusTest, FiguresOfTheLedger)
{
    // Debits are positive and credits negative. The VAT accounts cancel out, -100 on 2611 and 100
    // on 2641, so the balance is 0; counting 2650 would make it 70. The result is 1000 of income
    // less 400 of costs, 600.
    post(day("2025-02-01"), {{1930, kr(1100)}, {3001, kr(-1000)}, {2611, kr(-100)}});
    post(day("2025-02-02"), {{6110, kr(400)}, {2641, kr(100)}, {1930, kr(-500)}});
    // 2650 is the settlement account, not a VAT account of the balance.
    post(day("2025-02-03"), {{2650, kr(70)}, {1930, kr(-70)}});
    // Drafts stay out of the result: the 1 kr here would otherwise make it 599.
    fixture.database.saveDraft(fixture.draft(day("2025-05-01"), {{6110, kr(1)}}));
    // Drafts of every series count, those of another year do not.
    fixture.database.saveDraft(
        fixture.draft(day("2025-06-01"), {{6110, kr(1)}}, "Moms", VoucherSeries::vat));
    auto nextYears = fixture.draft(day("2026-02-01"), {{6110, kr(1)}});
    nextYears.voucher.fiscalYearId = createYear(2026).id;
    fixture.database.saveDraft(nextYears);
    // 50000 over 5 years gives the 10000 of depreciation expected below.
    saveAsset("Fräsmaskin", 1220, kr(50000), 5);

    const auto figures = status();
    EXPECT_EQ(figures.vatBalance, Money{});
    EXPECT_EQ(figures.result, kr(600));
    EXPECT_EQ(figures.draftCount, 2);
    EXPECT_EQ(figures.unreadableDrafts, std::vector<std::string>{});
    EXPECT_EQ(figures.pendingDepreciation(), kr(10000));

    // A draft another program wrote in a form this one does not read is counted as the voucher
    // list shows it: not among the drafts to post, but named.
    execute("UPDATE voucher SET createdAt = '2026-03-01T00:00:00Z' WHERE text = 'Moms'");
    const auto foreign = status();
    EXPECT_EQ(foreign.draftCount, 1);
    // Stops the test here if the list is empty, since front() is called on it next.
    ASSERT_EQ(foreign.unreadableDrafts.size(), 1u);
    EXPECT_THAT(foreign.unreadableDrafts.front(),
                ::testing::HasSubstr("i tabellen voucher kan inte läsas: kolumnen createdAt"));
    EXPECT_THAT(foreign.unreadableDraftsText(),
                ::testing::StartsWith("Ett utkast i räkenskapsåret kan inte läsas, eftersom ett "
                                      "annat program har skrivit det i en form som Varnolt inte "
                                      "läser, och kan därför varken bokföras eller tas bort här. "
                                      "Raden med id "));
    // Puts back a form the program reads, with a space and milliseconds instead of T and Z, before
    // the depreciation is booked in the same year.
    execute("UPDATE voucher SET createdAt = '2025-06-01 00:00:00.000' WHERE text = 'Moms'");

    db.bookDepreciation(year.id);
    EXPECT_EQ(status().pendingDepreciation(), Money{});
}

TEST_F(YearEndStatusTest, NeighbouringYears)
{
    const auto earlier = createYear(2024);
    EXPECT_EQ(status().earlierOpenYear, earlier);

    const auto earliest = createYear(2023);
    // With several open years before this one the earliest is named, here 2023, although 2024 was
    // created first.
    EXPECT_EQ(status().earlierOpenYear, earliest);
    execute("UPDATE fiscalYear SET status = 'closed' WHERE start = '2023-01-01'");
    // A closed year is passed over, so the answer moves on to 2024.
    EXPECT_EQ(status().earlierOpenYear, earlier);

    // A limited company's year may start on the 1st of February: not the next one.
    FiscalYear later{Uuid::random(), day("2026-02-01"), day("2027-01-31"), FiscalYearStatus::open};
    db.create(later);
    EXPECT_FALSE(status().nextYear);
    // Seen from 2024, the fixture's year is the next one, as it starts the day after 2024 ends.
    EXPECT_EQ(status(earlier.id).nextYear, year);
}

TEST_F(YearEndStatusTest, BillsUnpaidAtTheYearsEnd)
{
    const auto next = createYear(2026);
    const auto material = templateNamed("Material 25 %");
    // What counts is the state at the end of 2025: the bill paid on 10 January is still unpaid
    // then, the one paid on 30 December is not. The bill dated 2 January belongs to the next year
    // and is left out.
    const auto paidLate = saveBill(day("2025-12-20"), kr(1250), "Sen AB");
    const auto paidInTime = saveBill(day("2025-12-20"), kr(1250), "Snabb AB");
    const auto unpaid = saveBill(day("2025-11-01"), kr(500), "Obetald AB");
    saveBill(day("2026-01-02"), kr(800), "Nästa år AB");
    payBill(paidLate, material, day("2026-01-10"), next.id);
    payBill(paidInTime, material, day("2025-12-30"), year.id);

    // By due date.
    EXPECT_EQ(unpaidBillIds(), (std::vector<Uuid>{unpaid.id, paidLate.id}));
}

TEST_F(YearEndStatusTest, ReceivableLinesUntilTheAccrualIsBooked)
{
    const auto customer = saveCustomer();
    issueInvoice(customer, day("2025-12-15"));

    // The lines balance: 1250 receivable against 1000 of sales and 250 of VAT at 25 %.
    EXPECT_EQ(status().receivableLines,
              (std::vector<PostingLine>{{1510, kr(1250), "Faktura 1 Kund AB"},
                                        {3001, kr(-1000), "Faktura 1 Kund AB"},
                                        {2611, kr(-250), "Faktura 1 Kund AB"}}));

    db.bookReceivablesAtYearEnd(year.id);
    const auto booked = status();
    EXPECT_TRUE(booked.receivableLines.empty());
    EXPECT_TRUE(booked.isBooked(YearEndAccrual::Kind::receivables));
    EXPECT_FALSE(booked.isBooked(YearEndAccrual::Kind::payables));
    ASSERT_EQ(booked.accruals.size(), 1u);
    EXPECT_EQ(booked.accruals[0].kind, YearEndAccrual::Kind::receivables);
}

TEST_F(YearEndStatusTest, ReceivableLinesCountWhatWasOpenAtTheYearsEnd)
{
    const auto next = createYear(2026);
    const auto customer = saveCustomer("Åkeri \"Söner\" & Co");
    // Paid partly before and partly after the year's end: the later part is still open.
    const auto partly = issueInvoice(customer, day("2025-11-01"));
    // Leaves 1250 - 500 = 750 open, which is 60 % of the invoice. Sales and VAT follow in the same
    // proportion: 600 of 1000 and 150 of 250.
    db.registerPayment(partly.id, kr(500), day("2025-12-20"), 1930);
    // Paid in full by the year's end, credited whole, paid by a payment later corrected.
    const auto paid = issueInvoice(customer, day("2025-10-01"));
    // A payment on the last day itself still counts within the year.
    db.registerPayment(paid.id, kr(1250), day("2025-12-31"), 1930);
    const auto credited = issueInvoice(customer, day("2025-09-01"));
    auto creditNote = db.makeCreditNote(credited.id);
    // The credit note is dated within 2025 so that it counts at that year's end.
    creditNote.invoice.issueDate = day("2025-12-01");
    creditNote.invoice.deliveryDate = day("2025-12-01");
    creditNote.invoice.dueDate = day("2025-12-31");
    db.saveInvoiceDraft(creditNote);
    db.issueInvoice(creditNote.invoice.id);
    const auto corrected = issueInvoice(customer, day("2025-08-01"));
    const auto payment = db.registerPayment(corrected.id, kr(1250), day("2025-12-05"), 1930);
    // The reversal takes back the payment, so the whole 1250 is open again.
    db.reverse(payment.id, day("2025-12-06"));
    // Paid after the year's end, and an invoice of the next year.
    db.registerPayment(partly.id, kr(750), day("2026-01-10"), 1930);
    issueInvoice(customer, day("2026-01-05"));

    const std::string partlyNote = "Faktura 1 Åkeri \"Söner\" & Co";
    // Number 5, because the credit note took number 4 in the same series.
    const std::string correctedNote = "Faktura 5 Åkeri \"Söner\" & Co";
    EXPECT_EQ(status().receivableLines,
              (std::vector<PostingLine>{{1510, kr(750), partlyNote},
                                        {3001, kr(-600), partlyNote},
                                        {2611, kr(-150), partlyNote},
                                        {1510, kr(1250), correctedNote},
                                        {3001, kr(-1000), correctedNote},
                                        {2611, kr(-250), correctedNote}}));
    // At the next year's end the later payment counts and the next year's invoice is open.
    const std::string nextNote = "Faktura 6 Åkeri \"Söner\" & Co";
    // The first invoice is gone, since 500 + 750 covers its 1250. The corrected one is still
    // unpaid and is carried along.
    EXPECT_EQ(status(next.id).receivableLines,
              (std::vector<PostingLine>{{1510, kr(1250), correctedNote},
                                        {3001, kr(-1000), correctedNote},
                                        {2611, kr(-250), correctedNote},
                                        {1510, kr(1250), nextNote},
                                        {3001, kr(-1000), nextNote},
                                        {2611, kr(-250), nextNote}}));
}

TEST_F(YearEndStatusTest, TaxCountsWhileItsVoucherStands)
{
    post(day("2025-06-01"), {{1930, kr(100000)}, {3001, kr(-100000)}});
    const auto booked = db.bookCorporateTax(year.id, Money{}, Money{}, Money{});
    ASSERT_TRUE(booked);
    EXPECT_EQ(status().tax, (YearEndTax{year.id, Money{}, Money{}, booked->id}));

    // The reversal hides the tax but leaves its row in the table, which the update below relies
    // on.
    db.reverse(booked->id, day("2025-12-31"));
    EXPECT_FALSE(status().tax);

    // A row without a voucher counts as booked.
    execute("UPDATE yearEndTax SET voucherId = NULL");
    EXPECT_EQ(status().tax, (YearEndTax{year.id, Money{}, Money{}, std::nullopt}));
}

TEST_F(YearEndStatusTest, ASoleProprietorPaysNoCorporateTax)
{
    // A second fixture with books of its own, as the legal form is chosen when the fixture is
    // built.
    testing::YearEndFixture sole(LegalForm::soleProprietorship);
    EXPECT_FALSE(sole.db.observeYearEnd(sole.year.id).current().paysCorporateTax());
}

TEST_F(YearEndStatusTest, EveryFetchIsDelivered)
{
    testing::QueueExecutor queue;
    testing::ObservationRecorder<YearEndStatus> recorder;
    const auto subscription = recorder.start(db.observeYearEnd(year.id), queue);
    queue.settle(db);
    ASSERT_EQ(recorder.values.size(), 1u);

    db.refreshAfterExternalChange();
    queue.settle(db);
    db.refreshAfterExternalChange();
    queue.settle(db);
    // One value from the start and one for each refresh. Nothing changed in between, so equal
    // values are delivered too.
    EXPECT_EQ(recorder.values.size(), 3u);
    EXPECT_EQ(recorder.errorCount, 0u);
}

} // namespace
} // namespace varnolt

/*
 * Books the unpaid customer invoices and supplier bills of a fiscal year as closing vouchers and
 * checks the result. Each test sets up invoices or bills through the fixture, calls the booking
 * for the year, and then reads back voucher lines, notes, audit summaries or accrual rows. An
 * accrual row ties the voucher to its year and kind, and while it exists a second booking of that
 * kind is refused. Reversing the voucher removes the row and opens the year for a new booking.
 */
#include <map>
#include <string>
#include <vector>

#include "core/books/BookkeepingError.h"
#include "core/invoicing/InvoiceError.h"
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

// The company comes from a fixture that is a plain object and not a GoogleTest class, so a test
// can also create further companies as local variables beside the inherited one.
class YearEndAccrualsTest : public ::testing::Test, protected testing::YearEndFixture
{
protected:
    std::vector<YearEndAccrual> accruals() const
    {
        // Reads the accruals through the observed year-end status instead of the table, so a test
        // sees what a reader of that status gets.
        return db.observeYearEnd(year.id).current().accruals;
    }
};

TEST_F(YearEndAccrualsTest, UnpaidInvoicesAreBookedOnReceivables)
{
    const auto customer = saveCustomer();
    const auto invoice = issueInvoice(customer, day("2025-12-15"));
    // Partly paid: the rest is open at the year's end.
    db.registerPayment(invoice.id, kr(500), day("2025-12-20"), 1930);
    // Counted after the invoice and the payment, so that the summaries read later hold the
    // booking's own event and nothing from the setup.
    const auto before = auditCount();

    const Voucher booked = db.bookReceivablesAtYearEnd(year.id);

    EXPECT_EQ(booked.series, VoucherSeries::closing);
    EXPECT_EQ(booked.date, day("2025-12-31"));
    EXPECT_EQ(booked.text, "Obetalda kundfakturor vid årets slut");
    EXPECT_EQ(booked.counterparty, "Kunder");
    // The invoice is 1,250 kr including 25 % VAT. After the payment of 500 kr, 750 kr is open,
    // which splits into 750 / 1.25 = 600 kr of sales and 150 kr of VAT. Debits are positive and
    // credits negative, so the lines sum to zero.
    EXPECT_EQ(linesOf(booked.id), (Pairs{{1510, kr(750)}, {3001, kr(-600)}, {2611, kr(-150)}}));
    EXPECT_EQ(notesOf(booked.id), std::vector<std::string>(3, "Faktura 1 Kund AB"));
    EXPECT_EQ(summariesSince(before),
              std::vector<std::string>{"Bokförde B1 (2025-12-31) Obetalda kundfakturor vid årets "
                                       "slut [1510 750.00, 3001 -600.00, 2611 -150.00]"});
    EXPECT_EQ(accruals(),
              (std::vector<YearEndAccrual>{
                  {booked.id, year.id, YearEndAccrual::Kind::receivables, std::nullopt}}));

    // 750 kr is still unpaid here, so the refusal comes from the existing accrual and not from a
    // lack of open invoices.
    EXPECT_THAT([&] { db.bookReceivablesAtYearEnd(year.id); },
                ThrowsMessage<E>("Obetalda kundfakturor är redan bokförda för året."));
    // The guard now keeps payments of the year out of the books.
    EXPECT_THAT([&] { db.registerPayment(invoice.id, kr(750), day("2025-12-31"), 1930); },
                ThrowsCase<InvoiceError>(InvoiceError::BookedAtYearEnd{day("2025-12-31")}));
}

TEST_F(YearEndAccrualsTest, ACorrectedAccrualCanBeBookedAgain)
{
    const auto customer = saveCustomer();
    const auto invoice = issueInvoice(customer, day("2025-12-15"));
    const Voucher first = db.bookReceivablesAtYearEnd(year.id);
    // The reversal is dated in the same year and takes the accrual row with it, which is what lets
    // both the payment and the new booking below succeed.
    db.reverse(first.id, day("2025-12-31"));
    EXPECT_TRUE(accruals().empty());

    // The guard lets the payment through again; what is left is booked anew.
    db.registerPayment(invoice.id, kr(250), day("2025-12-30"), 1930);
    const Voucher second = db.bookReceivablesAtYearEnd(year.id);
    // The open amount is worked out afresh: 1,250 - 250 = 1,000 kr, or 800 kr of sales and 200 kr
    // of VAT.
    EXPECT_EQ(linesOf(second.id), (Pairs{{1510, kr(1000)}, {3001, kr(-800)}, {2611, kr(-200)}}));
}

TEST_F(YearEndAccrualsTest, UnpaidBillsAreBookedThroughTheirTemplates)
{
    const auto material = templateNamed("Material 25 %");
    const auto goods = templateNamed("Varor för vidareförsäljning 25 %");
    // The fixture sets the due date 30 days after the invoice date: 2025-12-31 for this bill and
    // 2025-12-20 for the next. The bill saved last therefore comes first in the voucher.
    const auto first = saveBill(day("2025-12-01"), kr(1250), "Grossisten AB", "4711");
    const auto second = saveBill(day("2025-11-20"), kr(500), "Bygghandeln", "");

    const Voucher booked =
        db.bookPayablesAtYearEnd(year.id, {{first.id, material.id}, {second.id, goods.id}});

    EXPECT_EQ(booked.text, "Obetalda leverantörsfakturor vid årets slut");
    EXPECT_EQ(booked.counterparty, "Leverantörer");
    EXPECT_EQ(booked.date, day("2025-12-31"));
    // By due date: the second bill is due first.
    EXPECT_EQ(linesOf(booked.id),
              (Pairs{{4010, kr(400)},
                     {2641, kr(100)},
                     {2440, kr(-500)},
                     {4310, kr(1000)},
                     {2641, kr(250)},
                     {2440, kr(-1250)}}));
    // Every line carries the note of its bill, three lines to a bill. With an empty invoice number
    // the note is the supplier's name alone.
    EXPECT_EQ(notesOf(booked.id),
              (std::vector<std::string>{"Bygghandeln",
                                        "Bygghandeln",
                                        "Bygghandeln",
                                        "Grossisten AB faktura 4711",
                                        "Grossisten AB faktura 4711",
                                        "Grossisten AB faktura 4711"}));
    ASSERT_EQ(accruals().size(), 1u);
    EXPECT_EQ(accruals()[0].kind, YearEndAccrual::Kind::payables);
    // The empty template map would leave nothing to book, yet the error is about the earlier
    // booking, so that check takes precedence.
    EXPECT_THAT([&] { db.bookPayablesAtYearEnd(year.id, {}); },
                ThrowsMessage<E>("Obetalda leverantörsfakturor är redan bokförda för året."));
}

TEST_F(YearEndAccrualsTest, RefusalsWriteNothing)
{
    struct Case
    {
        const char* what;
        bool withBills;
        bool receivables;
        std::map<Uuid, Uuid> templates;
    };

    // A second company with two unpaid bills, while the test's own company stays empty. The cases
    // share it without a reset, which works because a refused call leaves no trace.
    testing::YearEndFixture withBills;
    const auto first = withBills.saveBill(day("2025-12-01"), kr(1250));
    const auto second = withBills.saveBill(day("2025-12-02"), kr(500));
    const auto material = withBills.templateNamed("Material 25 %");
    // A single bill without a usable template stops the whole booking: the first bill has a valid
    // template in both of the last cases, and still no voucher is written for it.
    const std::vector<Case> cases = {
        {"no open invoice", false, true, {}},
        {"no unpaid bill", false, false, {}},
        {"a bill without a template", true, false, {{first.id, material.id}}},
        {"a template that does not exist",
         true,
         false,
         {{first.id, material.id}, {second.id, Uuid::random()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& company = c.withBills ? withBills : static_cast<testing::YearEndFixture&>(*this);
        const auto before = company.auditCount();
        const auto call = [&] {
            if (c.receivables) {
                company.db.bookReceivablesAtYearEnd(company.year.id);
            } else {
                company.db.bookPayablesAtYearEnd(company.year.id, c.templates);
            }
        };
        EXPECT_THAT(call, ThrowsMessage<E>("Det finns inget att bokföra."));
        EXPECT_EQ(company.auditCount(), before);
        // Zero also holds for the company with bills, since saving an unpaid bill posts no
        // voucher.
        EXPECT_EQ(company.count("SELECT COUNT(*) FROM voucher"), 0);
        EXPECT_EQ(company.count("SELECT COUNT(*) FROM yearEndAccrual"), 0);
    }
    EXPECT_THAT([&] { db.bookReceivablesAtYearEnd(Uuid::random()); }, ThrowsCase<E>(E::NotFound{}));
}

TEST_F(YearEndAccrualsTest, AClosedYearRefusesWhatIsLeftToBook)
{
    testing::YearEndFixture sole(LegalForm::soleProprietorship);
    const auto customer = sole.saveCustomer();
    // Leaves an open invoice in the year, so the refusal below is about the closed year and not
    // about having nothing to book.
    sole.issueInvoice(customer, day("2025-12-15"));
    sole.db.closeFiscalYear(sole.year.id);

    EXPECT_THAT([&] { sole.db.bookReceivablesAtYearEnd(sole.year.id); },
                ThrowsCase<E>(E::FiscalYearClosed{}));
}

} // namespace
} // namespace varnolt

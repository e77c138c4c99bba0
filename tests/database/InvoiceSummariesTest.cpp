/*
 * Checks how invoice summaries are read: their order, their grouping into an invoice with its
 * credit notes, the balances drawn from payments, and the updates an observer receives. The tests
 * write through the `db` calls and read back either through `db` or through the two helpers of the
 * fixture class, which run the internal queries on the writer's connection and can pass a family
 * or a last payment day. Amounts are whole hundredths of a krona, so 125000 is 1250.00 kr.
 */
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "database/AppDatabase.h"
#include "database/InvoicingFixture.h"
#include "database/internal/Invoices.h"

namespace varnolt {
namespace {

using ::varnolt::testing::day;
using ::varnolt::testing::invoiceLine;
using ::varnolt::testing::utc;

class InvoiceSummariesTest : public testing::InvoicingFixture
{
protected:
    // The family may be named by the id of the invoice or of its credit note, and an id that
    // matches nothing gives an empty vector. Without a family the query is not narrowed to one,
    // and without `paidThrough` no payment is left out for its date.
    std::vector<InvoiceSummary> summaries(const std::optional<Uuid>& family,
                                          const std::optional<Day>& paidThrough = std::nullopt)
    {
        return AppDatabaseAccess::writer(db).read([&](sqlite::Connection& connection) {
            return invoiceSummaries(connection, family, paidThrough);
        });
    }

    // Maps invoice id to account to amount, with credits negative. The money account is not part
    // of the result: 125000 paid to 1930 shows only as -25000 on 2611 and -100000 on 3001. An
    // invoice without counted payments has no entry, so `at` would throw for it.
    std::unordered_map<Uuid, std::map<std::int64_t, Money>>
    booked(const std::optional<Day>& through)
    {
        return AppDatabaseAccess::writer(db).read(
            [&](sqlite::Connection& connection) { return bookedByPayments(connection, through); });
    }
};

// Drafts come out as nullopt, so one comparison checks both the number order and where the drafts
// stand.
std::vector<std::optional<std::int64_t>> numbers(const std::vector<InvoiceSummary>& summaries)
{
    std::vector<std::optional<std::int64_t>> numbers;
    for (const auto& summary : summaries) {
        numbers.push_back(summary.invoice().number);
    }
    return numbers;
}

TEST_F(InvoiceSummariesTest, NumberedFirstNewestNumberFirstThenDraftsNewestFirst)
{
    const Customer customer = saveCustomer();
    const auto olderDraft = saveInvoiceDraft(customer, {invoiceLine("A", 1, 100)});
    // Moving the clock between the steps gives the two drafts different times, which the order
    // among unnumbered invoices needs.
    clock.advance(std::chrono::minutes(1));
    issuedInvoice(customer);
    clock.advance(std::chrono::minutes(1));
    issuedInvoice(customer);
    clock.advance(std::chrono::minutes(1));
    const auto newerDraft = saveInvoiceDraft(customer, {invoiceLine("B", 1, 100)});

    const auto all = db.observeInvoices().current();
    EXPECT_EQ(numbers(all),
              (std::vector<std::optional<std::int64_t>>{1002, 1001, std::nullopt, std::nullopt}));
    EXPECT_EQ(all[2].id(), newerDraft.id());
    EXPECT_EQ(all[3].id(), olderDraft.id());
    // A draft has a balance too: 100 plus 25 in VAT, with nothing credited and nothing paid.
    EXPECT_EQ(all[3].balance, (InvoiceBalance{Money{125}, Money{0}, Money{0}}));
}

TEST_F(InvoiceSummariesTest, AFamilyReadThroughEitherMemberIsTheSame)
{
    const Customer customer = saveCustomer();
    const Invoice invoice = issuedInvoice(customer);
    // Takes number 1002 and stays outside the family, which is why the expected numbers go from
    // 1003 straight to 1001.
    issuedInvoice(customer);
    db.registerPayment(invoice.id, Money{125000}, day("2025-03-06"), 1930);
    auto note = db.makeCreditNote(invoice.id);
    note.lines.resize(1);
    // Credits 2 units instead of the proposed quantity: -20000 and -5000 in VAT make -25000.
    note.lines[0].quantity = Quantity::units(-2);
    db.saveInvoiceDraft(note);
    const Invoice credited = db.issueInvoice(note.id());
    // Paid becomes 125000 - 10000 = 115000, against 125000 - 25000 = 100000 owed, so 15000 is
    // still to be refunded.
    db.registerPayment(credited.id, Money{-10000}, day("2025-03-07"), 1930);

    const auto throughInvoice = summaries(invoice.id);
    EXPECT_EQ(numbers(throughInvoice), (std::vector<std::optional<std::int64_t>>{1003, 1001}));
    EXPECT_EQ(summaries(credited.id), throughInvoice);
    // The refund on the credit note counts for the whole family.
    EXPECT_EQ(throughInvoice[1].balance,
              (InvoiceBalance{Money{125000}, Money{-25000}, Money{115000}}));
    EXPECT_EQ(throughInvoice[0].creditedInvoiceNumber, 1001);

    // Reading an unknown id is no error: the query gives an empty list and the single lookup gives
    // nullopt.
    const Uuid unknown = Uuid::random();
    EXPECT_TRUE(summaries(unknown).empty());
    EXPECT_EQ(db.invoiceSummary(unknown), std::nullopt);
}

TEST_F(InvoiceSummariesTest, AReversedPaymentCountsNowhereButIsStillListed)
{
    const Invoice invoice = issuedInvoice(saveCustomer());
    const Voucher payment = db.registerPayment(invoice.id, Money{125000}, day("2025-03-10"), 1930);
    EXPECT_EQ(db.invoiceSummary(invoice.id)->balance.remaining(), Money::zero);
    EXPECT_EQ(booked(std::nullopt).at(invoice.id),
              (std::map<std::int64_t, Money>{{2611, Money{-25000}}, {3001, Money{-100000}}}));

    // The reversal takes the payment out of the summary and out of the booked amounts, so the full
    // 125000 is open again, while the payment list keeps its row.
    db.reverse(payment.id, day("2025-03-12"));
    const auto summary = db.invoiceSummary(invoice.id).value();
    EXPECT_TRUE(summary.payments.empty());
    EXPECT_EQ(summary.balance.remaining(), Money{125000});
    EXPECT_TRUE(booked(std::nullopt).empty());
    EXPECT_EQ(db.observeInvoicePayments().current().size(), 1u);

    // The same amount can be registered again.
    db.registerPayment(invoice.id, Money{125000}, day("2025-03-13"), 1930);
    EXPECT_EQ(db.invoiceSummary(invoice.id)->balance.remaining(), Money::zero);
    EXPECT_EQ(db.observeInvoicePayments().current().size(), 2u);
}

TEST_F(InvoiceSummariesTest, ADayLimitLeavesOutLaterPaymentsAndWhatTheyBooked)
{
    const Invoice invoice = issuedInvoice(saveCustomer());
    db.registerPayment(invoice.id, Money{50000}, day("2025-03-10"), 1930);
    db.registerPayment(invoice.id, Money{25000}, day("2025-03-11"), 1930);

    // The limit includes its own day: the payment on 10 March counts, the one on 11 March does
    // not.
    const auto limited = summaries(std::nullopt, day("2025-03-10"));
    ASSERT_EQ(limited.size(), 1u);
    EXPECT_EQ(limited[0].payments.size(), 1u);
    EXPECT_EQ(limited[0].balance.paid, Money{50000});
    // 50000 splits into 40000 revenue and 10000 VAT. The next 25000 adds 20000 and 5000, which
    // gives the sums through 11 March.
    EXPECT_EQ(booked(day("2025-03-10")).at(invoice.id),
              (std::map<std::int64_t, Money>{{2611, Money{-10000}}, {3001, Money{-40000}}}));
    EXPECT_EQ(booked(day("2025-03-11")).at(invoice.id),
              (std::map<std::int64_t, Money>{{2611, Money{-15000}}, {3001, Money{-60000}}}));
    // The position has to follow the same day limit as the payments, or the paid and booked
    // amounts of one summary would describe different days.
    EXPECT_EQ(limited[0].position.booked, booked(day("2025-03-10")).at(invoice.id));
}

TEST_F(InvoiceSummariesTest, TheObservationFollowsEveryChangeOfTheInvoices)
{
    const Customer customer = saveCustomer();
    testing::Collected<std::vector<InvoiceSummary>> observed;
    observed.start(db.observeInvoices());
    // Starting delivers the current state once, here a list without invoices. Later deliveries are
    // added behind it, so `back()` is the newest.
    EXPECT_EQ(observed.settled(db).size(), 1u);

    const Invoice invoice = issuedInvoice(customer);
    const auto afterIssue = observed.settled(db);
    // A lower bound, so the test does not depend on how many deliveries the issuing helper causes.
    ASSERT_GE(afterIssue.size(), 2u);
    EXPECT_EQ(afterIssue.back().at(0).invoice().number, 1001);

    db.registerPayment(invoice.id, Money{1000}, day("2025-03-06"), 1930);
    const auto afterPayment = observed.settled(db);
    EXPECT_EQ(afterPayment.back().at(0).balance.paid, Money{1000});

    // A commit to a table the summaries do not read delivers nothing.
    db.logAIAccess("Läste fakturor", std::nullopt);
    EXPECT_EQ(observed.settled(db).size(), afterPayment.size());
}

} // namespace
} // namespace varnolt

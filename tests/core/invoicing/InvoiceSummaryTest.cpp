/*
 * Tests how InvoiceSummary::build joins invoices, payments, documents and booked amounts into one
 * summary per invoice. An issued invoice and its issued credit notes form a family that shares one
 * balance and one position, while totals, payments and document stay with the single member.
 * Drafts are kept outside the family. Booked amounts are looked up by invoice id, for a family by
 * the id of the credited invoice. An invoice whose totals cannot be computed gets empty ones, so
 * one bad invoice does not stop the list.
 */
#include "core/invoicing/InvoiceSummary.h"

#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

#include "core/invoicing/InvoiceFixtures.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::creditNoteDetail;
using testing::day;
using testing::invoiceDetail;
using testing::invoiceLine;
using testing::starterCodes;
using Booked = std::unordered_map<Uuid, std::map<std::int64_t, Money>>;

// A negative amount stands for money paid back. The payment is tied to the very object passed in,
// so a refund is made by passing the credit note.
InvoicePayment payment(const InvoiceDetail& detail, std::int64_t ore)
{
    return InvoicePayment{
        Uuid::random(), detail.invoice.id, day("2025-03-20"), Money{ore}, Uuid::random()};
}

// An invoice of 1 000 kr (800 net on MP1 + 200 VAT), numbered 1.
InvoiceDetail thousandKronor()
{
    return invoiceDetail({invoiceLine("MP1", 1000, 80'000)}, InvoiceStatus::issued, 1);
}

TEST(InvoiceSummaryTest, EmptyInputGivesNothing)
{
    const InvoiceDetail invoice = thousandKronor();
    // The payment and the booked entry refer to an invoice that is not in the list, and they must
    // not create a summary for it.
    EXPECT_TRUE(
        InvoiceSummary::build({}, starterCodes(), {payment(invoice, 100)}, {}, {{invoice.id(), {}}})
            .empty());
}

TEST(InvoiceSummaryTest, FamilyMembersShareBalanceAndPosition)
{
    const InvoiceDetail invoice = thousandKronor();
    // -200 kr: -160 net, -40 VAT.
    const InvoiceDetail credit = creditNoteDetail(invoice, {invoiceLine("MP1", -1000, 16'000)});
    // With 25 % VAT this comes to -100 kr, which would show in the family's balance if drafts were
    // counted.
    const InvoiceDetail draftCredit =
        creditNoteDetail(invoice, {invoiceLine("MP1", -1000, 8'000)}, InvoiceStatus::draft);
    const InvoiceDetail other =
        invoiceDetail({invoiceLine("MF", 1000, 5'000)}, InvoiceStatus::issued, 3);
    const InvoicePayment paid = payment(invoice, 40'000);
    const InvoicePayment refund = payment(credit, -10'000);
    const InvoicePayment otherPaid = payment(other, 5'000);
    Attachment document;
    document.id = Uuid::random();
    document.originalFilename = "Faktura 1.pdf";
    // The entry under the credit note's id is there to be ignored: account 1930 must not turn up
    // in the family's position.
    const Booked booked{{invoice.id(), {{3001, Money{-24'000}}, {2611, Money{-6'000}}}},
                        {credit.id(), {{1930, Money{1}}}}};

    // The credit notes come before their invoice, so build cannot count on meeting the invoice
    // first. The summaries come back in input order, which the indexes below rely on.
    const auto summaries = InvoiceSummary::build({credit, draftCredit, invoice, other},
                                                 starterCodes(),
                                                 {paid, refund, otherPaid},
                                                 {{invoice.id(), document}},
                                                 booked);
    ASSERT_EQ(summaries.size(), 4u);
    const InvoiceSummary& creditSummary = summaries[0];
    const InvoiceSummary& draftSummary = summaries[1];
    const InvoiceSummary& invoiceSummary = summaries[2];
    const InvoiceSummary& otherSummary = summaries[3];

    // 1000 - 200 - (400 - 100) = 500 kr open.
    const InvoiceBalance family{Money{100'000}, Money{-20'000}, Money{30'000}};
    EXPECT_EQ(invoiceSummary.balance, family);
    EXPECT_EQ(creditSummary.balance, family);
    EXPECT_EQ(invoiceSummary.balance.remaining(), Money{50'000});

    EXPECT_EQ(invoiceSummary.totals.total(), Money{100'000});
    EXPECT_EQ(creditSummary.totals.total(), Money{-20'000});
    // Each member lists just its own payments, although the paid amount of 30 000 in the shared
    // balance is 40 000 less the refund of 10 000.
    EXPECT_EQ(invoiceSummary.payments, std::vector{paid});
    EXPECT_EQ(creditSummary.payments, std::vector{refund});
    // The draft credit note is not listed.
    EXPECT_EQ(invoiceSummary.creditNotes, std::vector{credit.invoice});
    EXPECT_TRUE(creditSummary.creditNotes.empty());
    EXPECT_EQ(creditSummary.creditedInvoiceNumber, 1);
    EXPECT_EQ(invoiceSummary.creditedInvoiceNumber, std::nullopt);
    EXPECT_EQ(invoiceSummary.document, document);
    EXPECT_EQ(creditSummary.document, std::nullopt);
    EXPECT_EQ(invoiceSummary.id(), invoice.id());
    // Equal addresses show that invoice() refers into the summary's own detail, so the reference
    // is valid only as long as that summary.
    EXPECT_EQ(&invoiceSummary.invoice(), &invoiceSummary.detail.invoice);

    // The family's booked amounts, not the credit note's own entry.
    const InvoiceFamilyPosition position{
        {{3001, Money{-64'000}}, {2611, Money{-16'000}}}, booked.at(invoice.id()), Money{50'000}};
    // The invoice's parts of -80 000 and -20 000 are reduced by the credit's 16 000 and 4 000.
    // Both members carry this result, so a payment on either is split in the same way.
    EXPECT_EQ(invoiceSummary.position, position);
    EXPECT_EQ(creditSummary.position, position);

    // A draft credit note changes nothing in the family and stands alone.
    EXPECT_EQ(draftSummary.balance, (InvoiceBalance{Money{-10'000}, Money{0}, Money{0}}));
    EXPECT_EQ(
        draftSummary.position,
        (InvoiceFamilyPosition{{{3001, Money{8'000}}, {2611, Money{2'000}}}, {}, Money{-10'000}}));
    // The number is still looked up for a draft, so it can show which invoice it is going to
    // credit.
    EXPECT_EQ(draftSummary.creditedInvoiceNumber, 1);

    EXPECT_EQ(otherSummary.balance, (InvoiceBalance{Money{5'000}, Money{0}, Money{5'000}}));
    EXPECT_EQ(otherSummary.position.parts,
              (std::vector<InvoiceFamilyPosition::Part>{{3004, Money{-5'000}}}));

    // The same balance gives two states: 500 kr is open on both days, but the second is the day
    // after the due date.
    EXPECT_EQ(invoiceSummary.state(day("2025-03-10")), InvoiceState::partlyPaid);
    EXPECT_EQ(invoiceSummary.state(day("2025-04-03")), InvoiceState::overdue);
    // A credit note does not turn overdue with its family.
    EXPECT_EQ(creditSummary.state(day("2025-04-03")), InvoiceState::creditNote);
    EXPECT_EQ(draftSummary.state(day("2025-04-03")), InvoiceState::draft);
    EXPECT_EQ(otherSummary.state(day("2025-04-03")), InvoiceState::paid);
}

TEST(InvoiceSummaryTest, DraftIgnoresBookedAndPaymentsOfOthers)
{
    // Two units at 50 kr with 12 % VAT make 100 + 12 = 112 kr, or 11 200 öre.
    const InvoiceDetail draft =
        invoiceDetail({invoiceLine("MP2", 2000, 5'000)}, InvoiceStatus::draft);
    const auto summaries =
        InvoiceSummary::build({draft}, starterCodes(), {}, {}, {{draft.id(), {{3002, Money{-1}}}}});
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].balance, (InvoiceBalance{Money{11'200}, Money{0}, Money{0}}));
    // The booked entry for 3002 carries the draft's own id and is still left out.
    EXPECT_TRUE(summaries[0].position.booked.empty());
    EXPECT_EQ(summaries[0].position.remaining, Money{11'200});
    EXPECT_EQ(summaries[0].position.parts.size(), 2u);
    EXPECT_EQ(summaries[0].state(day("2030-01-01")), InvoiceState::draft);
}

TEST(InvoiceSummaryTest, CreditNoteWithoutItsInvoiceInTheInput)
{
    const InvoiceDetail invoice = thousandKronor();
    const InvoiceDetail credit = creditNoteDetail(invoice, {invoiceLine("MP1", -1000, 16'000)});
    // Only the credit note is passed in, while the payment belongs to the absent invoice. The
    // family is found through creditsInvoiceId, which needs no invoice in the list.
    const auto summaries =
        InvoiceSummary::build({credit}, starterCodes(), {payment(invoice, 7'000)}, {}, {});
    ASSERT_EQ(summaries.size(), 1u);
    // The invoice's payment still counts in the family's paid amount.
    EXPECT_EQ(summaries[0].balance, (InvoiceBalance{Money{0}, Money{-20'000}, Money{7'000}}));
    EXPECT_EQ(summaries[0].creditedInvoiceNumber, std::nullopt);
    // With no invoice total the remainder is 0 - 20 000 - 7 000 = -27 000, and a negative
    // remainder means a refund is due.
    EXPECT_EQ(summaries[0].state(day("2025-03-10")), InvoiceState::refundDue);
}

TEST(InvoiceSummaryTest, UncomputableTotalsBecomeEmpty)
{
    // "GONE" is not among the starter codes. That one line empties the totals of the whole
    // invoice, including the valid MP1 line.
    const InvoiceDetail invoice =
        invoiceDetail({invoiceLine("MP1", 1000, 1'000), invoiceLine("GONE", 1000, 1'000)});
    const InvoiceDetail credit = creditNoteDetail(invoice, {invoiceLine("MP1", -1000, 500)});
    const auto summaries = InvoiceSummary::build({invoice, credit}, starterCodes(), {}, {}, {});
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0].totals, InvoiceTotals{});
    // The credit note can still be computed, as -500 net and -125 VAT, so it alone makes up the
    // balance. The remainder is below zero, which explains the state checked last.
    EXPECT_EQ(summaries[0].balance, (InvoiceBalance{Money{0}, Money{-625}, Money{0}}));
    EXPECT_EQ(summaries[1].balance, summaries[0].balance);
    EXPECT_EQ(summaries[0].state(day("2025-03-10")), InvoiceState::refundDue);
}

TEST(InvoiceSummaryTest, TotalsOutsideTheRangeBecomeEmptyAndTheListStillBuilds)
{
    // Dividing by 1000 drops the last three digits, 807. A thousand lines at this price therefore
    // sum to 807 öre below the limit, and the one MP3 line added further down pushes the total
    // past it.
    constexpr auto maxOre = std::numeric_limits<std::int64_t>::max();
    // Large, but within the range.
    const InvoiceDetail huge = invoiceDetail(
        {invoiceLine("MF", 1000, maxOre / 1000), invoiceLine("MP3", 1000, maxOre / 1000)},
        InvoiceStatus::draft);
    // Each group fits; their sum does not.
    std::vector<InvoiceLine> manyLines(1000, invoiceLine("MF", 1000, maxOre / 1000));
    manyLines.push_back(invoiceLine("MP3", 1000, maxOre / 1000));
    const InvoiceDetail huger = invoiceDetail(std::move(manyLines), InvoiceStatus::draft);
    const InvoiceDetail invoice = thousandKronor();
    // Declared before the macro because ASSERT_NO_THROW runs its statement in a block of its own,
    // where a variable declared inside would be gone afterwards.
    std::vector<InvoiceSummary> summaries;
    ASSERT_NO_THROW(summaries =
                        InvoiceSummary::build({huge, huger, invoice}, starterCodes(), {}, {}, {}));
    ASSERT_EQ(summaries.size(), 3u);
    // Both groups are present, so large amounts alone do not empty the totals.
    EXPECT_EQ(summaries[0].totals.groups.size(), 2u);
    EXPECT_EQ(summaries[1].totals, InvoiceTotals{});
    EXPECT_EQ(summaries[1].balance, (InvoiceBalance{Money{0}, Money{0}, Money{0}}));
    // The ordinary invoice after the failing one keeps its normal total.
    EXPECT_EQ(summaries[2].balance.total, Money{100'000});
}

} // namespace
} // namespace varnolt

/*
 * Exercises the reversal of posted vouchers: what the new voucher holds, when the reversal is
 * refused, and which linked records change with it. Each test starts from a fresh fixture company,
 * posts vouchers into it and calls reverse() with a voucher id and a date. State that a test needs
 * beyond posted vouchers and drafts, such as a closed year or a year-end accrual, is written to
 * the tables through change(). Results are read from the returned voucher, the stored detail, the
 * audit log or the rows themselves. Expected references such as A3 count the vouchers posted
 * earlier in the same test, so one more post shifts them.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/books/BookkeepingError.h"
#include "database/DatabaseError.h"
#include "database/internal/FiscalYears.h"
#include "database/internal/Frame.h"
#include "database/internal/tables/BankTables.h"
#include "database/internal/tables/BooksTables.h"
#include "database/internal/tables/InvoicingTables.h"
#include "database/internal/tables/YearEndTables.h"
#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::Line;
using testing::ThrowsCase;
using testing::ThrowsMessage;

// The two lines sum to zero, as a balanced voucher needs. Only the first carries a note, which
// lets the reversal test see that notes are carried over while amounts change sign.
const std::vector<Line> marchRent = {{5010, Money::kronor(10000), "mars"},
                                     {1930, Money::kronor(-10000)}};

class CorrectionsTest : public ::testing::Test
{
protected:
    // The value read is dereferenced without a check, so the id must belong to a stored voucher.
    VoucherDetail detail(const Uuid& id) { return *company.database.observeVoucher(id).current(); }

    // Hands the body to write(), which supplies the connection, so a test can put rows in a state
    // that posting and reversing do not produce by themselves.
    template <typename F>
    void change(F&& body)
    {
        write(company.database, std::forward<F>(body));
    }

    // Returns the same object that was inserted, so its id can be set on drafts and compared with
    // the year a reversal ends up in.
    FiscalYear addYear(int calendarYear)
    {
        const auto year = FiscalYear::calendarYear(calendarYear);
        change([&](sqlite::Connection& connection) {
            insertFiscalYear(company.database, connection, year);
        });
        return year;
    }

    // Changes the stored row only. The FiscalYear object passed in, often the fixture's own, keeps
    // the status it had in memory.
    void closeYear(const FiscalYear& year)
    {
        change([&](sqlite::Connection& connection) {
            connection.execute("UPDATE fiscalYear SET status = 'closed' WHERE id = ?", year.id);
        });
    }

    CompanyFixture company;
};

TEST_F(CorrectionsTest, AReversingVoucherNegatesTheCorrectedOneInTheSameSeries)
{
    // These two posts take A1 and A2 in the general series, which is why the reversal dated in
    // April becomes A3.
    const auto wrong = company.post(day("2025-03-01"), marchRent, "Hyra mars");
    company.post(day("2025-03-02"), marchRent, "Hyra april");
    // Taken after both posts, so that auditLogSince() below returns only what the reversal itself
    // logged.
    const auto before = company.auditLog().size();

    const auto reversal = company.database.reverse(wrong.id, day("2025-04-01"));

    EXPECT_EQ(reversal.reference(), "A3");
    EXPECT_EQ(reversal.date, day("2025-04-01"));
    EXPECT_EQ(reversal.text, "Rättelse av A1: Hyra mars");
    EXPECT_EQ(reversal.counterparty, "Kontorsvaruhuset");
    EXPECT_EQ(reversal.reversesVoucherId, wrong.id);
    EXPECT_EQ(reversal.fiscalYearId, company.year.id);
    const auto stored = detail(reversal.id);
    // An assertion rather than an expectation, because the checks below index both lines and would
    // read out of bounds on a shorter list.
    ASSERT_EQ(stored.lines.size(), 2u);
    EXPECT_EQ(stored.lines[0].account, 5010);
    EXPECT_EQ(stored.lines[0].amount, Money::kronor(-10000));
    EXPECT_EQ(stored.lines[0].note, "mars");
    EXPECT_EQ(stored.lines[1].amount, Money::kronor(10000));
    EXPECT_TRUE(stored.attachments.empty());

    const auto added = company.auditLogSince(before);
    // A reversal leaves a single event of its own kind. An additional event for the posting of A3
    // would make this size 2.
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].kind, AuditKind::voucherCorrected);
    EXPECT_EQ(added[0].summary,
              "Bokförde A3 (2025-04-01) Rättelse av A1: Hyra mars [5010 -10000.00, 1930 10000.00]");
    EXPECT_EQ(added[0].entityId, reversal.id.text());
}

TEST_F(CorrectionsTest, RefusalsComeInOrderWithTheirTexts)
{
    const auto posted = company.post(day("2025-03-01"), marchRent, "Hyra");
    const auto draft = company.draft(day("2025-03-02"), marchRent, "Utkast");
    company.database.saveDraft(draft);

    // The draft is stored, yet the answer is the same as for an unknown id: a voucher must be
    // posted before it can be reversed.
    EXPECT_THAT([&] { company.database.reverse(draft.id(), day("2025-03-05")); },
                ThrowsMessage<BookkeepingError>("Hittades inte."));
    EXPECT_THAT([&] { company.database.reverse(Uuid::random(), day("2025-03-05")); },
                ThrowsCase<BookkeepingError>(BookkeepingError::NotFound{}));
    // The voucher exists and is not yet corrected, so what stops this call is the date: no fiscal
    // year of the company covers 2030.
    EXPECT_THAT([&] { company.database.reverse(posted.id, day("2030-01-01")); },
                ThrowsMessage<BookkeepingError>(
                    "Det finns inget räkenskapsår för 2030-01-01. Lägg till det under "
                    "Inställningar → Räkenskapsår."));

    const auto reversal = company.database.reverse(posted.id, day("2025-03-05"));
    // The first reversal succeeded, so the voucher now has its one correction. The later date is
    // in the same open year and does not matter.
    EXPECT_THAT([&] { company.database.reverse(posted.id, day("2025-03-06")); },
                ThrowsMessage<BookkeepingError>("Verifikationen är redan rättad."));
    // The chain stops after one step: a voucher that reverses another cannot be reversed in turn,
    // even though it is posted and has no correction of its own.
    EXPECT_THAT([&] { company.database.reverse(reversal.id, day("2025-03-06")); },
                ThrowsMessage<BookkeepingError>(
                    "En rättelse kan inte rättas. Bokför en ny verifikation i stället."));

    // A draft naming the voucher counts as a correction already under way.
    const auto other = company.post(day("2025-03-01"), marchRent, "Annan");
    auto pending = company.draft(day("2025-03-07"), marchRent, "Rättelse på gång");
    pending.voucher.reversesVoucherId = other.id;
    company.database.saveDraft(pending);
    EXPECT_THAT([&] { company.database.reverse(other.id, day("2025-03-08")); },
                ThrowsMessage<BookkeepingError>("Verifikationen är redan rättad."));
}

TEST_F(CorrectionsTest, AVoucherOfAClosedYearIsCorrectedInTheNextOpenYear)
{
    const auto posted = company.post(day("2025-11-01"), marchRent, "Hyra november");
    const auto next = addYear(2026);
    // Posted before closeYear(), while 2025 still takes vouchers. It brings 2025 up to A2, so a
    // number carried over between years would show in the reference checked at the end.
    company.post(day("2025-12-01"), marchRent, "Hyra december");
    closeYear(company.year);

    // The date given decides the year the reversal goes to. This one falls in the year just
    // closed, so the call is refused although an open year exists.
    EXPECT_THAT([&] { company.database.reverse(posted.id, day("2025-12-15")); },
                ThrowsMessage<BookkeepingError>("Räkenskapsåret är stängt."));

    auto earlier = company.draft(day("2026-01-02"), marchRent, "Hyra januari");
    // The year is set by hand so that this voucher belongs to 2026. It takes A1 there, since
    // numbering starts again with the year, and the reversal after it becomes A2 instead of A4.
    earlier.voucher.fiscalYearId = next.id;
    company.database.post(earlier);
    const auto reversal = company.database.reverse(posted.id, day("2026-01-15"));
    EXPECT_EQ(reversal.fiscalYearId, next.id);
    EXPECT_EQ(reversal.reference(), "A2");
    EXPECT_EQ(reversal.text, "Rättelse av A1: Hyra november");
}

TEST_F(CorrectionsTest, AccountsMadeInactiveSinceCanStillBeCorrected)
{
    const auto posted = company.post(day("2025-03-01"), marchRent, "Hyra");
    // The account is switched off after the posting, so the reversal has to write a line on 5010
    // while it is inactive.
    change([&](sqlite::Connection& connection) {
        connection.execute("UPDATE account SET isActive = 0 WHERE number = 5010");
    });
    EXPECT_EQ(company.database.reverse(posted.id, day("2025-03-02")).reference(), "A2");
}

TEST_F(CorrectionsTest, TheCorrectionUndoesTheBillAndBankLinksOfTheVoucher)
{
    const auto payment = company.post(
        day("2025-03-10"), {{2440, Money::kronor(500)}, {1930, Money::kronor(-500)}}, "Betalning");
    SupplierBill bill;
    bill.id = Uuid::random();
    bill.supplier = "Elbolaget AB";
    bill.invoiceDate = day("2025-03-01");
    bill.dueDate = day("2025-03-31");
    bill.amount = Money::kronor(500);
    bill.paidVoucherId = payment.id;
    bill.createdAt = company.clock.now();
    BankTransaction transaction;
    transaction.id = Uuid::random();
    transaction.account = 1930;
    transaction.date = day("2025-03-10");
    transaction.text = "Elbolaget";
    transaction.amount = Money::kronor(-500);
    transaction.fingerprint = "2025-03-10|-500.00|Elbolaget";
    transaction.importedAt = company.clock.now();
    transaction.voucherId = payment.id;
    // Both rows point at the payment voucher: the bill as paid by it, the bank transaction as
    // booked by it. They are inserted after the posting because they need its id.
    change([&](sqlite::Connection& connection) {
        insert(connection, bill);
        insert(connection, transaction);
    });

    company.database.reverse(payment.id, day("2025-03-20"));

    // Only the links are cleared. Both rows must still exist, as the fetched values are
    // dereferenced directly.
    read(company.database, [&](sqlite::Connection& connection) {
        EXPECT_EQ(fetchByKey<SupplierBill>(connection, bill.id)->paidVoucherId, std::nullopt);
        EXPECT_EQ(fetchByKey<BankTransaction>(connection, transaction.id)->voucherId, std::nullopt);
    });
}

TEST_F(CorrectionsTest, YearEndAccrualsAreCorrectedOnlyWhereTheyMayBe)
{
    const auto next = addYear(2026);
    // Posts in the closing series and sets the year explicitly, since the last voucher below
    // belongs to 2026 and the others to 2025.
    auto post = [&](const char* text, Day date, const FiscalYear& year) {
        auto detail = company.draft(date, marchRent, text, VoucherSeries::closing);
        detail.voucher.fiscalYearId = year.id;
        return company.database.post(detail);
    };
    const auto receivables = post("Kundfordringar", day("2025-12-31"), company.year);
    const auto payables = post("Leverantörsskulder", day("2025-12-31"), company.year);
    const auto result = post("Årets resultat", day("2025-12-31"), company.year);
    const auto reversed = post("Kundfordringar äldre", day("2025-12-31"), company.year);
    const auto automatic = post("Återföring", day("2026-01-01"), next);
    // Each accrual row is keyed by its voucher. The last field names the voucher that reversed the
    // accrual in the following year; it is empty for the first three rows and filled for the
    // fourth.
    change([&](sqlite::Connection& connection) {
        insert(
            connection,
            YearEndAccrual{receivables.id, company.year.id, YearEndAccrual::Kind::receivables, {}});
        insert(connection,
               YearEndAccrual{payables.id, company.year.id, YearEndAccrual::Kind::payables, {}});
        insert(connection,
               YearEndAccrual{result.id, company.year.id, YearEndAccrual::Kind::result, {}});
        insert(connection,
               YearEndAccrual{
                   reversed.id, company.year.id, YearEndAccrual::Kind::receivables, automatic.id});
    });

    // Refused because of the accrual's kind alone: this row has no reversing voucher, just like
    // the payables row, which can be corrected.
    EXPECT_THAT(
        [&] { company.database.reverse(result.id, day("2025-12-31")); },
        ThrowsMessage<BookkeepingError>("Bokslutsposten för årets resultat kan inte rättas."));
    EXPECT_THAT([&] { company.database.reverse(reversed.id, day("2025-12-31")); },
                ThrowsMessage<BookkeepingError>(
                    "Bokslutsposten är redan återförd i nästa år. Rätta i det året i stället."));
    // This voucher has no accrual row of its own. It is recognised through the fourth row, which
    // names it as the automatic reversal.
    EXPECT_THAT([&] { company.database.reverse(automatic.id, day("2026-01-02")); },
                ThrowsMessage<BookkeepingError>(
                    "Återföringen av en bokslutspost görs automatiskt och kan inte rättas."));

    // The allowed case: neither a result accrual nor one already reversed. Its row disappears, so
    // the payables can be booked anew, while the receivables row of the same year stays.
    company.database.reverse(payables.id, day("2025-12-31"));
    read(company.database, [&](sqlite::Connection& connection) {
        EXPECT_EQ(fetchByKey<YearEndAccrual>(connection, payables.id), std::nullopt)
            << "the payables of the year count as not booked again";
        EXPECT_TRUE(fetchByKey<YearEndAccrual>(connection, receivables.id));
    });
}

} // namespace
} // namespace varnolt

/*
 * Runs VAT codes, settlements and declarations against a real database and checks both what is
 * stored and what the audit log says about it. Vouchers posted in the first quarter of 2025 give
 * the VAT accounts their balances; a settlement empties those accounts into 2650, and a
 * declaration stores the boxes of the report made from the same vouchers. Tests take the audit
 * count just before a write, so that rows logged during preparation stay out of the comparison.
 * Refused writes are followed by checks that neither rows nor audit events were left behind.
 */
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/books/BookkeepingError.h"
#include "core/vat/VatCode.h"
#include "core/vat/VatReturn.h"
#include "database/AppDatabase.h"
#include "database/YearEndFixture.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::kr;
using testing::Pairs;
using testing::ThrowsMessage;

// Both ends belong to the period: a settlement is dated 2025-03-31, its last day.
const DayInterval q1{day("2025-01-01"), day("2025-03-31")};

class VatTest : public ::testing::Test, protected testing::YearEndFixture
{
protected:
    // Searches the current list afresh, so a call after a save sees the stored row. A missing id
    // marks the test failed but returns an empty code, because ADD_FAILURE does not stop the
    // caller.
    VatCode code(const std::string& id) const
    {
        for (const auto& stored : db.observeVatCodes().current()) {
            if (stored.id == id) {
                return stored;
            }
        }
        ADD_FAILURE() << "no code " << id;
        return {};
    }

    // A sale of 10 000 kr plus 2 500 kr VAT and a purchase of 800 kr plus 200 kr VAT in Q1.
    void bookQuarter() const
    {
        // Debits are positive and credits negative, and a voucher must sum to zero: 12500 - 10000
        // - 2500 = 0. The quarter therefore ends with 2611 at -2500 and 2641 at 200.
        post(day("2025-02-10"), {{1930, kr(12500)}, {3001, kr(-10000)}, {2611, kr(-2500)}}, "Sale");
        post(day("2025-03-20"), {{6110, kr(800)}, {2641, kr(200)}, {1930, kr(-1000)}}, "Purchase");
    }
};

TEST_F(VatTest, SavingACodeLogsWhatChangedAndNothingWhenUnchanged)
{
    // The copy keeps the accounts and boxes of MP1. Two codes may share an account as long as they
    // send it to the same box, so MP9 is accepted.
    VatCode added = code("MP1");
    added.id = "MP9";
    added.name = "Försäljning 25 % extra";
    added.sortOrder = 40;

    struct Step
    {
        const char* what;
        VatCode saved;
        std::optional<std::string> summary;
    };

    // Each variant is built from the one before it, so a save differs from the stored row just by
    // what its step is about.
    VatCode renamed = added;
    renamed.name = "Försäljning 25 % annan";
    VatCode deactivated = renamed;
    deactivated.isActive = false;
    // The flag decides even when other fields change too.
    VatCode reactivated = deactivated;
    reactivated.isActive = true;
    reactivated.invoiceText = "Ny text";
    // The order matters: a summary describes the change from the row the previous step left. Run
    // first, the deactivated variant would be logged as a new code.
    const std::vector<Step> steps = {
        {"new", added, "Lade till momskoden MP9 Försäljning 25 % extra"},
        {"unchanged", added, std::nullopt},
        {"renamed", renamed, "Ändrade momskoden MP9 Försäljning 25 % annan"},
        {"deactivated", deactivated, "Inaktiverade momskoden MP9 Försäljning 25 % annan"},
        {"reactivated", reactivated, "Aktiverade momskoden MP9 Försäljning 25 % annan"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const auto before = auditCount();
        db.save(step.saved);
        EXPECT_EQ(code("MP9"), step.saved);
        const auto events = fixture.auditLogSince(before);
        // No expected summary means that saving an identical code must succeed without an audit
        // row.
        if (!step.summary) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, AuditKind::vatCodeChanged);
        EXPECT_EQ(events[0].summary, *step.summary);
        EXPECT_EQ(events[0].entityId, std::optional<std::string>("MP9"));
    }
}

TEST_F(VatTest, CodesThatWouldMapAnAccountTwiceAreRefused)
{
    VatCode outOfRange = code("MP1");
    outOfRange.id = "X1";
    // 2650 takes the settlement's net amount and lies just outside the range for VAT accounts,
    // which ends at 2649.
    outOfRange.outputVatAccount = 2650;

    // MPL is inactive but still maps 2631 to box 12.
    VatCode conflicting = code("MP3");
    conflicting.id = "X2";
    // X2 sends 2631 to box 10 while a stored code sends it to box 12. The message names both
    // boxes, and inactive codes count in this check.
    conflicting.outputVatBox = VatBox::outputVat25;

    struct Case
    {
        const char* what;
        VatCode saved;
        std::string message;
    };

    const std::vector<Case> cases = {
        {"VAT account outside 2610-2649",
         outOfRange,
         "Momskoden X1 använder konto 2650 för moms. Momskonton ska ligga i 2610–2649."},
        {"account in two boxes",
         conflicting,
         "Konto 2631 är kopplat till flera rutor (10, 12) i momskoderna."},
    };
    const auto before = auditCount();
    // The whole list is kept for comparison, so a refused save that changed some other code would
    // show as well.
    const auto stored = db.observeVatCodes().current();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THAT([&] { db.save(c.saved); }, ThrowsMessage<VatMappingError>(c.message));
    }
    EXPECT_EQ(db.observeVatCodes().current(), stored);
    EXPECT_EQ(auditCount(), before);
}

TEST_F(VatTest, SettlementPostsSeriesMVoucherAndRecordsThePeriod)
{
    bookQuarter();
    // Counted after the sale and the purchase are posted, which leaves the settlement's own row as
    // the one expected summary.
    const auto before = auditCount();

    const Voucher settled = db.bookVatSettlement(q1);

    EXPECT_EQ(settled.series, VoucherSeries::vat);
    EXPECT_EQ(settled.number, 1);
    EXPECT_EQ(settled.date, day("2025-03-31"));
    EXPECT_EQ(settled.text, "Momsredovisning 2025-01-01 \u2013 2025-03-31");
    EXPECT_EQ(settled.counterparty, "Skatteverket");
    // Each VAT balance is booked with its sign turned: 2611 stands at -2500 and gets 2500, 2641
    // stands at 200 and gets -200. The rest, -(2500 - 200) = -2300, goes to 2650 as the debt.
    EXPECT_EQ(linesOf(settled.id), (Pairs{{2611, kr(2500)}, {2641, kr(-200)}, {2650, kr(-2300)}}));
    EXPECT_EQ(summariesSince(before),
              std::vector<std::string>{
                  "Bokförde M1 (2025-03-31) Momsredovisning 2025-01-01 \u2013 2025-03-31 [2611 "
                  "2500.00, 2641 -200.00, 2650 -2300.00]"});

    const auto snapshot = db.observeVat(year.id).current();
    EXPECT_EQ(snapshot.settlements, (std::vector<VatSettlement>{{settled.id, q1.start, q1.end}}));
    EXPECT_TRUE(snapshot.state(q1).hasSettlement);
    EXPECT_FALSE(snapshot.state(q1).needsSettlement);

    // The period's own settlement leaves its VAT accounts at zero.
    EXPECT_THAT([&] { db.bookVatSettlement(q1); },
                ThrowsMessage<VatError>("Det finns inget att avräkna för perioden."));
}

TEST_F(VatTest, ACorrectedSettlementCanBeBookedAgain)
{
    bookQuarter();
    const Voucher first = db.bookVatSettlement(q1);
    // The reversal is dated after the quarter but still counts towards it: the period gets a
    // second settlement row, and its VAT accounts are back at -2500 and 200.
    const Voucher correction = db.reverse(first.id, day("2025-04-02"));

    const auto snapshot = db.observeVat(year.id).current();
    EXPECT_EQ(snapshot.settlements.size(), 2u);
    EXPECT_TRUE(snapshot.state(q1).needsSettlement);

    const Voucher again = db.bookVatSettlement(q1);
    // The reversal takes M2 from the same series, so the new settlement becomes M3 with the same
    // lines as M1.
    EXPECT_EQ(correction.number, 2);
    EXPECT_EQ(again.number, 3);
    EXPECT_EQ(linesOf(again.id), linesOf(first.id));
}

TEST_F(VatTest, SettlementRefusalsStoreNothing)
{
    const DayInterval noYear{day("2026-01-01"), day("2026-03-31")};

    struct Case
    {
        const char* what;
        std::function<void()> setUp;
        DayInterval period;
        std::string message;
    };

    // The cases share one database and run in this order. The last one posts a voucher that stays,
    // so "nothing booked" has to come before it.
    const std::vector<Case> cases = {
        {"nothing booked", [] {}, q1, "Det finns inget att avräkna för perioden."},
        {"no fiscal year",
         [] {},
         noYear,
         "Det finns inget räkenskapsår för 2026-03-31. Lägg till det under Inställningar "
         "\u2192 Räkenskapsår."},
        {"unmapped VAT account",
         [&] {
             // 2624 is within the range for VAT accounts, but no code maps it. Settling without it
             // would leave 100 kr out of the return, so the period is refused.
             post(day("2025-02-01"), {{2624, kr(-100)}, {1930, kr(100)}});
         },
         q1,
         "Konto 2624 har momsbelopp men ingår inte i någon momskod. Koppla kontot till en ruta "
         "under Momskoder eller boka om beloppet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        const auto before = auditCount();
        EXPECT_THAT([&] { db.bookVatSettlement(c.period); },
                    ThrowsMessage<VarnoltError>(c.message));
        EXPECT_EQ(auditCount(), before);
        // Both tables are counted, since a voucher without its period row, or a row without its
        // voucher, would be a half-stored settlement.
        EXPECT_EQ(count("SELECT COUNT(*) FROM vatSettlement"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM voucher WHERE series = 'M'"), 0);
    }
    // The period shows why it cannot be settled.
    EXPECT_EQ(db.observeVat(year.id).current().state(q1).settlementProblem,
              std::optional<std::string>(cases.back().message));
}

TEST_F(VatTest, DeclaringStoresTheBoxesAndASecondDeclarationCorrectsIt)
{
    bookQuarter();
    const auto boxes = db.observeVat(year.id).current().report(q1).boxes();
    // The boxes hold whole kronor without the ledger's credit sign: sales of -10000 become 10000,
    // and the amount to pay is 2500 - 200 = 2300. They are passed on to the declaration, so a
    // mismatch stops the test here.
    ASSERT_EQ(boxes,
              (std::map<VatBox, std::int64_t>{{VatBox::sales, 10000},
                                              {VatBox::outputVat25, 2500},
                                              {VatBox::inputVat, 200},
                                              {VatBox::vatToPay, 2300}}));

    auto before = auditCount();
    // The clock is set by hand so that the time of declaration can be compared exactly.
    clock.set(testing::utc("2025-04-20 10:00:00"));
    db.markVatDeclared(q1, boxes);
    auto events = fixture.auditLogSince(before);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, AuditKind::vatDeclared);
    EXPECT_EQ(events[0].summary,
              "Deklarerade moms 2025-01-01 \u2013 2025-03-31 [ruta 05: 10000, ruta 10: 2500, "
              "ruta 48: 200, ruta 49: 2300]");
    const auto first = db.observeVatReturns().current();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(
        first[0].declaredBoxes,
        (std::map<std::int64_t, std::int64_t>{{5, 10000}, {10, 2500}, {48, 200}, {49, 2300}}));
    EXPECT_EQ(first[0].declaredAt, testing::utc("2025-04-20 10:00:00"));
    EXPECT_EQ(events[0].entityId, std::optional<std::string>(first[0].id.text()));

    // Same start, another end, no boxes: the row keeps its id and takes the rest.
    const DayInterval shorter{q1.start, day("2025-02-28")};
    // Counting again leaves the first declaration's event out of the next comparison.
    before = auditCount();
    db.markVatDeclared(shorter, {});
    events = fixture.auditLogSince(before);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].summary,
              "Rättade deklarationen för moms 2025-01-01 \u2013 2025-02-28 [inga belopp]");
    const auto second = db.observeVatReturns().current();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].id, first[0].id);
    EXPECT_EQ(second[0].end, day("2025-02-28"));
    EXPECT_TRUE(second[0].declaredBoxes.empty());
}

TEST_F(VatTest, TheYearsVatDataIsObserved)
{
    testing::QueueExecutor queue;
    testing::ObservationRecorder<VatSnapshot> recorder;
    const auto subscription = recorder.start(db.observeVat(year.id), queue);
    // Values reach the recorder through the queue, so it must be settled before the recorder is
    // read.
    queue.settle(db);
    ASSERT_EQ(recorder.values.size(), 1u);
    EXPECT_TRUE(recorder.values[0].lines.empty());

    bookQuarter();
    // A second sale on the same day and accounts gives the summing something to merge: the 2611
    // lines of -2500 and -250 become one of -2750.
    post(day("2025-02-10"), {{1930, kr(1250)}, {3001, kr(-1000)}, {2611, kr(-250)}}, "Sale");
    db.bookVatSettlement(q1);
    queue.settle(db);
    ASSERT_FALSE(recorder.values.empty());
    const auto& latest = recorder.values.back();
    EXPECT_EQ(latest.settlements.size(), 1u);
    // The lines come summed per day and account; the voucher lines themselves give the same
    // states, the settlement voucher told apart in both.
    VatSnapshot whole = latest;
    // Only the lines are swapped, so a difference between the two states could come from nothing
    // but the summing.
    whole.lines = db.observeLedger(year.id).current().lines();
    EXPECT_LT(latest.lines.size(), whole.lines.size());
    // Nothing is posted in this quarter, so the comparison also covers an empty period.
    const DayInterval q2{day("2025-04-01"), day("2025-06-30")};
    for (const DayInterval& period : {q1, q2}) {
        EXPECT_EQ(latest.state(period), whole.state(period));
    }
    EXPECT_TRUE(latest.state(q1).hasSettlement);
    EXPECT_FALSE(latest.state(q1).needsSettlement);
    EXPECT_EQ(latest.codes, db.observeVatCodes().current());
    EXPECT_EQ(recorder.errorCount, 0u);
}

} // namespace
} // namespace varnolt

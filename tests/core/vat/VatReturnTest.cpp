/*
 * Exercises a VAT snapshot through a period's whole life: reported, settled, booked on again,
 * reversed and declared. Books fills the snapshot with vouchers, and its settlements tie some of
 * them to a period, which may differ from the one their date falls in. Every question is answered
 * afresh from the snapshot's current lists, so the tests change those lists and ask again. The
 * single queries throw when codes, sums or accounts are wrong, while state() gathers the same
 * answers for display and turns those errors into messages. The last tests cover message texts and
 * the JSON forms.
 */
#include "core/vat/VatReturn.h"

#include "core/vat/VatCoding.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::ThrowsCase;
using testing::utc;
using Lines = std::vector<std::pair<std::int64_t, Money>>;

const DayInterval q4{day("2025-10-01"), day("2025-12-31")};
const DayInterval q1{day("2026-01-01"), day("2026-03-31")};

// Builds a year's snapshot voucher by voucher.
struct Books
{
    VatSnapshot snapshot{{}, VatCatalog::starter(), {}, {}};

    // The lines share one voucher id, which is how a settlement finds its lines later. Nothing
    // checks that they balance, so the caller has to pass lines that sum to zero.
    Uuid book(std::string_view date, const Lines& lines)
    {
        const Uuid voucher = Uuid::random();
        for (const auto& [account, amount] : lines) {
            LedgerLine l;
            l.id = Uuid::random();
            l.voucherId = voucher;
            l.date = day(date);
            l.account = account;
            l.amount = amount;
            snapshot.lines.push_back(l);
        }
        return voucher;
    }

    // Books what the snapshot says is still to settle, as the database does.
    Uuid settle(DayInterval period, std::string_view date)
    {
        // The lines are worked out before the voucher enters the snapshot, so if that throws
        // nothing has been booked. The entry added next is what marks the voucher as a settlement
        // of this period; without it, its lines would count as ordinary bookings on their own
        // date.
        const Uuid voucher = book(date, snapshot.settlementLines(period));
        snapshot.settlements.push_back(VatSettlement{voucher, period.start, period.end});
        return voucher;
    }

    // A posted correction of a settlement voucher, handed over as a further settlement of its
    // period.
    void reverse(const Uuid& voucher, DayInterval period, std::string_view date)
    {
        // The negated lines are collected first because book() appends to the very list being
        // searched, which could invalidate the loop's iterators.
        Lines negated;
        for (const auto& l : snapshot.lines)
            if (l.voucherId == voucher)
                negated.emplace_back(l.account, -l.amount);
        const Uuid reversal = book(date, negated);
        // Placed first in the list, ahead of the settlement it undoes, so the results cannot
        // depend on settlements coming in the order they were booked.
        snapshot.settlements.insert(snapshot.settlements.begin(),
                                    VatSettlement{reversal, period.start, period.end});
    }
};

// Output VAT of 2 500,40 kr and input VAT of 1 000,70 kr within the first quarter.
Books quarterWithVat()
{
    // The öre are chosen so that truncating matters: the boxes give 2500 − 1000 = 1500 to pay,
    // while the exact difference is 1499,70 kr.
    Books books;
    books.book("2026-02-10", {{2611, Money{-250040}}, {1930, Money{250040}}});
    books.book("2026-03-05", {{2641, Money{100070}}, {1930, Money{-100070}}});
    return books;
}

// Clearing the two accounts leaves 250040 − 100070 = 149970 öre against the 150000 put on 2650,
// and the missing 30 go to 3740.
TEST(VatReturnTest, FirstSettlementOfAQuarter)
{
    const Books books = quarterWithVat();
    const auto report = books.snapshot.report(q1);
    EXPECT_EQ(report.boxes(),
              (std::map<VatBox, std::int64_t>{{VatBox::outputVat25, 2500},
                                              {VatBox::inputVat, 1000},
                                              {VatBox::vatToPay, 1500}}));
    // The öre left out by the three declared boxes stay under their tolerance of 3 kr.
    EXPECT_EQ(books.snapshot.settlementLines(q1),
              (Lines{{2611, Money{250040}},
                     {2641, Money{-100070}},
                     {2650, Money{-150000}},
                     {3740, Money{30}}}));
    EXPECT_EQ(books.snapshot.settledAmount(q1), 0);

    const auto state = books.snapshot.state(q1);
    EXPECT_EQ(state.report, report);
    EXPECT_TRUE(state.needsSettlement);
    EXPECT_FALSE(state.hasSettlement);
    EXPECT_EQ(state.problem, std::nullopt);
    EXPECT_EQ(state.settlementProblem, std::nullopt);
}

TEST(VatReturnTest, SettledThenBookedAgain)
{
    Books books = quarterWithVat();
    const auto before = books.snapshot.report(q1);
    books.settle(q1, "2026-03-31");

    EXPECT_EQ(books.snapshot.settledAmount(q1), 1500);
    EXPECT_EQ(books.snapshot.settlementLines(q1), Lines{});
    // The settlement is dated within the quarter and empties 2611 and 2641, so a report that
    // included it would show no VAT at all. Reports leave settlement vouchers out, while the
    // balances still to clear include them.
    EXPECT_EQ(books.snapshot.report(q1), before);
    auto state = books.snapshot.state(q1);
    EXPECT_TRUE(state.hasSettlement);
    EXPECT_FALSE(state.needsSettlement);

    // A later sale: only the new balance and the difference of the amount to pay.
    books.book("2026-03-20", {{2611, Money{-10000}}, {1930, Money{10000}}});
    // Box 10 is now 2600 and the amount to pay 1600, of which 1500 is already on 2650, so only 100
    // kr more goes there. The 30 öre from the first round are not booked again.
    EXPECT_EQ(books.snapshot.settlementLines(q1),
              (Lines{{2611, Money{10000}}, {2650, Money{-10000}}}));
    state = books.snapshot.state(q1);
    EXPECT_TRUE(state.hasSettlement);
    EXPECT_TRUE(state.needsSettlement);

    // Dated after the quarter has ended, yet it counts in full, since a settlement belongs to the
    // period it names.
    books.settle(q1, "2026-04-02");
    EXPECT_EQ(books.snapshot.settledAmount(q1), 1600);
    EXPECT_FALSE(books.snapshot.state(q1).needsSettlement);
}

// The two vouchers cancel out on every account, so the whole amount is outstanding once more.
// hasSettlement stays true all the same: it tells that settlement vouchers exist, not that
// anything remains settled.
TEST(VatReturnTest, AReversedSettlementCountsAsAFurtherSettlement)
{
    Books books = quarterWithVat();
    const auto first = books.snapshot.settlementLines(q1);
    const Uuid settlement = books.settle(q1, "2026-03-31");
    books.reverse(settlement, q1, "2026-04-05");

    EXPECT_EQ(books.snapshot.settledAmount(q1), 0);
    EXPECT_EQ(books.snapshot.settlementLines(q1), first);
    const auto state = books.snapshot.state(q1);
    EXPECT_TRUE(state.hasSettlement);
    EXPECT_TRUE(state.needsSettlement);
    EXPECT_EQ(state.report, books.snapshot.report(q1));
}

// The January voucher debits 2611 with 50 kr inside the first quarter's days. Were it counted
// there, box 10 would show 150 instead of 200 and the settlement would clear 50 kr too little.
TEST(VatReturnTest, AnotherPeriodsSettlementIsIgnored)
{
    Books books;
    books.book("2025-11-10", {{2611, Money{-5000}}, {1930, Money{5000}}});
    // The fourth quarter is settled in January, within the first quarter's days.
    books.settle(q4, "2026-01-20");
    books.book("2026-02-10", {{2611, Money{-20000}}, {1930, Money{20000}}});

    EXPECT_EQ(books.snapshot.report(q1).boxes().at(VatBox::outputVat25), 200);
    EXPECT_EQ(books.snapshot.settlementLines(q1),
              (Lines{{2611, Money{20000}}, {2650, Money{-20000}}}));
    EXPECT_EQ(books.snapshot.settledAmount(q1), 0);
    EXPECT_EQ(books.snapshot.settledAmount(q4), 50);
    EXPECT_EQ(books.snapshot.settlementLines(q4), Lines{});
    EXPECT_FALSE(books.snapshot.state(q1).hasSettlement);
}

TEST(VatReturnTest, SettledAmount)
{
    struct Case
    {
        // The first is öre as booked on 2650, where a credit is negative; the second is whole
        // kronor with the sign turned, positive when VAT is to be paid.
        std::int64_t onTaxAccount, expected;
    };

    // Öre are cut toward zero in both directions: 350,99 kr to get back counts as −350, not −351.
    for (const Case& c :
         {Case{-150000, 1500}, Case{-150099, 1500}, Case{35000, -350}, Case{35099, -350}}) {
        SCOPED_TRACE(c.onTaxAccount);
        Books books;
        const Uuid voucher = books.book(
            "2026-03-31", {{2611, Money{-c.onTaxAccount}}, {2650, Money{c.onTaxAccount}}});
        books.snapshot.settlements.push_back(VatSettlement{voucher, q1.start, q1.end});
        EXPECT_EQ(books.snapshot.settledAmount(q1), c.expected);
    }
    EXPECT_EQ(Books{}.snapshot.settledAmount(q1), 0);
}

TEST(VatReturnTest, NothingWithoutBalances)
{
    Books books;
    books.book("2026-02-10", {{2611, Money{-10000}}, {1930, Money{10000}}});
    books.book("2026-02-11", {{2611, Money{10000}}, {1930, Money{-10000}}});
    EXPECT_EQ(books.snapshot.settlementLines(q1), Lines{});
    EXPECT_FALSE(books.snapshot.state(q1).needsSettlement);
}

// The codes of the starter list plus one that books a base on a VAT account, which the report
// counts in box 05 while the settlement clears it: the one way the boxes and accounts disagree.
Books withBaseOnVatAccount()
{
    // The altered copy keeps only its base side, so 2618 feeds box 05 and never box 49. Whatever
    // is booked there is cleared by the settlement without being part of the amount to pay, and so
    // lands on 3740.
    Books books;
    VatCode odd = VatCatalog::starter()[0];
    odd.id = "ODD";
    odd.baseAccount = 2618;
    odd.outputVatAccount.reset();
    odd.outputVatBox.reset();
    books.snapshot.codes.push_back(odd);
    return books;
}

// The limit is one krona for each declared box, at least one krona in all, and the difference must
// stay below it. With 300 öre on 2618 the three boxes allow less than 300, so the settlement is
// refused. The two amounts of 99 öre declare no box, and their 198 exceed the single krona. The
// difference has the sign the 3740 line would have had.
TEST(VatReturnTest, UnexplainedDifferenceBeyondTheTolerance)
{
    struct Case
    {
        std::string label;
        std::vector<std::pair<std::int64_t, std::int64_t>> lines;
        std::optional<std::int64_t> difference;
    };

    const Case cases[] = {
        // Boxes 05, 10 and 49 declared: up to 2,99 kr may go to 3740.
        {"below three boxes", {{2611, -10000}, {2618, -299}}, std::nullopt},
        {"at three boxes", {{2611, -10000}, {2618, -300}}, -300},
        // Nothing declared still allows one krona.
        {"no box, under a krona", {{2611, -99}}, std::nullopt},
        {"no box, two near-kronor", {{2611, -99}, {2621, -99}}, -198},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Books books = withBaseOnVatAccount();
        for (const auto& [account, ore] : c.lines)
            books.book("2026-02-10", {{account, Money{ore}}, {1930, Money{-ore}}});
        if (c.difference) {
            const VatError expected(VatError::UnexplainedDifference{Money{*c.difference}});
            EXPECT_THAT([&] { (void)books.snapshot.settlementLines(q1); },
                        ThrowsCase<VatError>(expected.errorCase()));
            // state() does not pass the error on. The period still counts as needing settlement,
            // with the reason beside it, so it is not mistaken for a finished one.
            const auto state = books.snapshot.state(q1);
            EXPECT_TRUE(state.needsSettlement);
            EXPECT_EQ(state.settlementProblem, expected.message());
        } else {
            EXPECT_NO_THROW(books.snapshot.settlementLines(q1));
            EXPECT_EQ(books.snapshot.state(q1).settlementProblem, std::nullopt);
        }
    }
}

// 2649 is booked before 2619, yet the error names 2619: unmapped accounts are listed in number
// order and the first one is reported. The report itself can still be computed, so only
// settlementProblem is set and problem stays empty.
TEST(VatReturnTest, UnmappedVatAccountStopsTheSettlementButShowsTheReport)
{
    Books books = quarterWithVat();
    books.book("2026-03-01", {{2649, Money{-500}}, {2619, Money{-500}}, {1930, Money{1000}}});
    EXPECT_THAT([&] { (void)books.snapshot.settlementLines(q1); },
                ThrowsCase<VatError>(VatError::UnmappedAccount{2619}));

    const auto state = books.snapshot.state(q1);
    ASSERT_TRUE(state.report);
    EXPECT_EQ(state.report->unmappedVatAccounts, (std::vector<std::int64_t>{2619, 2649}));
    EXPECT_EQ(state.problem, std::nullopt);
    // The period is not "nothing to settle": it needs the user, and says why.
    EXPECT_TRUE(state.needsSettlement);
    EXPECT_EQ(state.settlementProblem,
              "Konto 2619 har momsbelopp men ingår inte i någon momskod. Koppla kontot till en "
              "ruta under Momskoder "
              "eller boka om beloppet.");
}

TEST(VatReturnTest, Messages)
{
    const std::pair<VatErrorCase, std::string> cases[] = {
        {VatError::UnexplainedDifference{Money{300}},
         "Momskontona och momsrapporten skiljer sig med 3,00 kr, mer än öresavrundning. "
         "Kontrollera konteringarna på "
         "momskontona innan avräkningen."},
        {VatError::UnexplainedDifference{Money{-123456}},
         "Momskontona och momsrapporten skiljer sig med \u22121\u00A0234,56 kr, mer än "
         "öresavrundning. Kontrollera "
         "konteringarna på momskontona innan avräkningen."},
        {VatError::NothingToSettle{}, "Det finns inget att avräkna för perioden."},
        {VatError::NotVatRegistered{}, "Företaget är inte momsregistrerat."},
        {VatError::MissingOrganizationNumber{},
         "Ange person- eller organisationsnummer under Inställningar → Företag."},
    };
    for (const auto& [errorCase, message] : cases)
        EXPECT_EQ(VatError(errorCase).message(), message);
    EXPECT_EQ(VatError(VatError::NothingToSettle{}), VatError(VatError::NothingToSettle{}));
    EXPECT_FALSE(VatError(VatError::UnmappedAccount{2619})
                 == VatError(VatError::UnmappedAccount{2618}));
}

VatReturn declared(DayInterval period, std::map<std::int64_t, std::int64_t> boxes)
{
    // Boxes are keyed by their number and hold whole kronor. The id is random, so two returns with
    // the same figures are not equal; compare against the stored object instead.
    return VatReturn{
        Uuid::random(), period.start, period.end, std::move(boxes), utc("2026-04-20 09:30:00")};
}

TEST(VatReturnTest, ChangesSinceFiled)
{
    Books books = quarterWithVat();
    EXPECT_EQ(books.snapshot.changesSinceFiled(q1), std::vector<VatBox>{});

    // Declared 10 = 2500, 48 = 1000, 49 = 1500 and a zero box 05; now 10 = 2600 and 49 = 1600.
    books.snapshot.returns.push_back(declared(q1, {{5, 0}, {10, 2500}, {48, 1000}, {49, 1500}}));
    EXPECT_EQ(books.snapshot.changesSinceFiled(q1), std::vector<VatBox>{});
    books.book("2026-03-20", {{2611, Money{-10000}}, {1930, Money{10000}}});
    EXPECT_EQ(books.snapshot.changesSinceFiled(q1),
              (std::vector<VatBox>{VatBox::outputVat25, VatBox::vatToPay}));

    const auto state = books.snapshot.state(q1);
    ASSERT_TRUE(state.filed);
    EXPECT_EQ(state.filed->declaredBoxes.at(10), 2500);
    EXPECT_EQ(state.changedBoxes, (std::vector<VatBox>{VatBox::outputVat25, VatBox::vatToPay}));

    // Marking it declared again stores the current amounts; the first match in the list counts.
    books.snapshot.returns.insert(books.snapshot.returns.begin(),
                                  declared(q1, {{10, 2600}, {48, 1000}, {49, 1600}}));
    EXPECT_EQ(books.snapshot.filedReturn(q1), books.snapshot.returns.front());
    EXPECT_EQ(books.snapshot.changesSinceFiled(q1), std::vector<VatBox>{});
    EXPECT_EQ(books.snapshot.filedReturn(q4), std::nullopt);
}

// The added code sends 2611 to box 30 while the starter code it was copied from sends it to box
// 10, and an account may feed only one box. The filed return is still handed out, but its changes
// stay empty although its box 10 differs from the books, because there is no report to compare
// with.
TEST(VatReturnTest, InvalidCodesBecomeTheProblem)
{
    Books books = quarterWithVat();
    VatCode conflicting = VatCatalog::starter()[0];
    conflicting.id = "X";
    conflicting.outputVatBox = VatBox::reverseChargeVat25;
    books.snapshot.codes.push_back(conflicting);
    const auto filed = declared(q1, {{10, 1}});
    books.snapshot.returns.push_back(filed);

    EXPECT_THROW(books.snapshot.report(q1), VatMappingError);
    EXPECT_THROW(books.snapshot.settlementLines(q1), VatMappingError);
    EXPECT_THROW(books.snapshot.changesSinceFiled(q1), VatMappingError);
    const auto state = books.snapshot.state(q1);
    EXPECT_EQ(state,
              (VatPeriodState{std::nullopt,
                              "Konto 2611 är kopplat till flera rutor (10, 30) i momskoderna.",
                              false,
                              false,
                              filed,
                              {},
                              std::nullopt}));

    // With no declaration the list of changes does not even look at the codes.
    books.snapshot.returns.clear();
    EXPECT_EQ(books.snapshot.changesSinceFiled(q1), std::vector<VatBox>{});
}

// Each amount fits by itself, and so does its negation; it is adding the second to the first on
// 2611 that overflows. The sum is refused with an error rather than wrapped around.
TEST(VatReturnTest, SumsBeyondTheAmountRangeBecomeTheProblem)
{
    Books books;
    const auto huge = Money{std::numeric_limits<std::int64_t>::max()};
    books.book("2026-02-10", {{2611, -huge}, {1930, huge}});
    books.book("2026-02-11", {{2611, -huge}, {1930, huge}});
    EXPECT_THROW(books.snapshot.report(q1), ArithmeticError);

    // The state of a period never throws: the screen lists every period of the year.
    const auto state = books.snapshot.state(q1);
    EXPECT_EQ(state.report, std::nullopt);
    EXPECT_EQ(state.problem, "Beloppet är för stort.");
    EXPECT_FALSE(state.needsSettlement);
}

TEST(VatReturnTest, CodedForms)
{
    const VatReturn filed = declared(q1, {{5, 10000}, {10, 2500}, {49, -350}});
    const Json json = toJson(filed);
    // JSON object keys are strings, so box numbers are written as text and must parse back to
    // integers. That is why the key "fem" below fails to decode.
    EXPECT_EQ(json.at("declaredBoxes"), Json::parse(R"({"5":10000,"10":2500,"49":-350})"));
    EXPECT_EQ(json.at("start"), "2026-01-01");
    EXPECT_EQ(json.at("declaredAt"), "2026-04-20 09:30:00.000");
    EXPECT_EQ(fromJson<VatReturn>(json), filed);

    Json wrongKey = json;
    wrongKey["declaredBoxes"] = Json::parse(R"({"fem":1})");
    EXPECT_THROW(fromJson<VatReturn>(wrongKey), DecodingError);
    Json missing = json;
    missing.erase("declaredAt");
    EXPECT_THROW(fromJson<VatReturn>(missing), DecodingError);

    const VatSettlement settlement{Uuid::random(), q1.start, q1.end};
    EXPECT_EQ(fromJson<VatSettlement>(toJson(settlement)), settlement);
    EXPECT_EQ(settlement.interval(), q1);
    EXPECT_EQ(filed.interval(), q1);
    // Hashes a copy, so the result has to depend on the contents and not on which object holds
    // them.
    EXPECT_EQ(std::hash<VatReturn>{}(filed), std::hash<VatReturn>{}(VatReturn(filed)));
}

} // namespace
} // namespace varnolt

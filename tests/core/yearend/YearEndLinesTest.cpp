/*
 * Checks the lines that bring unpaid customer invoices, unpaid supplier bills and asset
 * depreciation into the books at a fiscal year's end, and the stored form of the year-end accrual
 * record. Small builders make invoices, payments, bills and assets, the tests pass them to the
 * YearEnd functions, and the returned lines are compared in order with amounts worked out by hand.
 * Amounts are in öre, debit positive and credit negative, so a complete set of lines adds up to
 * zero. The receivable cases share one cut-off date, and what was issued, paid or credited after
 * it must not affect the result.
 */
#include "core/yearend/YearEndLines.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/foundation/Coding.h"
#include "core/invoicing/InvoiceFixtures.h"
#include "support/TestSupport.h"

namespace varnolt {

namespace YearEnd {

// Readable failures: the lines as (account, amount, note).
void PrintTo(const Line& line, std::ostream* os)
{
    *os << "(" << line.account << ", " << line.amount.decimalString() << ", " << line.note << ")";
}

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to stay in the
// namespace of the type it prints. The asset id comes first because the test compares lines by
// asset as well as by account and amount.
void PrintTo(const DepreciationLine& line, std::ostream* os)
{
    *os << "(" << line.assetId.text() << ", " << line.account << ", " << line.amount.decimalString()
        << ", " << line.note << ")";
}

} // namespace YearEnd

namespace {

using testing::creditNoteDetail;
using testing::day;
using testing::invoiceDetail;
using testing::invoiceLine;
using testing::starterCodes;
using testing::utc;
using Booked = std::unordered_map<Uuid, std::map<std::int64_t, Money>>;
using Line = YearEnd::Line;

// The cut-off for the receivable tests. The day itself belongs to the year: an invoice issued or a
// payment made on 2025-12-31 counts, one dated 2026-01-01 does not.
const Day yearEnd = day("2025-12-31");

// Builds an invoice whose issue date decides which side of the cut-off it falls on. The due date
// plays no part in the expected lines: an invoice issued on 2025-12-31 falls due on 2026-01-30 and
// is still a receivable at the year's end.
InvoiceDetail issuedOn(const char* issueDate,
                       std::vector<InvoiceLine> lines,
                       std::int64_t number,
                       InvoiceStatus status = InvoiceStatus::issued)
{
    // The lines are moved from, so they must not be read after this call.
    InvoiceDetail detail = invoiceDetail(std::move(lines), status, number);
    detail.invoice.issueDate = day(issueDate);
    detail.invoice.deliveryDate = day(issueDate);
    detail.invoice.dueDate = day(issueDate).addingDays(30);
    return detail;
}

// Ties a payment to its invoice through the invoice id, which is how it reaches the right family.
// A negative amount stands for a refund.
InvoicePayment paid(const InvoiceDetail& detail, const char* date, std::int64_t ore)
{
    return InvoicePayment{Uuid::random(), detail.invoice.id, day(date), Money{ore}, Uuid::random()};
}

// Sums the signed amounts across all accounts. Zero means that debits and credits balance, which a
// voucher needs; a rounding error of one öre in a split would show here.
Money total(const std::vector<Line>& lines)
{
    Money sum = Money::zero;
    for (const Line& line : lines)
        sum += line.amount;
    return sum;
}

// Empty input has to give an empty list, not lines of zero, for all three kinds.
TEST(YearEndLinesTest, NothingGivesNoLines)
{
    EXPECT_TRUE(YearEnd::receivableLines({}, starterCodes(), {}, {}, yearEnd).empty());
    EXPECT_TRUE(YearEnd::payableLines({}).empty());
    EXPECT_TRUE(YearEnd::depreciationLines({}, FiscalYear::calendarYear(2025)).empty());
}

// Seven invoice families of one year, checked by hand. The buyer is "Kund AB" throughout.
TEST(YearEndLinesTest, ReceivablesOfOpenInvoiceFamilies)
{
    // 1: 1 000 kr + 250 kr VAT, issued on the year's last day, unpaid.
    const InvoiceDetail unpaid = issuedOn("2025-12-31", {invoiceLine("MP1", 1000, 100'000)}, 1);
    // 2: 100 kr at 25 % and 60 kr without VAT (185 kr), 100 kr paid in June, whose voucher
    // booked 3001 −54,06 kr, 2611 −13,51 kr and 3004 −32,43 kr; what is left of each is credited.
    const InvoiceDetail partlyPaid = issuedOn(
        "2025-05-02", {invoiceLine("MP1", 1000, 10'000), invoiceLine("MF", 1000, 6'000)}, 2);
    // 3: 1 250 kr with 333,33 kr paid, whose voucher booked 3001 −266,66 kr and 2611 −66,67 kr:
    // exactly the rest is credited.
    const InvoiceDetail bookedPart = issuedOn("2025-09-01", {invoiceLine("MP1", 1000, 100'000)}, 3);
    // 4 and 5: fully credited.
    const InvoiceDetail credited = issuedOn("2025-10-01", {invoiceLine("MP1", 2000, 20'000)}, 4);
    InvoiceDetail creditNote =
        creditNoteDetail(credited, {invoiceLine("MP1", -2000, 20'000)}, InvoiceStatus::issued, 5);
    // Credited within the year, so 500 kr of invoice and 500 kr of credit cancel out and the
    // family gives no line.
    creditNote.invoice.issueDate = day("2025-10-15");
    // 6: paid the day after the year's end, so unpaid at it: 120 kr at 12 % (134,40 kr).
    const InvoiceDetail paidLater = issuedOn("2025-11-20", {invoiceLine("MP2", 1000, 12'000)}, 6);
    // 7 and 8: credited only after the year's end, so wholly open at it: 50 kr at 6 %.
    const InvoiceDetail creditedLater =
        issuedOn("2025-12-01", {invoiceLine("MP3", 1000, 5'000)}, 7);
    InvoiceDetail laterCreditNote = creditNoteDetail(
        creditedLater, {invoiceLine("MP3", -1000, 5'000)}, InvoiceStatus::issued, 8);
    laterCreditNote.invoice.issueDate = day("2026-01-05");
    // Not yet counted at all: a draft and an invoice of the next year.
    const InvoiceDetail draft =
        issuedOn("2025-12-01", {invoiceLine("MP1", 1000, 70'000)}, 0, InvoiceStatus::draft);
    const InvoiceDetail nextYear = issuedOn("2026-01-01", {invoiceLine("MP1", 1000, 90'000)}, 9);

    // The credit note of invoice 4 stands before its invoice on purpose: pairing the two must not
    // depend on the order of the input.
    const std::vector<InvoiceDetail> details{draft,
                                             unpaid,
                                             partlyPaid,
                                             bookedPart,
                                             creditNote,
                                             credited,
                                             paidLater,
                                             creditedLater,
                                             laterCreditNote,
                                             nextYear};
    // The dates sit on both sides of the cut-off. The payment on 2025-12-31 reduces invoice 3 to 1
    // 250 − 333,33 = 916,67 kr, while the one on 2026-01-01 leaves invoice 6 open with its full
    // 134,40 kr.
    const std::vector<InvoicePayment> payments{
        paid(partlyPaid, "2025-06-10", 10'000),
        paid(bookedPart, "2025-12-31", 33'333),
        paid(paidLater, "2026-01-01", 13'440),
        paid(nextYear, "2026-01-10", 112'500),
    };
    // What the payments' vouchers have already credited, per invoice and account. For invoice 2
    // the parts 54,06 + 13,51 + 32,43 make up the 100 kr paid. Passing the booked parts in lets
    // the rest be found by subtraction instead of by a second rounded split.
    const Booked booked{
        {partlyPaid.id(), {{3001, Money{-5'406}}, {2611, Money{-1'351}}, {3004, Money{-3'243}}}},
        {bookedPart.id(), {{3001, Money{-26'666}}, {2611, Money{-6'667}}}}};

    const auto lines = YearEnd::receivableLines(details, starterCodes(), payments, booked, yearEnd);
    // Each family gives its open amount on 1510 first, then the credits that make it up. For
    // invoice 2 these are 10 000 − 5 406 = 4 594 on 3001, 2 500 − 1 351 = 1 149 on 2611 and 6 000
    // − 3 243 = 2 757 on 3004, together the 8 500 still open. Payment and year-end credits thus
    // add up to the invoice to the öre.
    const std::vector<Line> expected{
        {1510, Money{125'000}, "Faktura 1 Kund AB"},
        {3001, Money{-100'000}, "Faktura 1 Kund AB"},
        {2611, Money{-25'000}, "Faktura 1 Kund AB"},
        {1510, Money{8'500}, "Faktura 2 Kund AB"},
        {3001, Money{-4'594}, "Faktura 2 Kund AB"},
        {2611, Money{-1'149}, "Faktura 2 Kund AB"},
        {3004, Money{-2'757}, "Faktura 2 Kund AB"},
        {1510, Money{91'667}, "Faktura 3 Kund AB"},
        {3001, Money{-73'334}, "Faktura 3 Kund AB"},
        {2611, Money{-18'333}, "Faktura 3 Kund AB"},
        {1510, Money{13'440}, "Faktura 6 Kund AB"},
        {3002, Money{-12'000}, "Faktura 6 Kund AB"},
        {2621, Money{-1'440}, "Faktura 6 Kund AB"},
        {1510, Money{5'300}, "Faktura 7 Kund AB"},
        {3003, Money{-5'000}, "Faktura 7 Kund AB"},
        {2631, Money{-300}, "Faktura 7 Kund AB"},
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(total(lines), Money::zero);
}

// The note must carry the buyer's name as it stands, with its non-ASCII letters and ampersand, and
// the invoice's number even when a credit note causes the balance.
TEST(YearEndLinesTest, ReceivablesNoteTheBuyerAndSkipCreditNotesWithOpenAmounts)
{
    InvoiceDetail invoice = issuedOn("2025-03-01", {invoiceLine("MF", 1000, 40'000)}, 41);
    invoice.invoice.buyer.name = "Åkeri & Söner HB";
    // A credit note larger than its invoice leaves the family owing the customer 100 kr; the
    // family gives its lines once, under the invoice.
    InvoiceDetail creditNote =
        creditNoteDetail(invoice, {invoiceLine("MF", -1000, 50'000)}, InvoiceStatus::issued, 42);
    creditNote.invoice.buyer.name = "Åkeri & Söner HB";
    creditNote.invoice.issueDate = day("2025-04-01");

    // The credit note comes first here too, yet the lines name invoice 41, not 42.
    const auto lines =
        YearEnd::receivableLines({creditNote, invoice}, starterCodes(), {}, {}, yearEnd);
    // 400 − 500 kr leaves −100 kr, so both signs turn round: 1510 is credited and the sales
    // account 3004 debited. The code "MF" carries no VAT, hence no third line.
    const std::vector<Line> expected{
        {1510, Money{-10'000}, "Faktura 41 Åkeri & Söner HB"},
        {3004, Money{10'000}, "Faktura 41 Åkeri & Söner HB"},
    };
    EXPECT_EQ(lines, expected);
}

// Covers a balance of exactly zero and a negative one caused by payments instead of a credit note.
TEST(YearEndLinesTest, ReceivablesOfAPaidFamilyOrOneWithARefund)
{
    // 800 kr plus 25 % VAT makes 1 000 kr, which is what the 600 and 400 kr below settle.
    const InvoiceDetail invoice = issuedOn("2025-03-01", {invoiceLine("MP1", 1000, 80'000)}, 1);
    // Paid in full in two payments, one on the year's last day.
    EXPECT_TRUE(YearEnd::receivableLines(
                    {invoice},
                    starterCodes(),
                    {paid(invoice, "2025-04-01", 60'000), paid(invoice, "2025-12-31", 40'000)},
                    {},
                    yearEnd)
                    .empty());
    // Overpaid by 100 kr, then refunded after the year's end: the refund does not count yet.
    const auto lines = YearEnd::receivableLines(
        {invoice},
        starterCodes(),
        {paid(invoice, "2025-04-01", 110'000), paid(invoice, "2026-01-02", -10'000)},
        {},
        yearEnd);
    // Stops the test on an empty list, since front() on an empty vector is undefined behaviour.
    ASSERT_FALSE(lines.empty());
    // 1 000 − 1 100 = −100 kr at the cut-off. The split over the sales and VAT accounts is left
    // open here; only the receivable and the balance are fixed.
    EXPECT_EQ(lines.front(), (Line{1510, Money{-10'000}, "Faktura 1 Kund AB"}));
    EXPECT_EQ(total(lines), Money::zero);
}

// A purchase template with cost and VAT on the debit side and the total credited to 1930. The rate
// is in hundredths of a percent, so 2500 means 25 %.
BookingTemplate purchaseTemplate(std::int64_t rate, std::int64_t costAccount)
{
    using Side = TemplateLine::Side;
    using Part = TemplateLine::Part;
    BookingTemplate t;
    t.id = Uuid::random();
    t.name = "Inköp";
    t.vatRate = VatRate{rate};
    t.lines = {
        TemplateLine{costAccount, Side::debit, Part::amountExcludingVat, false},
        TemplateLine{2640, Side::debit, Part::vatIncluded, false},
        TemplateLine{1930, Side::credit, Part::amount, true},
    };
    return t;
}

// An unpaid bill for the given total including VAT. An empty number is allowed and leaves the word
// "faktura" and the number out of the note.
SupplierBill bill(const char* supplier, const char* number, std::int64_t ore)
{
    return SupplierBill{Uuid::random(),
                        supplier,
                        number,
                        day("2025-12-10"),
                        day("2026-01-09"),
                        Money{ore},
                        "5050-1055",
                        "",
                        std::nullopt,
                        std::nullopt,
                        utc("2025-12-11 09:00:00")};
}

// Each bill is split by its own template, but the credit the template puts on 1930 must land on
// 2440 instead, because the money has not left the bank yet.
TEST(YearEndLinesTest, PayablesThroughTheirTemplatesFrom2440)
{
    const std::vector<YearEnd::PayableBill> bills{
        {bill("Elbolaget AB", "4711", 100'000), purchaseTemplate(2500, 5020)},
        // At rate 0 the VAT line is zero and left out.
        {bill("Försäkringsbolaget", "", 345'600), purchaseTemplate(0, 6310)},
        // 12 %: 99,99 kr holds 10,71 kr VAT (10,713… rounded).
        {bill("Hotell Norr", "A-9", 9'999), purchaseTemplate(1200, 5800)},
    };
    // The cost is the total less the rounded VAT, so no öre is lost: 9 999 − 1 071 = 8 928 for the
    // hotel, and 1 000 − 200 = 800 kr for the 25 % bill.
    const std::vector<Line> expected{
        {5020, Money{80'000}, "Elbolaget AB faktura 4711"},
        {2640, Money{20'000}, "Elbolaget AB faktura 4711"},
        {2440, Money{-100'000}, "Elbolaget AB faktura 4711"},
        {6310, Money{345'600}, "Försäkringsbolaget"},
        {2440, Money{-345'600}, "Försäkringsbolaget"},
        {5800, Money{8'928}, "Hotell Norr faktura A-9"},
        {2640, Money{1'071}, "Hotell Norr faktura A-9"},
        {2440, Money{-9'999}, "Hotell Norr faktura A-9"},
    };
    const auto lines = YearEnd::payableLines(bills);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(total(lines), Money::zero);
}

// Builds an asset bought on 2024-04-01 together with the depreciation already recorded for it.
FixedAssetStatus assetStatus(const char* name,
                             std::int64_t account,
                             std::int64_t costOre,
                             std::int64_t years,
                             std::vector<AssetDepreciation> depreciations = {})
{
    FixedAsset asset{
        Uuid::random(), name, account, day("2024-04-01"), Money{costOre}, years, std::nullopt, ""};
    // The asset's id is random and made here, so callers cannot know it in advance; they leave it
    // blank in their entries and it is filled in before the two are joined.
    for (auto& d : depreciations)
        d.assetId = asset.id;
    return FixedAssetStatus{asset, std::move(depreciations)};
}

// An asset gives a pair of lines when it was bought by the year's end, has value left and has no
// entry for the year yet. The amount is the cost divided by the years, rounded to whole kronor and
// capped at what remains.
TEST(YearEndLinesTest, DepreciationOfEveryAssetNotYetDepreciated)
{
    const FiscalYear y2024 = FiscalYear::calendarYear(2024);
    const FiscalYear y2025 = FiscalYear::calendarYear(2025);
    // Entries refer to a fiscal year by its id, so they must be made from the same year object
    // that is later passed to depreciationLines.
    const auto booked = [](const FiscalYear& year, std::int64_t ore) {
        return AssetDepreciation{Uuid{}, year.id, Money{ore}, Uuid::random()};
    };
    const std::vector<FixedAssetStatus> assets{
        // 50 000 kr over 5 years, 2024 booked.
        assetStatus("Maskin", 1220, 5'000'000, 5, {booked(y2024, 1'000'000)}),
        // Already depreciated this year, with 4 000 kr still to write off later.
        assetStatus(
            "Skrivare", 1220, 1'200'000, 3, {booked(y2024, 400'000), booked(y2025, 400'000)}),
        // 9 000 kr over 3 years, on a 1210-1219 account.
        assetStatus("Verktyg", 1215, 900'000, 3),
        // 15 001 kr a year (15 000,75 kr rounded); only the last 15 000,50 kr are left.
        assetStatus("Bil", 1240, 3'000'150, 2, {booked(y2024, 1'500'100)}),
        // Nothing left.
        assetStatus("Dator", 1250, 2'000'000, 1, {booked(y2024, 2'000'000)}),
        // Bought after the year.
        FixedAssetStatus{FixedAsset{Uuid::random(),
                                    "Ny",
                                    1220,
                                    day("2026-02-01"),
                                    Money{1'000'000},
                                    5,
                                    std::nullopt,
                                    ""},
                         {}},
    };
    const auto lines = YearEnd::depreciationLines(assets, y2025);
    // The cost account is 7831 for the asset on 1215 and 7832 for those on 1220 and 1240. The
    // credit goes to the account ending in 9 within the asset's own group of ten, as 1215 to 1219.
    // For "Bil" the yearly 1 500 100 öre exceeds the 3 000 150 − 1 500 100 = 1 500 050 left, so
    // the remainder is used.
    const std::vector<YearEnd::DepreciationLine> expected{
        {assets[0].id(), 7832, Money{1'000'000}, "Maskin"},
        {assets[0].id(), 1229, Money{-1'000'000}, "Maskin"},
        {assets[2].id(), 7831, Money{300'000}, "Verktyg"},
        {assets[2].id(), 1219, Money{-300'000}, "Verktyg"},
        {assets[3].id(), 7832, Money{1'500'050}, "Bil"},
        {assets[3].id(), 1249, Money{-1'500'050}, "Bil"},
    };
    EXPECT_EQ(lines, expected);

    // Once the year is recorded the asset gives nothing more for it.
    FixedAssetStatus maskin = assets[0];
    // Records the amount proposed above, which leaves 50 000 − 20 000 = 30 000 kr. The following
    // year must therefore still give its debit and credit.
    maskin.depreciations.push_back(
        AssetDepreciation{maskin.id(), y2025.id, Money{1'000'000}, Uuid::random()});
    EXPECT_TRUE(YearEnd::depreciationLines({maskin}, y2025).empty());
    EXPECT_EQ(YearEnd::depreciationLines({maskin}, FiscalYear::calendarYear(2026)).size(), 2u);
}

// The stored texts are a data format, so changing one would make saved records unreadable. The
// titles are for display and can differ from them freely.
TEST(YearEndLinesTest, AccrualKindsByTheirExactTexts)
{
    using Kind = YearEndAccrual::Kind;
    // Compares count and order as well, so a new kind has to be added here too.
    EXPECT_EQ(allCases<Kind>(), (std::array{Kind::receivables, Kind::payables, Kind::result}));

    const struct
    {
        Kind kind;
        const char* text;
        const char* title;
    } cases[] = {
        {Kind::receivables, "receivables", "Obetalda kundfakturor vid årets slut"},
        {Kind::payables, "payables", "Obetalda leverantörsfakturor vid årets slut"},
        {Kind::result, "result", "Årets resultat"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(toStoredText(c.kind), c.text);
        EXPECT_EQ(fromStoredText<Kind>(c.text), c.kind);
        EXPECT_EQ(title(c.kind), c.title);
    }
    // Matching is exact: other casing, a trailing space or a longer word gives nullopt instead of
    // a near match.
    for (const char* text : {"Receivables", "PAYABLES", "result ", "", "resultat"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fromStoredText<Kind>(text), std::nullopt);
    }
}

// The link to the reversal voucher is optional: it is left out of the JSON when unset, and a
// missing key and an explicit null both read back as unset.
TEST(YearEndLinesTest, AccrualCodedForm)
{
    YearEndAccrual accrual{
        Uuid::random(), Uuid::random(), YearEndAccrual::Kind::payables, std::nullopt};
    Json json = toJson(accrual);
    EXPECT_EQ(json,
              (Json{{"voucherId", accrual.voucherId.text()},
                    {"fiscalYearId", accrual.fiscalYearId.text()},
                    {"kind", "payables"}}));
    EXPECT_EQ(fromJson<YearEndAccrual>(json), accrual);
    json["reversalVoucherId"] = nullptr;
    EXPECT_EQ(fromJson<YearEndAccrual>(json), accrual);

    accrual.reversalVoucherId = Uuid::random();
    json = toJson(accrual);
    EXPECT_EQ(json["reversalVoucherId"], accrual.reversalVoucherId->text());
    EXPECT_EQ(fromJson<YearEndAccrual>(json), accrual);

    // An unknown kind must fail with a message that names value and key, not fall back to some
    // default kind.
    Json unknown = json;
    unknown["kind"] = "Result";
    EXPECT_THAT([&] { (void)fromJson<YearEndAccrual>(unknown); },
                testing::ThrowsMessage<DecodingError>("Unknown value \"Result\" for \"kind\""));
    // These three keys are required. Each round removes one from a fresh copy, so the error can
    // only concern that key.
    for (const char* key : {"voucherId", "fiscalYearId", "kind"}) {
        SCOPED_TRACE(key);
        Json missing = json;
        missing.erase(key);
        EXPECT_THAT(
            [&] { (void)fromJson<YearEndAccrual>(missing); },
            testing::ThrowsMessage<DecodingError>("Missing key \"" + std::string(key) + "\""));
    }

    // Equal records must hash alike. Changing the reversal link or the kind alone is enough to
    // make them unequal.
    YearEndAccrual other = accrual;
    EXPECT_EQ(std::hash<YearEndAccrual>{}(other), std::hash<YearEndAccrual>{}(accrual));
    other.reversalVoucherId.reset();
    EXPECT_NE(other, accrual);
    other = accrual;
    other.kind = YearEndAccrual::Kind::result;
    EXPECT_NE(other, accrual);
}

} // namespace
} // namespace varnolt

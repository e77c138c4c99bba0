/*
 * Checks the rules behind the year overview as plain functions, with records built in memory and
 * the current time passed in as an argument. Small builders fill a few fields of each record; a
 * test puts the records into the inputs, hands them to the to-do rules with a chosen instant, and
 * compares the title, tint and detail of the rows that come back. The to-do cases sit in pairs on
 * either side of a day limit, so moving a limit by one day breaks one of them. Axis labels, month
 * names, key figures and the subtitle are checked directly.
 */
#include "features/Overview/OverviewRules.h"

#include <gtest/gtest.h>

#include "core/foundation/SwedishFormat.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using Overview::Tint;

using testing::day;

// 12:00 Swedish time on a day.
Instant noon(const char* text)
{
    // In the inbox cases both ends are noons, so an age is an exact number of days and a single
    // minute is enough to fall below it.
    return day(text).date() + std::chrono::hours(12);
}

TEST(OverviewRulesTest, AxisKronor)
{
    // Thousands are grouped with a no-break space; an ordinary space in the expected text would
    // not match.
    const std::string nbsp = "\u00A0";

    const struct
    {
        // In kronor. The unit follows the value before rounding: 999.6 is below 1000 and stays in
        // kr though it rounds to 1 000, and 999999 stays in tkr as 1 000 rather than becoming 1
        // mn.
        double value;
        std::string text;
    } cases[] = {
        {0, "0 kr"},
        {999, "999 kr"},
        {999.6, "1" + nbsp + "000 kr"},
        {1000, "1 tkr"},
        {15000, "15 tkr"},
        {999999, "1" + nbsp + "000 tkr"},
        {1000000, "1 mn kr"},
        {1240000, "1,2 mn kr"},
        {2000000, "2 mn kr"},
        {-12000,
         "\u2212"
         "12 tkr"},
        // Ties go to the even neighbour.
        {2500, "2 tkr"},
        {3500, "4 tkr"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Overview::axisKronor(c.value), c.text);
    }
}

TEST(OverviewRulesTest, MonthNames)
{
    // Months count from 1 here, while the monthly chart's select counts from 0.
    EXPECT_EQ(Overview::monthName(3), "Mars");
    EXPECT_EQ(Overview::monthName(12), "December");
    EXPECT_FALSE(Overview::shortMonthName(1).empty());
}

// The base each to-do case adds to: an open calendar year 2025 and no VAT number, so no VAT row
// mixes with the rows under test.
Overview::ToDoInputs emptyInputs()
{
    Overview::ToDoInputs inputs;
    inputs.company.name = "Exempel AB";
    inputs.year =
        FiscalYear{Uuid::random(), day("2025-01-01"), day("2025-12-31"), FiscalYearStatus::open};
    return inputs;
}

// The import instant decides how long an inbox item has waited.
Attachment imported(Instant at)
{
    Attachment attachment;
    attachment.id = Uuid::random();
    attachment.importedAt = at;
    return attachment;
}

VoucherDetail voucher(const char* date, VoucherStatus status)
{
    VoucherDetail detail;
    detail.voucher.date = day(date);
    detail.voucher.status = status;
    return detail;
}

// A bill counts as paid once it names a paying voucher; the random id here belongs to no voucher
// in the inputs.
SupplierBill bill(const char* due, std::int64_t kronor, bool paid = false)
{
    SupplierBill result;
    result.id = Uuid::random();
    result.dueDate = day(due);
    result.amount = Money::kronor(kronor);
    if (paid)
        result.paidVoucherId = Uuid::random();
    return result;
}

// What is left to pay is total minus paid, and paid may exceed total to make an over-payment.
InvoiceSummary invoice(const char* due, std::int64_t total, std::int64_t paid)
{
    InvoiceSummary summary;
    summary.detail.invoice.id = Uuid::random();
    summary.detail.invoice.number = 1;
    summary.detail.invoice.status = InvoiceStatus::issued;
    summary.detail.invoice.issueDate = day("2025-01-01");
    summary.detail.invoice.dueDate = day(due);
    summary.balance.total = Money::kronor(total);
    summary.balance.paid = Money::kronor(paid);
    return summary;
}

// Today is 2025-03-15 in every case.
TEST(OverviewRulesTest, ToDoRowsAtTheirDayBoundaries)
{
    // 2025-02-13 is 30 days back and still blue; 2025-02-12 is 31 days back and orange.
    const Instant now = noon("2025-03-15");
    using Setup = std::function<void(Overview::ToDoInputs&)>;

    const struct
    {
        const char* name;
        Setup setup;
        std::vector<std::pair<std::string, Tint>> rows;
        // Compared with the last row's detail, and only where the case gives a text.
        const char* detail;
    } cases[] = {
        {"nothing to do", [](auto&) {}, {}, ""},
        {"inbox 30 whole days",
         [](auto& in) { in.inbox = {imported(noon("2025-02-13"))}; },
         {{"1 underlag att bokföra", Tint::blue}},
         "Bokför dem medan du minns vad de gällde"},
        {"inbox 31 whole days",
         [](auto& in) {
             // The older item comes second, so the tint and the 31 days must come from the oldest
             // one, not the first.
             in.inbox = {imported(noon("2025-03-10")), imported(noon("2025-02-12"))};
         },
         {{"2 underlag att bokföra", Tint::orange}},
         "Det äldsta har väntat i 31 dagar"},
        {"inbox 31 days less a minute",
         [](auto& in) { in.inbox = {imported(noon("2025-02-12") + std::chrono::minutes(1))}; },
         {{"1 underlag att bokföra", Tint::blue}},
         "Bokför dem medan du minns vad de gällde"},
        {"draft 30 days back",
         [](auto& in) {
             // The posted voucher is far older than the limit but is no draft: it neither adds to
             // the count nor turns the row orange.
             in.vouchers = {voucher("2025-02-13", VoucherStatus::draft),
                            voucher("2024-01-01", VoucherStatus::posted)};
         },
         {{"1 utkast att bokföra", Tint::blue}},
         "Granska och bokför"},
        {"draft 31 days back",
         [](auto& in) { in.vouchers = {voucher("2025-02-12", VoucherStatus::draft)}; },
         {{"1 utkast att bokföra", Tint::orange}},
         "Det finns utkast äldre än 30 dagar"},
        {"one overdue invoice hides the receivables",
         [](auto& in) {
             // Due yesterday, against one due in April that would otherwise give a receivables row
             // of its own.
             in.invoices = {invoice("2025-03-14", 1000, 0), invoice("2025-04-30", 500, 0)};
         },
         {{"1 kundfaktura har passerat förfallodagen", Tint::red}},
         "Skicka en påminnelse"},
        {"two overdue invoices",
         [](auto& in) {
             in.invoices = {invoice("2025-03-01", 1000, 0), invoice("2025-03-14", 500, 0)};
         },
         {{"2 kundfakturor har passerat förfallodagen", Tint::red}},
         "Skicka en påminnelse"},
        {"receivables without over-payments",
         [](auto& in) {
             // 1000 − 400 leaves 600. The second invoice is over-paid by 200, which must not be
             // set off against the first: the row says 600, not 400.
             in.invoices = {invoice("2025-04-30", 1000, 400), invoice("2025-04-30", 100, 300)};
         },
         {{"Obetalda kundfakturor: " + Money::kronor(600).formatted(), Tint::blue}},
         "Väntar på betalning"},
        {"a bill due in 7 days",
         [](auto& in) {
             // The seventh day after today still counts as within the week. The other bill is past
             // due but paid, so the count stays 1.
             in.bills = {bill("2025-03-22", 200), bill("2025-02-01", 300, true)};
         },
         {{"1 leverantörsfaktura ska betalas inom en vecka", Tint::orange}},
         ""},
        {"a bill due in 8 days",
         [](auto& in) { in.bills = {bill("2025-03-23", 200)}; },
         {{"Leverantörsfakturor att betala: " + Money::kronor(200).formatted(), Tint::blue}},
         "Inga förfaller den närmaste veckan"},
        {"an overdue bill counts as due",
         [](auto& in) {
             in.bills = {bill("2025-02-01", 200), bill("2025-03-20", 50)};
         },
         {{"2 leverantörsfakturor ska betalas inom en vecka", Tint::orange}},
         ""},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto inputs = emptyInputs();
        c.setup(inputs);
        const auto items = Overview::toDo(inputs, now);
        // Stops the test on a mismatch, since the loop below indexes the expected rows by the
        // actual count.
        ASSERT_EQ(items.size(), c.rows.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].title, c.rows[i].first);
            EXPECT_EQ(items[i].tint, c.rows[i].second);
        }
        if (!items.empty() && *c.detail) {
            EXPECT_EQ(items.back().detail, c.detail);
        }
    }
}

TEST(OverviewRulesTest, VatRowFollowsTheUndeclaredPeriodAndItsDeadline)
{
    auto inputs = emptyInputs();
    inputs.company.vatNumber = "SE556677889901";
    inputs.company.vatPeriod = VatPeriod::quarter;
    const auto periods = VatReportingPeriod::periods(inputs.year, VatPeriod::quarter);
    ASSERT_EQ(periods.size(), 4u);
    // Taken from the period itself, so the test checks how the row follows the deadline and not
    // which date that is.
    const Day deadline = periods[0].deadline;

    // Inside the first quarter: that quarter, blue.
    auto items = Overview::toDo(inputs, noon("2025-02-10"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].symbol, "percent");
    EXPECT_EQ(items[0].destination, SidebarItem::vat);
    EXPECT_EQ(items[0].detail, "Deklarera senast " + deadline.description());
    // No VAT has been booked in these inputs, so the amount to pay is zero.
    EXPECT_NE(items[0].title.find(formattedKronor(0) + " att betala"), std::string::npos);

    // The ended first quarter stays the subject until declared: blue on its deadline, red after.
    items = Overview::toDo(inputs, deadline.date() + std::chrono::hours(12));
    // Still one row: the quarter now running gets none while the first is undeclared.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].tint, Tint::blue);
    EXPECT_EQ(items[0].detail, "Deklarera senast " + deadline.description());
    items = Overview::toDo(inputs, deadline.addingDays(1).date() + std::chrono::hours(12));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].symbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(items[0].tint, Tint::red);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(items[0].title.rfind("Momsdeklarationen för ", 0), 0u);

    // Every late quarter is named, not only the first.
    items =
        Overview::toDo(inputs, periods[2].deadline.addingDays(1).date() + std::chrono::hours(12));
    // One day past the third deadline gives three red rows in period order, and none for the
    // fourth quarter.
    ASSERT_EQ(items.size(), 3u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].tint, Tint::red);
        EXPECT_EQ(items[i].detail.rfind(
                      "Skulle ha lämnats senast " + periods[i].deadline.description(), 0),
                  0u);
    }

    // Not registered, or a year not begun: no VAT row.
    inputs.company.vatNumber = "  ";
    // A VAT number of nothing but blanks counts as not registered.
    EXPECT_TRUE(Overview::toDo(inputs, noon("2025-02-10")).empty());
    inputs.company.vatNumber = "SE556677889901";
    // The number is back in place, so the date before the year's start is what leaves the list
    // empty.
    EXPECT_TRUE(Overview::toDo(inputs, noon("2024-12-01")).empty());
}

TEST(OverviewRulesTest, KeyFiguresAndSubtitle)
{
    // The lines are copied from this one and keep its date; each copy takes an id of its own.
    LedgerLine in;
    in.id = Uuid::random();
    in.date = day("2025-01-05");
    in.account = 1910;
    in.amount = Money::kronor(500);
    LedgerLine out = in;
    out.id = Uuid::random();
    out.account = 1910;
    out.amount = Money::kronor(-500);
    LedgerLine cost = in;
    cost.id = Uuid::random();
    cost.account = 5010;
    cost.amount = Money::kronor(800);
    LedgerLine bank = in;
    bank.id = Uuid::random();
    bank.account = 1930;
    bank.amount = Money::kronor(-800);
    const auto figures = Overview::keyFigures(LedgerSnapshot({}, {}, {in, out, cost, bank}));
    // Costs are positive in the ledger, so 800 on 5010 gives a result of −800.
    EXPECT_EQ(figures.result, Money::kronor(-800));
    // The closing entry carries the result to equity on 8999; the year's result stays.
    LedgerLine closingResult = in;
    // Were 8999 summed with the other result accounts, its −800 would cancel the cost of 800 and a
    // closed year would show a result of zero.
    closingResult.id = Uuid::random();
    closingResult.account = 8999;
    closingResult.amount = Money::kronor(-800);
    LedgerLine toEquity = in;
    toEquity.id = Uuid::random();
    toEquity.account = 2099;
    toEquity.amount = Money::kronor(800);
    EXPECT_EQ(
        Overview::keyFigures(LedgerSnapshot({}, {}, {in, out, cost, bank, closingResult, toEquity}))
            .result,
        Money::kronor(-800));
    // The bank figure keeps the ledger's sign, unlike the result: −800 on 1930 is shown as −800.
    EXPECT_EQ(figures.bank, Money::kronor(-800));
    // Cash that came and went shows no figure.
    EXPECT_FALSE(figures.cash.has_value());

    auto inputs = emptyInputs();
    inputs.company.legalForm = LegalForm::limitedCompany;
    inputs.company.accountingMethod = AccountingMethod::invoice;
    // The closed status is what adds "(stängt)" after the year.
    inputs.year.status = FiscalYearStatus::closed;
    EXPECT_EQ(Overview::subtitle(inputs.company, inputs.year),
              "Aktiebolag · Faktureringsmetoden · Räkenskapsår 2025 (stängt)");
}

} // namespace
} // namespace varnolt

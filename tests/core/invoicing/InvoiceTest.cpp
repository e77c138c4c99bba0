/*
 * Pins down the number, text and date rules that invoices rest on: quantities held as whole
 * thousandths, line amounts rounded to whole öre, titles, default dates and the JSON form. Typed
 * text becomes a Quantity, a Quantity times a price becomes Money, and a result outside the 64-bit
 * range is expected to throw ArithmeticError rather than wrap. The tests compare literal input
 * with results worked out by hand and share no mutable state. Invoices come from makeInvoice where
 * the default dates matter, and from the fixtures where the coded form does.
 */
#include "core/invoicing/Invoice.h"

#include <limits>
#include <optional>
#include <string>

#include "core/foundation/Coding.h"
#include "core/foundation/Error.h"
#include "core/invoicing/InvoiceCoding.h"
#include "core/invoicing/InvoiceFixtures.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::utc;

constexpr auto minInt = std::numeric_limits<std::int64_t>::min();
constexpr auto maxInt = std::numeric_limits<std::int64_t>::max();

TEST(InvoiceTest, QuantityParsingAcceptsTypedForms)
{
    struct Case
    {
        const char* typed;
        std::int64_t thousandths;
    };

    // Comma and dot both work as the decimal sign, and surrounding blanks are dropped. A plain or
    // no-break space may group digits, so "1 000" is a thousand units, or 1'000'000 thousandths. A
    // trailing comma is accepted without decimals, and twelve whole digits with three decimals is
    // the widest form listed.
    const Case cases[] = {
        {"1", 1000},
        {"1,5", 1500},
        {"1.5", 1500},
        {" 2 ", 2000},
        {"1 000", 1'000'000},
        {"1\u00A0000", 1'000'000},
        {"\t3\n", 3000},
        {"-0,25", -250},
        {"0,001", 1},
        {"5,", 5000},
        {"-0", 0},
        {"007", 7000},
        {"999999999999,999", 999'999'999'999'999},
        {"-999999999999,999", -999'999'999'999'999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Quantity::parsing(c.typed), Quantity{c.thousandths});
    }
}

TEST(InvoiceTest, QuantityParsingRefusesEverythingElse)
{
    // Input that cannot be held exactly is refused, not rounded: "1,2345" has a fourth decimal and
    // yields nullopt. A digit must come before the decimal sign, only one such sign may occur, and
    // thirteen whole digits are too many. Digits outside ASCII, such as U+0661, do not count as
    // digits.
    for (const char* typed : {"",
                              " ",
                              "-",
                              ",5",
                              "1,2345",
                              "1.000,5",
                              "1,000,000",
                              "+1",
                              "--1",
                              "1-",
                              "1a",
                              "\u00BD",
                              "\u0661",
                              "1000000000000",
                              "1e3",
                              "-,5",
                              "."}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(Quantity::parsing(typed), std::nullopt);
    }
}

TEST(InvoiceTest, QuantityDescription)
{
    struct Case
    {
        std::int64_t thousandths;
        const char* text;
    };

    // Trailing zeros of the fraction are dropped, so 1250 reads "1,25", while leading ones stay,
    // so 5 reads "0,005". For -250 the whole part is 0 and carries no sign, so the minus has to
    // come from the value itself. At minInt the magnitude has no positive int64 counterpart, so
    // simply negating the value would overflow.
    const Case cases[] = {
        {1000, "1"},
        {1500, "1,5"},
        {1250, "1,25"},
        {1, "0,001"},
        {5, "0,005"},
        {0, "0"},
        {-250, "-0,25"},
        {-1000, "-1"},
        {12'345'000, "12345"},
        {minInt, "-9223372036854775,808"},
        {maxInt, "9223372036854775,807"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thousandths);
        EXPECT_EQ(Quantity{c.thousandths}.description(), c.text);
    }
}

TEST(InvoiceTest, QuantityDescriptionReadsBack)
{
    // The values stop at twelve whole digits because parsing takes no more. The texts for minInt
    // and maxInt have sixteen and would not read back.
    for (std::int64_t thousandths : {0LL,
                                     1LL,
                                     -1LL,
                                     10LL,
                                     999LL,
                                     1001LL,
                                     -123'456LL,
                                     999'999'999'999'999LL,
                                     -999'999'999'999'999LL}) {
        SCOPED_TRACE(thousandths);
        EXPECT_EQ(Quantity::parsing(Quantity{thousandths}.description()), Quantity{thousandths});
    }
}

TEST(InvoiceTest, QuantityArithmeticAndOrder)
{
    EXPECT_EQ(Quantity::one, Quantity{1000});
    EXPECT_EQ(Quantity::units(3), Quantity{3000});
    EXPECT_EQ(Quantity::units(-2), Quantity{-2000});
    EXPECT_EQ(-Quantity{1500}, Quantity{-1500});
    EXPECT_LT(Quantity{-1}, Quantity{0});
    EXPECT_GE(Quantity{1000}, Quantity::one);
    // The smallest count of units whose thousandths no longer fit: 9'223'372'036'854'776 times
    // 1000 is just above maxInt.
    EXPECT_THROW((void)Quantity::units(maxInt / 1000 + 1), ArithmeticError);
    // The int64 range has one more negative value than positive ones, so minInt has no negation.
    EXPECT_THROW(-Quantity{minInt}, ArithmeticError);
}

TEST(InvoiceTest, LineAmountRoundsHalfAwayFromZero)
{
    struct Case
    {
        std::int64_t thousandths, unitPrice, amount;
    };

    // The exact product is divided by 1000 and a half goes away from zero: 1500 x 333 is 499.5 and
    // becomes 500, and the negative twin becomes -500. Just below the half, 1 x 499 is 0.499 and
    // becomes 0.
    const Case cases[] = {
        {1500, 333, 500},
        {-1500, 333, -500},
        {2500, 333, 833},
        {-2500, 333, -833},
        {1000, 12'345, 12'345},
        {1, 499, 0},
        {1, 500, 1},
        {-1000, 500, -500},
        {-1, 500, -1},
        {1500, -333, -500},
        {0, 12'345, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.thousandths) + " x " + std::to_string(c.unitPrice));
        const InvoiceLine line = testing::invoiceLine("MP1", c.thousandths, c.unitPrice);
        EXPECT_EQ(line.amount(), Money{c.amount});
        EXPECT_EQ(Quantity{c.thousandths}.times(Money{c.unitPrice}), Money{c.amount});
    }
}

TEST(InvoiceTest, LineAmountOutsideTheRangeThrowsInsteadOfWrapping)
{
    // Typed at the largest accepted quantity and a large price.
    const Quantity most = *Quantity::parsing("999999999999,999");
    EXPECT_THROW((void)most.times(Money{100'000'000}), ArithmeticError);
    // The product is exact: an amount that fits has its value, one that does not throws.
    EXPECT_EQ(Quantity{maxInt}.times(Money{2}), Money{18'446'744'073'709'552});
    // Doubling maxInt leaves the range even after the division by 1000. The next case gives 2^63,
    // a single öre above the maximum.
    EXPECT_THROW((void)Quantity{maxInt}.times(Money{2000}), ArithmeticError);
    EXPECT_THROW((void)Quantity{minInt}.times(Money{-1000}), ArithmeticError);
    EXPECT_EQ(most.times(Money{9'000}), Money{8'999'999'999'999'991});
}

TEST(InvoiceTest, TitleDependsOnCreditAndNumber)
{
    Invoice invoice;
    EXPECT_EQ(invoice.title(), "Fakturautkast");
    invoice.number = 12;
    EXPECT_EQ(invoice.title(), "Faktura 12");
    invoice.creditsInvoiceId = Uuid::random();
    EXPECT_TRUE(invoice.isCreditNote());
    EXPECT_FALSE(invoice.isIssued());
    EXPECT_EQ(invoice.title(), "Kreditfaktura 12");
    invoice.number.reset();
    EXPECT_EQ(invoice.title(), "Kreditfakturautkast");
    // Status has no say in the title: with the number reset, even an issued credit note is still
    // titled as a draft.
    invoice.status = InvoiceStatus::issued;
    EXPECT_TRUE(invoice.isIssued());
    EXPECT_EQ(invoice.title(), "Kreditfakturautkast");
}

// Passing nullopt for either date leaves it to Invoice::forCustomer to choose one. The final
// timestamp stays on 2025-01-30 whatever issueDate is, which lets a test tell the two apart.
Invoice makeInvoice(const Customer& buyer,
                    const Company& seller,
                    std::optional<Day> deliveryDate,
                    std::optional<Day> dueDate,
                    Day issueDate = day("2025-01-30"))
{
    return Invoice::forCustomer(Uuid::random(),
                                std::nullopt,
                                InvoiceStatus::draft,
                                std::nullopt,
                                buyer,
                                seller,
                                issueDate,
                                deliveryDate,
                                dueDate,
                                "Anna",
                                "Bo",
                                "",
                                true,
                                utc("2025-01-30 09:00:00"),
                                std::nullopt);
}

TEST(InvoiceTest, ConstructorFillsBuyerAndDefaultDates)
{
    Company seller = testing::invoiceSeller();
    Customer buyer = testing::invoiceBuyer();

    Invoice invoice = makeInvoice(buyer, seller, std::nullopt, std::nullopt);
    EXPECT_EQ(invoice.customerId, buyer.id);
    EXPECT_EQ(invoice.buyer, buyer);
    EXPECT_EQ(invoice.seller, seller);
    EXPECT_EQ(invoice.deliveryDate, day("2025-01-30"));
    // The seller's 30 days, the issue day counting as day 0.
    EXPECT_EQ(invoice.dueDate, day("2025-03-01"));

    // Zero days is a term of its own and does not fall back to the seller's 30, so the invoice is
    // due on the day of issue.
    buyer.paymentTermsDays = 0;
    EXPECT_EQ(makeInvoice(buyer, seller, std::nullopt, std::nullopt).dueDate, day("2025-01-30"));
    // The buyer's term wins over the seller's and counts from the issue date. Ten days from 25
    // February 2024 pass the leap day and end on 6 March.
    buyer.paymentTermsDays = 10;
    EXPECT_EQ(makeInvoice(buyer, seller, std::nullopt, std::nullopt, day("2024-02-25")).dueDate,
              day("2024-03-06"));

    // Dates that are given are kept as they are, even though the buyer's 10-day term would have
    // made the invoice due on 9 February.
    Invoice given = makeInvoice(buyer, seller, day("2025-01-28"), day("2025-02-14"));
    EXPECT_EQ(given.deliveryDate, day("2025-01-28"));
    EXPECT_EQ(given.dueDate, day("2025-02-14"));
}

TEST(InvoiceTest, DueDateOutsideTheCalendarThrows)
{
    Company seller = testing::invoiceSeller();
    Customer buyer = testing::invoiceBuyer();
    // The two extremes would overflow plain integer addition. Three million days add up without
    // trouble but are over 8'200 years, so the resulting date itself must be refused.
    for (std::int64_t terms : {maxInt, minInt, std::int64_t{3'000'000}}) {
        SCOPED_TRACE(terms);
        buyer.paymentTermsDays = terms;
        EXPECT_THROW(makeInvoice(buyer, seller, std::nullopt, std::nullopt), ArithmeticError);
    }
}

TEST(InvoiceTest, CodedFormsRoundTrip)
{
    InvoiceDetail detail =
        testing::invoiceDetail({testing::invoiceLine("MP1", 1500, 99'950, "Rådgivning"),
                                testing::invoiceLine("MF", -250, 100)},
                               InvoiceStatus::issued,
                               7);
    // The fraction of a second is there so that a coding which cut timestamps to whole seconds
    // would fail the comparison below.
    detail.invoice.issuedAt = utc("2025-03-03 09:15:00.250");
    detail.invoice.creditsInvoiceId = Uuid::random();

    const Json json = toJson(detail);
    // Quantities and amounts are coded as bare integers in thousandths and öre, so no
    // floating-point value can disturb them. Status and dates are coded as text.
    EXPECT_EQ(json["lines"][0]["quantity"], 1500);
    EXPECT_EQ(json["lines"][0]["unitPrice"], 99'950);
    EXPECT_EQ(json["invoice"]["status"], "issued");
    EXPECT_EQ(json["invoice"]["number"], 7);
    EXPECT_EQ(json["invoice"]["issueDate"], "2025-03-03");
    EXPECT_EQ(json["invoice"]["buyer"]["name"], "Kund AB");
    EXPECT_EQ(fromJson<InvoiceDetail>(json), detail);

    InvoicePayment payment{
        Uuid::random(), detail.invoice.id, day("2025-03-20"), Money{-12'345}, Uuid::random()};
    EXPECT_EQ(fromJson<InvoicePayment>(toJson(payment)), payment);
    EXPECT_EQ(toJson(payment)["amount"], -12'345);
}

TEST(InvoiceTest, DecodingLeavesOutAbsentKeysAndRefusesUnknownStatus)
{
    const InvoiceDetail draft = testing::invoiceDetail({}, InvoiceStatus::draft);
    Json json = toJson(draft.invoice);
    EXPECT_FALSE(json.contains("number"));
    EXPECT_FALSE(json.contains("issuedAt"));
    EXPECT_FALSE(json.contains("creditsInvoiceId"));
    EXPECT_EQ(fromJson<Invoice>(json), draft.invoice);

    // An explicit null decodes like an absent key. The copies below inherit this null, so each of
    // them differs from a readable document by one change only.
    json["number"] = nullptr;
    EXPECT_EQ(fromJson<Invoice>(json).number, std::nullopt);

    Json unknown = json;
    unknown["status"] = "sent";
    EXPECT_THROW(fromJson<Invoice>(unknown), DecodingError);
    Json missing = json;
    missing.erase("dueDate");
    EXPECT_THROW(fromJson<Invoice>(missing), DecodingError);
    // A quantity is a bare number in JSON. An object wrapping the same number is refused.
    EXPECT_THROW((void)fromJson<Quantity>(Json::object({{"thousandths", 1}})), DecodingError);
    EXPECT_EQ(fromJson<Quantity>(Json(-250)), Quantity{-250});
}

} // namespace
} // namespace varnolt

/*
 * Checks how an invoice being edited gets its defaults, due date, rows, offered VAT codes and
 * totals, and what is handed over when it is saved. The tests write straight to the model's open
 * fields or go through setters such as setCustomerId and setIssueDate, then read back what the
 * model derives. Customers and VAT codes are handed to the model before anything that looks them
 * up by id. All but the credit note test work in memory; that one needs a database, because its
 * credit note is made from an issued invoice.
 */
#include "features/Invoices/InvoiceEditorModel.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InvoiceTestSupport.h"
#include "core/books/BookkeepingError.h"

namespace varnolt {
namespace {

using namespace varnolt::testing;

TEST(InvoiceEditorModelTest, NewInvoiceStartsFromTheCompanyAndKeepsOneIdAcrossSaves)
{
    // Without a VAT number the first row starts on code MF. The terms are set to 20 days so that
    // the due date can be worked out here: 2025-03-15 plus 20 days is 2025-04-04.
    Company company = exampleCompany();
    company.vatNumber.reset();
    company.paymentTermsDays = 20;
    InvoiceEditorModel model(std::nullopt, company, day("2025-03-15"));
    ASSERT_EQ(model.lines.size(), 1u);
    EXPECT_EQ(model.lines[0].vatCodeId, "MF");
    EXPECT_EQ(model.lines[0].quantity, Quantity::one);
    EXPECT_EQ(model.lines[0].unit, "st");
    EXPECT_TRUE(model.roundsToWholeKronor);
    EXPECT_EQ(model.issueDate, day("2025-03-15"));
    EXPECT_EQ(model.dueDate, day("2025-04-04"));

    // No customer is chosen yet, so there is no draft to save: the result is empty rather than an
    // error.
    EXPECT_FALSE(model.draft(Instant{}));
    const Customer c = buyer();
    model.customers = {c};
    model.setCustomerId(c.id);
    const auto first = model.draft(Instant{});
    const auto retry = model.draft(Instant{});
    ASSERT_TRUE(first && retry);
    // A retried save after a failed issue updates the same draft instead of storing another.
    EXPECT_EQ(first->id(), retry->id());
    EXPECT_EQ(first->id(), model.invoiceId());
}

// Typed work, for the question before closing: what saving would keep that differs from what the
// sheet opened with. Rows saving drops and a due date that only followed new company terms are
// no change.
TEST(InvoiceEditorModelTest, ChangesAreWhatSavingWouldKeepThatDiffers)
{
    const Customer customer = buyer();

    // Each edit runs on a fresh model, so no case sees another's change. The last one shortens the
    // terms through setCompany and not through dueDate: a due date set by hand counts as a change,
    // one that moved with the terms does not.
    const struct
    {
        const char* name;
        std::function<void(InvoiceEditorModel&)> edit;
        bool changes;
    } cases[] = {
        {"nothing", [](InvoiceEditorModel&) {}, false},
        {"an empty row added", [](InvoiceEditorModel& m) { m.addLine(); }, false},
        {"a description", [](InvoiceEditorModel& m) { m.lines[0].description = "Tjänst"; }, true},
        {"a price", [](InvoiceEditorModel& m) { m.lines[0].unitPrice = Money::kronor(1); }, true},
        {"a customer", [&](InvoiceEditorModel& m) { m.setCustomerId(customer.id); }, true},
        {"a reference", [](InvoiceEditorModel& m) { m.ourReference = "Eva"; }, true},
        {"a message", [](InvoiceEditorModel& m) { m.note = "Tack!"; }, true},
        {"rounding", [](InvoiceEditorModel& m) { m.roundsToWholeKronor = false; }, true},
        {"the due date", [](InvoiceEditorModel& m) { m.dueDate = day("2025-05-01"); }, true},
        {"the company's terms",
         [](InvoiceEditorModel& m) {
             Company changed = m.company();
             changed.paymentTermsDays = 10;
             m.setCompany(changed);
         },
         false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceEditorModel model(std::nullopt, exampleCompany(), day("2025-03-15"));
        model.customers = {customer};
        c.edit(model);
        EXPECT_EQ(model.hasChanges(), c.changes);
    }
}

// A customer's own payment terms win over the company's, and the due date is worked out anew when
// either the customer or the issue date changes.
TEST(InvoiceEditorModelTest, DueDateFollowsTheCustomersTermsElseTheCompanys)
{
    Company company = exampleCompany();
    company.paymentTermsDays = 30;
    Customer own = buyer("Egen AB");
    own.paymentTermsDays = 10;
    Customer plain = buyer("Vanlig AB");
    InvoiceEditorModel model(std::nullopt, company, day("2025-03-01"));
    model.customers = {own, plain};

    struct Step
    {
        std::optional<Uuid> customer;
        std::optional<Day> issue;
        Day due;
    };

    // The steps share one model, so an issue date stays until a later step replaces it. The third
    // step sets none and still counts from 2025-03-05: with no customer the company's 30 days give
    // 2025-04-04. The first step counts 10 days from the opening date, 2025-03-01, to 2025-03-11.
    const Step steps[] = {
        {own.id, std::nullopt, day("2025-03-11")},
        {own.id, day("2025-03-05"), day("2025-03-15")},
        {std::nullopt, std::nullopt, day("2025-04-04")},
        {plain.id, day("2025-03-01"), day("2025-03-31")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.due.description());
        if (step.issue)
            model.setIssueDate(*step.issue);
        model.setCustomerId(step.customer);
        EXPECT_EQ(model.dueDate, step.due);
    }
}

TEST(InvoiceEditorModelTest, RowsBecomeTrimmedNumberedLines)
{
    InvoiceEditorModel model(std::nullopt, exampleCompany(), day("2025-03-01"));
    model.lines[0].description = "  Konsulttimme\t";
    model.lines[0].unit = " h ";
    model.lines[0].unitPrice = Money::kronor(1000);
    model.addLine(); // empty: dropped
    model.addLine();
    // Blanks alone are enough to keep this row: it comes out below as the second line, with an
    // empty description and a zero price. The row added after it has the same code but nothing
    // typed, and is dropped.
    model.lines[2].description = "   ";
    model.lines[2].vatCodeId = "MP2";
    model.addLine();
    // A new row takes over the VAT code of the row before it.
    EXPECT_EQ(model.lines[3].vatCodeId, "MP2");
    const Uuid id = Uuid::random();
    const auto lines = model.invoiceLines(id);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].description, "Konsulttimme");
    EXPECT_EQ(lines[0].unit, "h");
    EXPECT_EQ(lines[0].position, 0);
    EXPECT_EQ(lines[0].invoiceId, id);
    EXPECT_EQ(lines[1].description, "");
    EXPECT_EQ(lines[1].unitPrice, Money::zero);
    // Positions count the kept lines from 0 without gaps: the row at index 2 becomes position 1,
    // as the empty one before it is gone.
    EXPECT_EQ(lines[1].position, 1);

    model.removeLine(model.lines[0].id);
    EXPECT_EQ(model.lines.size(), 3u);
    while (model.lines.size() > 1)
        model.removeLine(model.lines.back().id);
    // Removing the last remaining row still leaves one, so code that reads lines[0] or
    // lines.front() has a row to read.
    model.removeLine(model.lines.front().id);
    EXPECT_EQ(model.lines.size(), 1u);
}

TEST(InvoiceEditorModelTest, OffersSaleCodesValidOnDeliveryAndThoseInUse)
{
    std::vector<VatCode> codes = VatCatalog::starter();
    InvoiceEditorModel model(std::nullopt, exampleCompany(), day("2025-03-01"));
    model.codes = codes;
    // Asks the model anew at each call, so the same helper shows the effect of every change of
    // date, codes or rows below. The comparisons include the order of the codes.
    auto offered = [&] {
        std::vector<std::string> ids;
        for (const VatCode& c : model.availableCodes())
            ids.push_back(c.id);
        return ids;
    };
    EXPECT_EQ(offered(), (std::vector<std::string>{"MP1", "MP2", "MP3", "MF", "OBS"}));
    model.deliveryDate = day("2026-05-01");
    for (VatCode& c : codes) {
        if (c.id == "MPL")
            c.isActive = true;
        if (c.id == "MP2")
            c.isActive = false;
    }
    model.codes = codes;
    EXPECT_EQ(offered(), (std::vector<std::string>{"MP1", "MP3", "MPL", "MF", "OBS"}));
    // A row keeps its code though it is switched off; a purchase code is never offered.
    model.lines[0].vatCodeId = "MP2";
    model.addLine();
    model.lines[1].vatCodeId = "IP1";
    EXPECT_EQ(offered(), (std::vector<std::string>{"MP1", "MP2", "MP3", "MPL", "MF", "OBS"}));
    // MPL is still active but no longer valid on this delivery date, so it goes. MP2 stays,
    // switched off as it is, because the first row uses it.
    model.deliveryDate = day("2028-01-01");
    EXPECT_EQ(offered(), (std::vector<std::string>{"MP1", "MP2", "MP3", "MF", "OBS"}));
}

TEST(InvoiceEditorModelTest, TotalsAreEmptyForUnknownCodesAndOverflowingAmounts)
{
    InvoiceEditorModel model(std::nullopt, exampleCompany(), day("2025-03-01"));
    model.lines[0].unitPrice = Money::kronor(100);
    // The row has a price, but its code cannot be looked up while the model has no codes. The
    // totals are then empty, not zero.
    EXPECT_FALSE(model.totals());
    model.codes = VatCatalog::starter();
    ASSERT_TRUE(model.totals());
    EXPECT_EQ(model.totals()->total(), Money::kronor(125));
    // Quantities are held in thousandths, so 4000 means 4. Four times half the 64-bit maximum is
    // about twice what the type holds, and the totals turn empty instead of wrapping round.
    model.lines[0].unitPrice = Money{std::numeric_limits<std::int64_t>::max() / 2};
    model.lines[0].quantity = Quantity{4000};
    EXPECT_FALSE(model.totals());
}

// A line or a total beyond what the books take is refused when the draft is made, in Swedish:
// never stored to be listed as nothing and read no more.
TEST(InvoiceEditorModelTest, ADraftBeyondTheBooksBoundIsRefused)
{
    InvoiceEditorModel model(std::nullopt, exampleCompany(), day("2025-03-01"));
    model.codes = VatCatalog::starter();
    const Customer c = buyer();
    model.customers = {c};
    model.setCustomerId(c.id);
    model.lines[0].description = "Rad";
    model.lines[0].vatCodeId = "MP1";
    const std::string refusal = "Beloppet är för stort. Ett belopp i bokföringen får vara högst "
                                "999\u00A0999\u00A0999\u00A0999\u00A0999,99 kr.";

    struct Case
    {
        const char* name;
        Quantity quantity;
        Money price;
        bool taken;
    };

    // The first product is about 10^22 öre, past 64 bits, and must give the same refusal as a
    // price one öre too high. In the last case dividing before multiplying keeps the sum within 64
    // bits: it gives 79 999 999 999 999 900 öre, and with 25 % VAT 99 999 999 999 999 875, which
    // is 124 below the bound.
    const Case cases[] = {
        {"999 999 999 × 99 999 999 999,99",
         Quantity::units(999'999'999),
         Money{9'999'999'999'999},
         false},
        {"a price past the bound", Quantity::one, Money{Money::largestInBooks.ore + 1}, false},
        {"a price at the bound, VAT on top past it", Quantity::one, Money::largestInBooks, false},
        {"VAT on top just inside the bound",
         Quantity::one,
         Money{Money::largestInBooks.ore / 125 * 100},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.lines[0].quantity = c.quantity;
        model.lines[0].unitPrice = c.price;
        if (c.taken) {
            EXPECT_TRUE(model.draft(Instant{}));
        } else {
            // ThrowsMessage calls what it is given, so the draft is made inside a lambda. The
            // message has to match in full, including the no-break spaces between the digit
            // groups.
            EXPECT_THAT([&] { (void)model.draft(Instant{}); },
                        ::testing::ThrowsMessage<BookkeepingError>(refusal));
        }
    }
}

TEST(InvoiceEditorModelTest, CreditNoteKeepsItsBuyerAndIsDueOnItsIssueDate)
{
    CompanyFixture company;
    Customer original = buyer();
    const InvoiceDetail draft = saveDraft(company, original, {line("Tjänst", 100)});
    company.database.issueInvoice(draft.id());
    const InvoiceDetail credit = company.database.makeCreditNote(draft.id());
    InvoiceEditorModel model(credit, company.company, day("2025-03-20"));
    EXPECT_TRUE(model.isCreditNote());
    // Same customer id with a new address: the credit note must keep the buyer details it was made
    // with, although the model now has a customer record that differs.
    Customer moved = original;
    moved.streetAddress = "Nya vägen 2";
    model.customers = {moved};
    model.setIssueDate(day("2025-03-25"));
    const auto saved = model.draft(Instant{});
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->invoice.dueDate, day("2025-03-25"));
    EXPECT_EQ(saved->invoice.buyer.streetAddress, "Storgatan 1");
    EXPECT_EQ(saved->invoice.creditsInvoiceId, draft.id());
}

} // namespace
} // namespace varnolt

/*
 * Runs the tools create_voucher_draft and delete_voucher_draft against a fixture's database, then
 * reads vouchers, inbox and audit summaries back to see what was written. Requests start from a
 * valid set of defaults that a case extends or overrides, and returned vouchers are flattened to
 * short texts for comparison. The tables run their cases one after another in the same database,
 * so audit counts are taken after the setup and compared once the calls are done.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolFixture.h"
#include "core/books/BookingTemplate.h"
#include "core/foundation/Money.h"
#include "core/foundation/Text.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::relayed;

using DraftToolsTest = testing::ToolFixture;

// Expected when the amount does not even fit in the range of öre. 100000000000000000 kronor is
// 10^19 öre, past the 9223372036854775807 of a signed 64-bit integer. Amounts that fit there but
// are too big for the books get pastTheBooks instead.
const std::string tooLarge = "Beloppet är för stort.";
const std::string pastTheBooks = "Beloppet är för stort. Ett belopp i bokföringen får vara högst "
                                 "999\u00A0999\u00A0999\u00A0999\u00A0999,99 kr.";
// Starts with a blank because the cases append it to a sentence that names the unreadable amount.
const std::string amountHint =
    " Skriv det i kronor med punkt som decimaltecken, högst två decimaler och utan "
    "tusentalsavgränsare, som \"1234.50\" eller \"-80.00\".";
const std::string noVoucher = "Hittade ingen verifikation med det id:t.";

// Lays the given arguments over a date, text and counterparty that are valid on their own, so a
// case spells out only what it is about. A case can replace a default but has no way to remove
// one.
JSONValue::Object draftArguments(JSONValue::Object more)
{
    JSONValue::Object arguments{
        {"date", "2025-03-10"}, {"text", "Pennor"}, {"counterparty", "Kontorsvaruhuset"}};
    // insert_or_assign, not insert: a key that is already there must take the case's value, or the
    // date and text cases would run with the defaults.
    for (auto& [key, value] : more)
        arguments.insert_or_assign(key, value);
    return arguments;
}

// A template without a payment line.
BookingTemplate transferTemplate()
{
    using Line = TemplateLine;
    // Both lines carry the whole amount at a VAT rate of 0, so 10 kronor give 1630 10.00 and 1930
    // -10.00. The credit is on 1930, the account a business payment uses in the other templates,
    // which lets a test see that paid_with "cash" does not turn it into 1910 here.
    return BookingTemplate{Uuid::random(),
                           "Omföring",
                           TemplateCategory::other,
                           VatRate{0},
                           {Line{1630, Line::Side::debit, Line::Part::amount, false},
                            Line{1930, Line::Side::credit, Line::Part::amount, false}},
                           true,
                           0};
}

// Takes JSON values rather than a number and a text, so cases can send an account as "6570" or
// 1930.5 and an amount as an integer, a double or a text.
JSONValue line(JSONValue account, JSONValue amount)
{
    return JSONValue::Object{{"account", std::move(account)}, {"amount", std::move(amount)}};
}

// "account amount" per line of a voucher object, e.g. "1930 -250.00".
std::vector<std::string> lineTexts(const JSONValue& voucher)
{
    std::vector<std::string> texts;
    // A voucher without lines gives an empty list, so the comparison fails with a readable
    // difference instead of dereferencing null. Past this point account must be an integer and
    // amount a text.
    if (voucher["lines"] == nullptr)
        return texts;
    for (const JSONValue& item : *voucher["lines"]->array())
        texts.push_back(std::to_string(*item["account"]->integer()) + " "
                        + *item["amount"]->string());
    return texts;
}

TEST_F(DraftToolsTest, ATemplateDraftIsStoredWithItsAuditRowAndCanBePostedUnchanged)
{
    Attachment receipt = importDocument("kvitto", "kvitto.pdf");
    // Read after the import, so rows the import may log are not counted against the tool.
    std::size_t auditBefore = auditSummaries().size();
    // The template name is written in lower case here and still found. The 250 kronor include 25 %
    // VAT: 250 / 1.25 = 200.00 on 6110, the remaining 50.00 on 2641, and the full 250.00 leaves
    // 1930.
    JSONValue created =
        answer("create_voucher_draft",
               draftArguments({{"template", "kontorsmaterial 25 %"},
                               {"amount", 250},
                               {"attachment_ids", JSONValue::Array{receipt.id.text()}}}));

    // The id is new for each draft, so it is read from the answer first and then used in the
    // expected object. ASSERT stops the test here if it does not parse, since id is dereferenced
    // below.
    std::optional<Uuid> id = Uuid::parse(*created["id"]->string());
    ASSERT_TRUE(id);
    EXPECT_EQ(created,
              (JSONValue::Object{
                  {"id", id->text()},
                  {"reference", nullptr},
                  {"status", "draft"},
                  {"date", "2025-03-10"},
                  {"text", "Pennor"},
                  {"counterparty", "Kontorsvaruhuset"},
                  {"lines",
                   JSONValue::Array{
                       JSONValue::Object{{"account", 6110}, {"amount", "200.00"}, {"note", ""}},
                       JSONValue::Object{{"account", 2641}, {"amount", "50.00"}, {"note", ""}},
                       JSONValue::Object{{"account", 1930}, {"amount", "-250.00"}, {"note", ""}},
                   }},
                  {"attachments", JSONValue::Array{"kvitto.pdf"}},
                  {"message",
                   "Utkastet finns under Verifikationer i Varnolt. Användaren granskar och "
                   "bokför det där."},
              }));

    std::vector<std::string> audit = auditSummaries();
    // One row covers the whole call, attachment included. The size is asserted first because
    // back() on an empty vector is undefined.
    ASSERT_EQ(audit.size(), auditBefore + 1);
    EXPECT_EQ(audit.back(),
              "AI-assistent på datorn: skapade utkast: Pennor, Kontorsvaruhuset, 2025-03-10, "
              "250.00 kr");
    // The receipt left the inbox when the draft took it.
    EXPECT_EQ(answer("list_inbox"), JSONValue::Array{});

    // Never posted by the tool; the user posts it as it is.
    std::optional<VoucherDetail> stored = database.observeVoucher(*id).current();
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->voucher.isPosted());
    // The reference was null in the answer and is assigned on posting; A1 shows this is the first
    // number of the series. stored was fetched before this call, so the attachment count below
    // describes the draft.
    Voucher posted = database.post(*id);
    EXPECT_EQ(posted.reference(), "A1");
    EXPECT_EQ(stored->attachments.size(), 1u);
}

TEST_F(DraftToolsTest, AmountsAndPaymentChoicesOfTemplates)
{
    // Saved before the table runs, because one case looks the template up by the name Omföring.
    database.save(transferTemplate());

    struct Case
    {
        const char* name;
        JSONValue::Object arguments;
        std::vector<std::string> lines;
    };

    // Signs come from the template's debit and credit sides, so -400 gives the same lines as 400
    // would. 12.345 becomes 12.35, where rounding half to even would give 12.34. Private money
    // lands on 2893 because the fixture's company is a limited company. The template given as 7 is
    // ignored rather than refused, and its lines also show that an account may be a text of digits
    // and an amount a double.
    const Case cases[] = {
        {"an integer is kronor",
         {{"template", "Bankavgifter (utan moms)"}, {"amount", 250}},
         {"6570 250.00", "1930 -250.00"}},
        {"a double rounds half away from zero as typed",
         {{"template", "Bankavgifter (utan moms)"}, {"amount", JSONValue::floating(12.345)}},
         {"6570 12.35", "1930 -12.35"}},
        {"a typed text",
         {{"template", "Bankavgifter (utan moms)"}, {"amount", "1 234,50 kr"}},
         {"6570 1234.50", "1930 -1234.50"}},
        {"a negative amount books as its magnitude",
         {{"template", "Bankavgifter (utan moms)"}, {"amount", -400}},
         {"6570 400.00", "1930 -400.00"}},
        {"cash",
         {{"template", "Bankavgifter (utan moms)"}, {"amount", 10}, {"paid_with", "cash"}},
         {"6570 10.00", "1910 -10.00"}},
        {"private money of a limited company",
         {{"template", "Bankavgifter (utan moms)"}, {"amount", 10}, {"paid_with", "private_money"}},
         {"6570 10.00", "2893 -10.00"}},
        {"anything else is the business account",
         {{"template", "Bankavgifter (utan moms)"}, {"amount", 10}, {"paid_with", 3}},
         {"6570 10.00", "1930 -10.00"}},
        {"without a payment line paid_with does nothing",
         {{"template", "Omföring"}, {"amount", 10}, {"paid_with", "cash"}},
         {"1630 10.00", "1930 -10.00"}},
        {"a template that is not a text falls through to lines",
         {{"template", 7},
          {"lines", JSONValue::Array{line("6570", "5"), line(1930, JSONValue::floating(-5.0))}}},
         {"6570 5.00", "1930 -5.00"}},
        {"template wins over lines",
         {{"template", "Bankavgifter (utan moms)"},
          {"amount", 1},
          {"lines", JSONValue::Array{line(6570, "5"), line(1930, "-5")}}},
         {"6570 1.00", "1930 -1.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case stores another draft, but only the returned voucher is compared, so the order
        // of the cases does not matter.
        EXPECT_EQ(lineTexts(answer("create_voucher_draft", draftArguments(c.arguments))), c.lines);
    }

    // The template's id works in its upper-case form only.
    BookingTemplate fees = database.observeTemplates().current().front();
    std::string lower = text::lowercased(fees.id.text());
    // The refusal quotes the id as it was sent. The same call with the unchanged id succeeds
    // below, which leaves the letter case as the only difference.
    EXPECT_EQ(
        refusal("create_voucher_draft", draftArguments({{"template", lower}, {"amount", 10}})),
        "Hittade ingen mall \"" + lower + "\". Se list_templates.");
    EXPECT_FALSE(
        call("create_voucher_draft", draftArguments({{"template", fees.id.text()}, {"amount", 10}}))
            .isError);
}

TEST_F(DraftToolsTest, RefusalsWriteNothing)
{
    // Gives 2024-06-01 a fiscal year that exists but is closed, so that refusal can be told from
    // the one for 2030-01-01, which lies in no year.
    FiscalYear closed = FiscalYear::calendarYear(2024);
    database.create(closed);
    database.bookCorporateTax(closed.id, Money::zero, Money::zero, Money::zero);
    database.closeFiscalYear(closed.id);
    Attachment onDraft = importDocument("a", "redan.pdf");
    VoucherDetail other =
        draft(day("2025-03-01"), {{6110, Money::kronor(1)}, {1930, Money::kronor(-1)}});
    other.attachments.push_back(onDraft);
    // Saving the draft with the attachment ties redan.pdf to a voucher, which the case that tries
    // to reuse it depends on.
    database.saveDraft(other);
    // Taken after the setup above, whose own writes may add rows. From here to the check after the
    // loop the number must stand still.
    std::size_t auditBefore = auditSummaries().size();

    const JSONValue balanced = JSONValue::Array{line(6110, "100"), line(1930, "-100")};
    const std::string pastBound(4001, 'x');
    const std::string tenMegabytes(10 * 1024 * 1024, 'x');
    // The note is 4000 letters plus one ö: 4001 characters, one past the bound, though 4002 bytes
    // in UTF-8.
    const JSONValue notedLine = JSONValue::Object{
        {"account", 6110}, {"amount", "100"}, {"note", std::string(4000, 'n') + "ö"}};

    struct Case
    {
        const char* name;
        JSONValue::Object arguments;
        // Left empty where only the refusal matters and its wording is not compared.
        std::string message;
    };

    // The amounts probe two limits. 92233720368547758 kronor is 9223372036854775800 öre, the last
    // whole krona a signed 64-bit integer holds, yet far past the books' bound. Two debits of
    // 999999999999999.99 are each at the bound and fail only as a sum, 1999999999999999.98. Row
    // numbers in messages count from 1, so the fraction in the second line is reported on rad 2.
    // An amount of zero for a template is told as missing, and long names and ids are cut to 60
    // characters when quoted.
    const Case cases[] = {
        {"date with the year last", {{"date", "05-02-2025"}}, "Ange date som ÅÅÅÅ-MM-DD."},
        // A day the calendar lacks is told as such.
        {"no such day",
         {{"date", "2025-02-29"}},
         "Datumet 2025-02-29 finns inte: februari 2025 har 28 dagar. Ange date som ÅÅÅÅ-MM-DD."},
        {"no such month",
         {{"date", "2025-13-01"}},
         "Datumet 2025-13-01 finns inte: det finns ingen månad 13. Ange date som ÅÅÅÅ-MM-DD."},
        {"date as a number", {{"date", 20250205}}, "Ange date som ÅÅÅÅ-MM-DD."},
        {"date in no year",
         {{"date", "2030-01-01"}, {"lines", balanced}},
         "Det finns inget räkenskapsår för 2030-01-01. Lägg till det under Inställningar → "
         "Räkenskapsår."},
        {"date in a closed year",
         {{"date", "2024-06-01"}, {"lines", balanced}},
         "Räkenskapsåret är stängt."},
        {"neither template nor lines", {}, "Ange template och amount, eller lines."},
        {"no such template",
         {{"template", "Finns inte"}, {"amount", 1}},
         "Hittade ingen mall \"Finns inte\". Se list_templates."},
        {"template without amount",
         {{"template", "Bankavgifter (utan moms)"}},
         "Ange amount för mallen."},
        {"template with zero",
         {{"template", "Bankavgifter (utan moms)"}, {"amount", 0}},
         "Ange amount för mallen."},
        {"three decimals",
         {{"template", "Bankavgifter (utan moms)"}, {"amount", "12,345"}},
         "Beloppet \"12,345\" för mallen kan inte läsas." + amountHint},
        {"an integer beyond the öre range",
         {{"template", "Bankavgifter (utan moms)"}, {"amount", 100000000000000000}},
         tooLarge},
        {"a double beyond the öre range",
         {{"template", "Bankavgifter (utan moms)"}, {"amount", JSONValue::floating(1e30)}},
         tooLarge},
        {"a VAT share of an amount past the books' bound",
         {{"template", "Kontorsmaterial 25 %"}, {"amount", 90000000000000000}},
         pastTheBooks},
        // Amounts past the fifteen digits of kronor the books sum, as an integer or a text.
        {"a line past the books' bound",
         {{"lines",
           JSONValue::Array{
               line(6110, 90000000000000000), line(6110, 90000000000000000), line(1930, "-1")}}},
         pastTheBooks},
        {"the largest integer of kronor an amount holds",
         {{"lines",
           JSONValue::Array{line(6110, 92233720368547758), line(1930, -92233720368547758)}}},
         pastTheBooks},
        {"lines at the bound whose debits together pass it",
         {{"lines",
           JSONValue::Array{line(6110, "999999999999999.99"),
                            line(6110, "999999999999999.99"),
                            line(1930, "-999999999999999.99"),
                            line(1930, "-999999999999999.99")}}},
         "Verifikationens summa blir för stor. Bokföringen räknar med belopp på högst "
         "999\u00A0999\u00A0999\u00A0999\u00A0999,99 kr."},
        {"a line without amount",
         {{"lines", JSONValue::Array{JSONValue::Object{{"account", 6110}}, line(1930, "-1")}}},
         "Varje rad behöver account och amount."},
        // Amounts given in a form money() does not read are named, not told as missing.
        {"a line with thousands separated by commas",
         {{"lines", JSONValue::Array{line(6110, "1,000.00"), line(1930, "-1000")}}},
         "Beloppet \"1,000.00\" på raden för konto 6110 kan inte läsas." + amountHint},
        {"a line with thousands separated by points",
         {{"lines", JSONValue::Array{line(6110, "1.000,00"), line(1930, "-1000")}}},
         "Beloppet \"1.000,00\" på raden för konto 6110 kan inte läsas." + amountHint},
        {"a line with three decimals",
         {{"lines", JSONValue::Array{line(6110, "100"), line(1930, "100.005")}}},
         "Beloppet \"100.005\" på raden för konto 1930 kan inte läsas." + amountHint},
        {"a line in exponent form",
         {{"lines", JSONValue::Array{line(6110, "1e3"), line(1930, "-1000")}}},
         "Beloppet \"1e3\" på raden för konto 6110 kan inte läsas." + amountHint},
        {"a line with a plus sign",
         {{"lines", JSONValue::Array{line(6110, "+100.00"), line(1930, "-100")}}},
         "Beloppet \"+100.00\" på raden för konto 6110 kan inte läsas." + amountHint},
        {"an account with a blank after it",
         {{"lines", JSONValue::Array{line("5010 ", "100"), line(1930, "-100")}}},
         "Kontot \"5010 \" på rad 1 kan inte läsas. Ange kontonumret som ett heltal utan "
         "mellanslag eller andra tecken, som 5010."},
        {"an account with a fraction",
         {{"lines",
           JSONValue::Array{line(6110, "100"), line(JSONValue::floating(1930.5), "-100")}}},
         "Kontot 1930.5 på rad 2 kan inte läsas. Ange kontonumret som ett heltal utan "
         "mellanslag eller andra tecken, som 5010."},
        {"a line that is not an object",
         {{"lines", JSONValue::Array{JSONValue("6110"), line(1930, "-1")}}},
         "Varje rad behöver account och amount."},
        {"a line of zero",
         {{"lines", JSONValue::Array{line(6110, 0), line(1930, 0)}}},
         "Raden på konto 6110 saknar belopp."},
        {"no lines", {{"lines", JSONValue::Array{}}}, ""},
        {"blank text", {{"text", " "}, {"lines", balanced}}, ""},
        {"unbalanced", {{"lines", JSONValue::Array{line(6110, "100"), line(1930, "-90")}}}, ""},
        {"an attachment id that is not a text",
         {{"lines", balanced}, {"attachment_ids", JSONValue::Array{5}}},
         "Hittade inget underlag med id ."},
        {"an attachment id that is no UUID",
         {{"lines", balanced}, {"attachment_ids", JSONValue::Array{"kvitto"}}},
         "Hittade inget underlag med id kvitto."},
        {"an attachment on another voucher",
         {{"lines", balanced}, {"attachment_ids", JSONValue::Array{onDraft.id.text()}}},
         "redan.pdf hör redan till en verifikation."},
        // Texts far past any voucher a user writes, refused without being quoted.
        {"a text of 10 MB",
         {{"text", tenMegabytes}, {"lines", balanced}},
         "text är för lång: högst 4\u00A0000 tecken."},
        {"a text one character past its bound",
         {{"text", pastBound}, {"lines", balanced}},
         "text är för lång: högst 4\u00A0000 tecken."},
        {"a counterparty past its bound",
         {{"counterparty", pastBound}, {"lines", balanced}},
         "counterparty är för lång: högst 4\u00A0000 tecken."},
        {"a line's note past its bound",
         {{"lines", JSONValue::Array{notedLine, line(1930, "-100")}}},
         "note är för lång: högst 4\u00A0000 tecken."},
        {"a template name of 10 MB",
         {{"template", tenMegabytes}, {"amount", 1}},
         "Hittade ingen mall \"" + std::string(60, 'x') + "…\". Se list_templates."},
        {"an attachment id of 10 MB",
         {{"lines", balanced}, {"attachment_ids", JSONValue::Array{tenMegabytes}}},
         "Hittade inget underlag med id " + std::string(60, 'x') + "…."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults from draftArguments are valid, so the refusal comes from what the case put
        // in.
        std::string message = refusal("create_voucher_draft", draftArguments(c.arguments));
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message);
        }
    }
    // Checked once after the loop, so a single write by any refused call shows up here.
    EXPECT_EQ(auditSummaries().size(), auditBefore);
    // The one voucher is the draft made above to hold redan.pdf.
    EXPECT_EQ(database.observeVouchers(year.id).current().size(), 1u);

    // Texts at their bound are taken, counted in characters, not bytes.
    std::string atBound;
    // å is two bytes in UTF-8, so this text is 8000 bytes long and would be refused if bytes were
    // counted.
    for (int i = 0; i < 4000; ++i)
        atBound += "å";
    JSONValue created = answer(
        "create_voucher_draft",
        draftArguments({{"text", atBound},
                        {"counterparty", atBound},
                        {"lines",
                         JSONValue::Array{JSONValue::Object{{"account", 6110},
                                                            {"amount", "100"},
                                                            {"note", std::string(4000, 'n')}},
                                          line(1930, "-100")}}}));
    // Comparing the whole text shows that it was stored without being shortened.
    EXPECT_EQ(*created["text"], JSONValue(atBound));
}

TEST_F(DraftToolsTest, DeletingADraftLogsItAndReturnsItsDocumentsToTheInbox)
{
    Attachment receipt = importDocument("kvitto", "kvitto.pdf");
    VoucherDetail withReceipt = draft(day("2025-03-01"),
                                      {{6110, Money::kronor(10)}, {1930, Money::kronor(-10)}},
                                      "Pennor",
                                      "Kontorsvaruhuset");
    withReceipt.attachments.push_back(receipt);
    database.saveDraft(withReceipt);
    // Posted before the audit count is read, so its rows stay out of it. It serves the case where
    // the tool must refuse a voucher that is no longer a draft.
    Voucher posted = database.post(
        draft(day("2025-03-02"), {{6110, Money::kronor(5)}, {1930, Money::kronor(-5)}}));
    std::size_t auditBefore = auditSummaries().size();

    std::string lower = text::lowercased(withReceipt.id().text());
    // Unlike a template's id, a voucher's id is accepted in lower case, and the answer returns it
    // in the form text() gives.
    EXPECT_EQ(answer("delete_voucher_draft", JSONValue::Object{{"voucher_id", lower}}),
              (JSONValue::Object{{"deleted", withReceipt.id().text()}}));
    // The inbox holds the receipt again: deleting the draft releases the document instead of
    // removing it with the voucher.
    EXPECT_EQ(answer("list_inbox").array()->size(), 1u);
    std::vector<std::string> audit = auditSummaries();
    ASSERT_EQ(audit.size(), auditBefore + 1);
    EXPECT_EQ(audit.back(), "AI-assistent på datorn: tog bort utkastet Pennor, Kontorsvaruhuset");

    struct Case
    {
        const char* name;
        // A JSON value, not a string, so that a number can be sent as the id.
        JSONValue voucherId;
        std::string message;
    };

    // The first case relies on the deletion above. An id that is malformed or not a text gets the
    // same answer as one that matches no voucher; only the posted voucher is told apart.
    const Case cases[] = {
        {"deleted already", withReceipt.id().text(), noVoucher},
        {"not a UUID", "A1", noVoucher},
        {"not a text", 1, noVoucher},
        {"posted",
         posted.id.text(),
         "Verifikationen är redan bokförd och kan inte ändras. Gör en rättelse i stället."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal("delete_voucher_draft", JSONValue::Object{{"voucher_id", c.voucherId}}),
                  c.message);
    }
    // Still one row more than before, the one for the deletion: the refused calls logged nothing.
    EXPECT_EQ(auditSummaries().size(), auditBefore + 1);
    EXPECT_TRUE(database.observeVoucher(posted.id).current());
}

TEST_F(DraftToolsTest, WritesAreLabelledWithTheCallerAndAnnounced)
{
    // Atomic because the callback may run on another thread than the test. The observation is
    // declared after the counter it captures by reference, so it is destroyed first.
    std::atomic<int> announced = 0;
    // Registered before the write, so its announcement cannot come too early to be counted.
    ChangeNotifier::Observation observation =
        AppDatabase::observeExternalChange([&] { ++announced; });

    // The relayed access context is what changes the label to Webbtjänst; the calls without one
    // are logged as AI-assistent på datorn. The logged 100.00 kr is the debit side of the two
    // lines, not their sum, which is zero.
    answer("create_voucher_draft",
           draftArguments({{"lines", JSONValue::Array{line(6110, "100"), line(1930, "-100")}}}),
           relayed({companyId}));
    EXPECT_EQ(auditSummaries().back(),
              "Webbtjänst: skapade utkast: Pennor, Kontorsvaruhuset, 2025-03-10, 100.00 kr");

    // The announcement may arrive after the tool has answered, so the counter is polled for up to
    // five seconds. More than one announcement is accepted.
    EXPECT_TRUE(testing::eventually([&] { return announced > 0; }, std::chrono::seconds(5)));
}

} // namespace
} // namespace varnolt

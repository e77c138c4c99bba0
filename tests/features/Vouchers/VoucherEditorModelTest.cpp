/*
 * Drives the voucher editor's model without any widgets: opening, editing lines, applying
 * templates, attaching documents and saving. Lines are addressed by id and hold debit and credit
 * separately, while a stored line has one signed amount, so the tests check the conversion both
 * ways. Saving builds a finished detail and hands it to a callback that does the writing; a
 * refusal makes save return false and leaves the exception in error(). Templates usually come in
 * through the panel, whose changes rewrite the model's lines.
 */
#include "features/Vouchers/VoucherEditorModel.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "core/books/BookkeepingError.h"
#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::utc;

// Rethrows the stored exception to get at its text. A null pointer gives an empty string, so a
// comparison with an expected message fails cleanly when no error was set.
std::string messageOf(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own company
// and voucher numbering.
class VoucherEditorModelTest : public ::testing::Test
{
protected:
    CompanyFixture company;

    // Without an original the model starts a new voucher; with one it edits that draft. The fields
    // are filled by position, so their order must match Input.
    VoucherEditorModel::Input input(std::optional<VoucherDetail> original = std::nullopt) const
    {
        return {company.year,
                company.database.observeAccounts().current(),
                std::move(original),
                {},
                true,
                LegalForm::limitedCompany,
                {}};
    }

    BookingTemplate templateNamed(const std::string& name) const
    {
        for (const auto& t : company.database.observeTemplates().current()) {
            if (t.name == name)
                return t;
        }
        // Records the failure without ending the test, since a fatal assertion cannot be used in a
        // function that returns a value.
        ADD_FAILURE() << "no template " << name;
        return {};
    }

    Attachment importFile(const std::string& name, std::string_view bytes) const
    {
        testing::writeFile(company.folder / name, bytes);
        return company.database.importAttachment(company.folder / name).attachment;
    }

    // Lines as (account, debit, credit) for compact comparison.
    static std::vector<std::tuple<std::optional<std::int64_t>, Money, Money>>
    shape(const VoucherEditorModel& model)
    {
        std::vector<std::tuple<std::optional<std::int64_t>, Money, Money>> result;
        // An empty side is shown as zero, so shape() cannot tell "nothing typed" from a typed 0;
        // tests that care look at the optionals directly.
        for (const auto& l : model.lines())
            result.emplace_back(
                l.account, l.debit.value_or(Money::zero), l.credit.value_or(Money::zero));
        return result;
    }
};

TEST_F(VoucherEditorModelTest, NewVoucherIsDatedTodayOrOnTheYearsLastDay)
{
    struct Case
    {
        const char* now;
        const char* expected;
    } cases[] = {
        {"2025-03-15 09:00:00", "2025-03-15"},
        // 23:30 UTC on New Year's Eve is already 2026 in Stockholm: outside the year.
        {"2025-12-31 23:30:00", "2025-12-31"},
        {"2026-02-01 12:00:00", "2025-12-31"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        // The clock has to be set before the model is built, because the default date is chosen in
        // the constructor.
        company.clock.set(utc(c.now));
        VoucherEditorModel model(input(), company.database);
        EXPECT_EQ(model.date(), day(c.expected));
        EXPECT_EQ(model.series(), VoucherSeries::general);
        EXPECT_EQ(model.text(), "");
        ASSERT_EQ(model.lines().size(), 2u);
        EXPECT_EQ(model.lines()[0].account, std::nullopt);
        // The setters find a line by its id, so even two blank lines need different ones.
        EXPECT_NE(model.lines()[0].id, model.lines()[1].id);
        EXPECT_TRUE(model.attachments().empty());
        EXPECT_FALSE(model.previewed());
    }
}

TEST_F(VoucherEditorModelTest, OpeningADraftSplitsAmountsIntoDebitAndCreditWithNewIds)
{
    // Positive amounts are debits and negative ones credits: -500 must open as 500 in credit. Zero
    // belongs to neither side.
    auto draft = company.draft(
        day("2025-02-10"),
        {{5410, Money::kronor(500)}, {1930, Money::kronor(-500)}, {3740, Money::zero, "öres"}});
    draft.voucher.series = VoucherSeries::vat;
    VoucherEditorModel model(input(draft), company.database);
    EXPECT_EQ(model.date(), day("2025-02-10"));
    EXPECT_EQ(model.series(), VoucherSeries::vat);
    EXPECT_EQ(model.counterparty(), "Kontorsvaruhuset");
    const std::vector<std::tuple<std::optional<std::int64_t>, Money, Money>> expected{
        {5410, Money::kronor(500), Money::zero},
        {1930, Money::zero, Money::kronor(500)},
        {3740, Money::zero, Money::zero}};
    EXPECT_EQ(shape(model), expected);
    // shape() would also show zeros for typed zeros; this makes sure both sides are really empty.
    EXPECT_FALSE(model.lines()[2].debit || model.lines()[2].credit);
    EXPECT_EQ(model.lines()[2].note, "öres");
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NE(model.lines()[i].id, draft.lines[i].id);

    // A draft stored without lines still opens with two blank ones to type in.
    draft.lines.clear();
    VoucherEditorModel empty(input(draft), company.database);
    EXPECT_EQ(empty.lines().size(), 2u);
}

TEST_F(VoucherEditorModelTest, AddLineTakesUpTheDifferenceAndAmountsClearTheOtherSide)
{
    VoucherEditorModel model(input(), company.database);
    const Uuid first = model.lines()[0].id;
    const Uuid second = model.lines()[1].id;
    // Debit 1250 against credit 1000 leaves 250 missing in credit, which the added line fills in.
    model.setDebit(first, Money::kronor(1250));
    model.setCredit(second, Money::kronor(1000));
    model.addLine();
    EXPECT_EQ(model.lines().back().credit, Money::kronor(250));
    EXPECT_FALSE(model.lines().back().debit);

    // Money counts in hundredths, so 25050 is 250,50 kr: credits become 1250,50 against 1250 in
    // debit, and the next line gets 50 öre in debit.
    model.setCredit(model.lines().back().id, Money(25050)); // credits now exceed by 0,50
    model.addLine();
    EXPECT_EQ(model.lines().back().debit, Money(50));
    // The voucher balances now, so there is no difference to take up and the new line is blank
    // apart from its id.
    model.addLine();
    EXPECT_EQ(model.lines().back(), (EditableLine{model.lines().back().id, {}, {}, {}, {}}));

    // A typed debit clears the credit; emptying the debit leaves the credit alone.
    model.setDebit(second, Money::kronor(100));
    EXPECT_FALSE(model.lines()[1].credit);
    model.setCredit(second, Money::kronor(7));
    model.setDebit(second, std::nullopt);
    EXPECT_EQ(model.lines()[1].credit, Money::kronor(7));

    EXPECT_TRUE(model.canRemoveLines());
    // The loop ends by itself because canRemoveLines() turns false at two lines.
    while (model.canRemoveLines())
        model.removeLine(model.lines().back().id);
    EXPECT_EQ(model.lines().size(), 2u);
}

// What counts as typed work, for the question before closing: anything saving would keep that
// differs from what the editor opened with. Blank lines, which saving drops, count as none.
TEST_F(VoucherEditorModelTest, ChangesAreWhatSavingWouldKeepThatDiffers)
{
    auto draft = company.draft(
        day("2025-03-01"), {{6110, Money::kronor(5)}, {1930, Money::kronor(-5)}}, "Pennor");
    const Attachment receipt = importFile("kvitto.pdf", "%PDF kvitto");

    // The amount case types the same 5 kr on the other side: the figure is unchanged but the sign
    // is not, so it counts. A note of one space counts too, since notes are kept exactly as typed.
    const struct
    {
        const char* name;
        std::function<void(VoucherEditorModel&)> edit;
        bool changes;
    } cases[] = {
        {"nothing", [](VoucherEditorModel&) {}, false},
        {"a line added to a balanced voucher", [](VoucherEditorModel& m) { m.addLine(); }, false},
        {"text", [](VoucherEditorModel& m) { m.setText("Pennor och sudd"); }, true},
        {"text typed back", [](VoucherEditorModel& m) { m.setText("Pennor"); }, false},
        {"counterparty", [](VoucherEditorModel& m) { m.setCounterparty("Bokhandeln"); }, true},
        {"date", [](VoucherEditorModel& m) { m.setDate(day("2025-03-02")); }, true},
        {"series", [](VoucherEditorModel& m) { m.setSeries(VoucherSeries::closing); }, true},
        {"an amount",
         [](VoucherEditorModel& m) { m.setCredit(m.lines()[0].id, Money::kronor(5)); },
         true},
        {"an account", [](VoucherEditorModel& m) { m.setAccount(m.lines()[0].id, 6071); }, true},
        {"a note", [](VoucherEditorModel& m) { m.setNote(m.lines()[0].id, " "); }, true},
        {"a document", [&](VoucherEditorModel& m) { m.addFromInbox(receipt); }, true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own model, so that no earlier edit can make hasChanges() true.
        VoucherEditorModel model(input(draft), company.database);
        c.edit(model);
        EXPECT_EQ(model.hasChanges(), c.changes);
    }
    VoucherEditorModel fresh(input(), company.database);
    EXPECT_FALSE(fresh.hasChanges());
    fresh.addLine();
    fresh.setText("  ");
    EXPECT_TRUE(fresh.hasChanges()) << "spaces typed are typed";
}

TEST_F(VoucherEditorModelTest, BalancedNeedsZeroDifferenceAndSomeAmount)
{
    // Each pair is debit and credit. Equal totals are not enough: two zero amounts have no
    // difference either, yet are not balanced.
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::optional<Money>, std::optional<Money>>> lines;
        bool balanced;
    } cases[] = {
        {"blank lines", {{}, {}}, false},
        {"zero amounts on accounts", {{Money::zero, {}}, {{}, Money::zero}}, false},
        {"100 each way", {{Money::kronor(100), {}}, {{}, Money::kronor(100)}}, true},
        {"unequal", {{Money::kronor(100), {}}, {{}, Money::kronor(90)}}, false},
        {"three lines",
         {{Money::kronor(100), {}}, {{}, Money::kronor(60)}, {{}, Money::kronor(40)}},
         true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoucherEditorModel model(input(), company.database);
        // The lines are added while the model is still empty, so none of them is prefilled with a
        // difference.
        while (model.lines().size() < c.lines.size())
            model.addLine();
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const Uuid id = model.lines()[i].id;
            // Every line gets an account, even a blank one, so the outcome rests on the amounts
            // alone.
            model.setAccount(id, 1930);
            model.setDebit(id, c.lines[i].first);
            // Passing an empty credit after a debit is harmless, because emptying one side leaves
            // the other alone.
            model.setCredit(id, c.lines[i].second);
        }
        EXPECT_EQ(model.isBalanced(), c.balanced);
        EXPECT_EQ(model.difference(), model.debitTotal() - model.creditTotal());
    }
}

TEST_F(VoucherEditorModelTest, SaveKeepsWhatMattersAndRefusesALineWithoutAccount)
{
    VoucherEditorModel model(input(), company.database);
    model.setText("  Skruv och plugg\t");
    model.setCounterparty(" Järnhandeln ");
    // Both lines are added before any amount is typed; added later, they would take up the
    // difference and not be blank.
    model.addLine();
    model.addLine();
    const auto& l = model.lines();
    model.setAccount(l[0].id, 5460);
    model.setDebit(l[0].id, Money::kronor(100));
    model.setNote(l[0].id, "  med mellanslag ");
    // l[1] stays blank and is dropped; the positions after it close up.
    model.setAccount(l[2].id, 1930);
    model.setCredit(l[2].id, Money::kronor(100));
    model.setAccount(l[3].id, 3740); // account, zero amount: kept as a zero line

    // The text and counterparty lose their surrounding spaces and the tab here, while the note
    // further down keeps its own.
    const VoucherDetail detail = model.finishedDetail();
    EXPECT_EQ(detail.voucher.text, "Skruv och plugg");
    EXPECT_EQ(detail.voucher.counterparty, "Järnhandeln");
    EXPECT_EQ(detail.voucher.createdAt, company.clock.now());
    EXPECT_EQ(detail.voucher.status, VoucherStatus::draft);
    EXPECT_FALSE(detail.voucher.number);
    ASSERT_EQ(detail.lines.size(), 3u);
    EXPECT_EQ(detail.lines[0].note, "  med mellanslag ");
    EXPECT_EQ(detail.lines[1].account, 1930);
    // l[2] was third in the editor and becomes position 1, counted from zero, once the blank line
    // before it is gone. Its credit of 100 is stored as -100, and it keeps the id it had in the
    // editor.
    EXPECT_EQ(detail.lines[1].position, 1);
    EXPECT_EQ(detail.lines[1].amount, Money::kronor(-100));
    EXPECT_EQ(detail.lines[1].id, l[2].id);
    EXPECT_EQ(detail.lines[2].amount, Money::zero);

    // The message names the line by its amount, whichever side it is on: 123450 hundredths read as
    // 1 234,50 with a no-break space between the thousands. A line with just a note reads as 0,00.
    struct Case
    {
        const char* name;
        std::optional<Money> debit;
        std::optional<Money> credit;
        std::string note;
        const char* message;
    } cases[] = {
        {"note only", {}, {}, "x", "Raden med 0,00 kr saknar konto."},
        {"credit", {}, Money::kronor(100), "", "Raden med 100,00 kr saknar konto."},
        {"debit", Money(123450), {}, "", "Raden med 1\u00a0234,50 kr saknar konto."},
        {"a note of spaces keeps its line", {}, {}, " ", "Raden med 0,00 kr saknar konto."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoucherEditorModel refused(input(), company.database);
        // The second line is the faulty one; the first stays blank and must not be blamed for its
        // missing account.
        const Uuid bad = refused.lines()[1].id;
        refused.setDebit(bad, c.debit);
        refused.setCredit(bad, c.credit);
        refused.setNote(bad, c.note);
        refused.addLine(); // a second line without account: the first one is named
        // Overwrites whatever difference addLine() filled in, so the later line has an amount of
        // its own that must not turn up in the message.
        refused.setCredit(refused.lines()[2].id, Money::kronor(999));
        bool called = false;
        // The refusal comes before the callback, so nothing can be written from a half-finished
        // voucher.
        EXPECT_FALSE(refused.save(false, [&](const VoucherDetail&, bool) { called = true; }));
        EXPECT_FALSE(called);
        EXPECT_EQ(messageOf(refused.error()), c.message);
    }
}

TEST_F(VoucherEditorModelTest, PostingThroughTheDatabaseGivesA1AndAnAuditEvent)
{
    VoucherEditorModel model(input(), company.database);
    model.setText("Kontorsmaterial");
    model.setCounterparty("Kontorsvaruhuset");
    model.setAccount(model.lines()[0].id, 6110);
    model.setDebit(model.lines()[0].id, Money::kronor(400));
    model.setAccount(model.lines()[1].id, 1930);
    model.setCredit(model.lines()[1].id, Money::kronor(400));
    // The log may already hold events from setting up the company, so only those after this count
    // are compared.
    const auto before = company.auditLog().size();
    // The model does not write by itself: the callback gets the finished detail and the flag
    // passed to save(), and picks posting or storing a draft.
    ASSERT_TRUE(model.save(true, [&](const VoucherDetail& detail, bool post) {
        if (post)
            company.database.post(detail);
        else
            company.database.saveDraft(detail);
    }));
    const auto vouchers = company.database.observeVouchers(company.year.id).current();
    ASSERT_EQ(vouchers.size(), 1u);
    EXPECT_EQ(vouchers[0].voucher.reference(), "A1");
    const auto events = company.auditLogSince(before);
    ASSERT_EQ(events.size(), 1u);
    // rfind with position 0 tests the beginning only, so the rest of the summary may change
    // freely. The date is the fixture clock's day, as none was set on the model.
    EXPECT_EQ(events[0].summary.rfind("Bokförde A1 (2025-03-15) Kontorsmaterial", 0), 0u);
}

// Amounts at the books' bound whose debits together pass it: kept as a draft, refused in Swedish
// before a posting starts.
TEST_F(VoucherEditorModelTest, DebitsPastTheBooksBoundAreNotPosted)
{
    VoucherEditorModel model(input(), company.database);
    model.setText("Stort");
    model.setCounterparty("Motpart");
    model.addLine();
    model.addLine();
    const auto& l = model.lines();
    // Two debits at the bound meet two credits at the bound. Each amount is allowed and the
    // difference is zero, so only the total, twice the bound, can cause the refusal.
    for (std::size_t i = 0; i < 4; ++i) {
        model.setAccount(l[i].id, i < 2 ? 6110 : 1930);
        if (i < 2)
            model.setDebit(l[i].id, Money::largestInBooks);
        else
            model.setCredit(l[i].id, Money::largestInBooks);
    }
    const auto store = [&](const VoucherDetail& detail, bool post) {
        if (post)
            company.database.post(detail);
        else
            company.database.saveDraft(detail);
    };
    EXPECT_FALSE(model.save(true, store));
    EXPECT_EQ(messageOf(model.error()),
              "Verifikationens summa blir för stor. Bokföringen räknar med belopp på högst "
              "999\u00A0999\u00A0999\u00A0999\u00A0999,99 kr.");
    // The same model saves as a draft right after the refused posting, so a failed save leaves it
    // usable.
    EXPECT_TRUE(model.save(false, store));
    EXPECT_FALSE(
        company.database.observeVouchers(company.year.id).current().front().voucher.isPosted());
}

TEST_F(VoucherEditorModelTest, EditingADraftKeepsItsIdentityAndAFailedPostKeepsEverything)
{
    auto draft = company.draft(day("2025-03-01"), {{6110, Money::kronor(400)}});
    // Set by hand, so that a creation time kept from the draft can be told from one taken anew
    // from the clock on saving.
    draft.voucher.createdAt = utc("2025-03-01 08:00:00");
    company.database.saveDraft(draft);

    VoucherEditorModel model(input(draft), company.database);
    model.setText("Ändrad text");
    const auto store = [&](const VoucherDetail& detail, bool post) {
        if (post)
            company.database.post(detail);
        else
            company.database.saveDraft(detail);
    };
    ASSERT_TRUE(model.save(false, store));
    // Looking it up by the draft's own id shows that saving updated that voucher instead of making
    // another.
    auto stored = company.database.observeVoucher(draft.voucher.id).current();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->voucher.text, "Ändrad text");
    EXPECT_EQ(stored->voucher.createdAt, utc("2025-03-01 08:00:00"));

    // One line only: the posting rules refuse, the draft stays as it was stored.
    const auto linesBefore = model.lines();
    // save() catches what goes wrong and returns false; the reason is read from error()
    // afterwards.
    EXPECT_FALSE(model.save(true, store));
    EXPECT_EQ(messageOf(model.error()), "En verifikation behöver minst två konteringsrader.");
    EXPECT_EQ(model.lines(), linesBefore);
    EXPECT_EQ(model.text(), "Ändrad text");
    EXPECT_FALSE(company.database.observeVoucher(draft.voucher.id).current()->voucher.isPosted());
}

TEST_F(VoucherEditorModelTest, TemplatesApplyOnAChangeOnlyWithThePaymentAccountOfTheLegalForm)
{
    VoucherEditorModel model(input(), company.database);
    model.setTemplates(company.database.observeTemplates().current());
    const BookingTemplate office = templateNamed("Kontorsmaterial 25 %");
    auto& panel = model.panel();

    panel.setTemplateId(office.id); // no amount yet: nothing
    EXPECT_EQ(model.lines().size(), 2u);
    EXPECT_FALSE(model.lines()[0].account);
    // 1250 kr includes 25 % VAT: 1250 / 1.25 = 1000 net and 250 VAT in debit, with the full 1250
    // in credit on the payment account.
    panel.setAmount(Money(125000));
    using Shape = std::vector<std::tuple<std::optional<std::int64_t>, Money, Money>>;
    EXPECT_EQ(shape(model),
              (Shape{{6110, Money::kronor(1000), Money::zero},
                     {2641, Money::kronor(250), Money::zero},
                     {1930, Money::zero, Money::kronor(1250)}}));
    EXPECT_EQ(model.text(), "Kontorsmaterial 25 %");

    // The payment source alone applies again; the private money of a limited company is 2893.
    panel.setPayment(PaymentSource::privateMoney);
    // Index 2 is the payment line; its account follows the chosen source while the other lines
    // stay on theirs.
    EXPECT_EQ(std::get<0>(shape(model)[2]), 2893);
    panel.setPayment(PaymentSource::cash);
    EXPECT_EQ(std::get<0>(shape(model)[2]), 1910);

    // Hand edits stay until the next change; a refreshed list, the same template again, zero,
    // or no template apply nothing.
    model.setNote(model.lines()[0].id, "handskrivet");
    model.setTemplates(company.database.observeTemplates().current());
    panel.setTemplateId(office.id);
    // Applying the template would rebuild the lines and lose the note, so the note's survival
    // proves that none of these four calls applied it.
    panel.setAmount(Money::zero);
    panel.setTemplateId(std::nullopt);
    EXPECT_EQ(model.lines()[0].note, "handskrivet");

    // A negative amount is taken without its sign; a user's text stays.
    model.setText("Pennor");
    // The amount is still zero from above, so choosing the template does nothing yet; the next
    // call is the one that applies it.
    panel.setTemplateId(office.id);
    panel.setAmount(Money(-125000));
    EXPECT_EQ(std::get<2>(shape(model)[2]), Money::kronor(1250));
    EXPECT_EQ(model.text(), "Pennor");
}

TEST_F(VoucherEditorModelTest, AStartingAmountWaitsForATemplate)
{
    // A bank payment hands its amount over: nothing is booked until a template is chosen.
    auto started = input();
    started.templateAmountValue = Money::kronor(1250);
    VoucherEditorModel model(started, company.database);
    model.setTemplates(company.database.observeTemplates().current());
    EXPECT_EQ(model.panel().amount(), Money::kronor(1250));
    EXPECT_FALSE(model.lines()[0].account);

    // Choosing the template is enough, because the amount has been waiting in the panel since the
    // model was built.
    model.panel().setTemplateId(templateNamed("Kontorsmaterial 25 %").id);
    EXPECT_EQ(model.debitTotal(), Money::kronor(1250));
    EXPECT_TRUE(model.isBalanced());
}

TEST_F(VoucherEditorModelTest, TemplateTextFollowsTheTemplateAndFewPairsGetABlankLine)
{
    VoucherEditorModel model(input(), company.database);
    model.setTemplates(company.database.observeTemplates().current());
    // Called directly, past the panel: the last argument is the account that the payment line
    // gets.
    model.applyTemplate(templateNamed("Lokalhyra (utan moms)"), Money::kronor(8000), 1930);
    EXPECT_EQ(model.text(), "Lokalhyra (utan moms)");
    // The text still equals the previous template's name, so it is replaced. Once the user has
    // typed something, even a single space, it stays.
    model.applyTemplate(templateNamed("Bankavgifter (utan moms)"), Money::kronor(50), 1930);
    EXPECT_EQ(model.text(), "Bankavgifter (utan moms)");
    model.setText(" ");
    model.applyTemplate(templateNamed("Lokalhyra (utan moms)"), Money::kronor(8000), 1930);
    EXPECT_EQ(model.text(), " ");

    BookingTemplate single;
    single.name = "En rad";
    single.lines = {
        TemplateLine{6110, TemplateLine::Side::debit, TemplateLine::Part::amount, false}};
    // No payment account is needed, as the template has no payment line.
    model.applyTemplate(single, Money::kronor(10), std::nullopt);
    ASSERT_EQ(model.lines().size(), 2u);
    EXPECT_EQ(model.lines()[0].account, 6110);
    EXPECT_FALSE(model.lines()[1].account);
    // One blank line is added when a template gives fewer than two; the lines are not filled up to
    // two. One template line gives 2 in total, none gives 1.
    single.lines.clear();
    model.applyTemplate(single, Money::kronor(10), std::nullopt);
    EXPECT_EQ(model.lines().size(), 1u);
}

TEST_F(VoucherEditorModelTest, ATemplateThatReplacesWrittenLinesCanBeUndone)
{
    VoucherEditorModel model(input(), company.database);
    model.setTemplates(company.database.observeTemplates().current());
    // A template over blank lines replaces nothing of the user's.
    model.applyTemplate(templateNamed("Lokalhyra (utan moms)"), Money::kronor(8000), 1930);
    EXPECT_FALSE(model.canUndoTemplate());

    VoucherEditorModel written(input(), company.database);
    written.setTemplates(company.database.observeTemplates().current());
    written.setText("Kontorsmaterial");
    const Uuid first = written.lines()[0].id;
    written.setAccount(first, 6110);
    written.setDebit(first, Money::kronor(120));
    // Compared by shape rather than by line, so the check does not depend on the ids.
    const auto before = shape(written);
    written.applyTemplate(templateNamed("Lokalhyra (utan moms)"), Money::kronor(8000), 1930);
    ASSERT_TRUE(written.canUndoTemplate());
    // Another amount for the same template keeps the user's lines to go back to, not the
    // template's.
    written.applyTemplate(templateNamed("Lokalhyra (utan moms)"), Money::kronor(9000), 1930);
    ASSERT_TRUE(written.canUndoTemplate());
    EXPECT_NE(shape(written), before);

    // One undo goes back past both applications, straight to the 120 kr typed on 6110.
    written.undoTemplate();
    EXPECT_EQ(shape(written), before);
    EXPECT_EQ(written.text(), "Kontorsmaterial");
    EXPECT_FALSE(written.canUndoTemplate());
    EXPECT_FALSE(written.panel().templateId());
}

// Builds its own company instead of using the shared fixture, which is created without this legal
// form.
TEST(VoucherEditorModelSoleProprietorTest, PrivateMoneyIsTheOwnersAccount)
{
    CompanyFixture company(LegalForm::soleProprietorship);
    BookingTemplate cashPurchase;
    cashPurchase.id = Uuid::random();
    cashPurchase.name = "Inköp";
    cashPurchase.lines = {
        TemplateLine{5460, TemplateLine::Side::debit, TemplateLine::Part::amount, false},
        TemplateLine{1930, TemplateLine::Side::credit, TemplateLine::Part::amount, true}};
    // The account list is left empty, so applying a template does not depend on it.
    VoucherEditorModel model({company.year, {}, {}, {}, true, LegalForm::soleProprietorship, {}},
                             company.database);
    model.setTemplates({cashPurchase});
    // The amount comes last on purpose: until then nothing is applied, so the payment source is
    // already chosen when the lines are first written.
    model.panel().setTemplateId(cashPurchase.id);
    model.panel().setPayment(PaymentSource::privateMoney);
    model.panel().setAmount(Money::kronor(10));
    // 2018 here against 2893 for a limited company, from the same payment source.
    EXPECT_EQ(model.lines()[1].account, 2018);
    EXPECT_EQ(model.panel().paymentLabel(), "Betalt med");
    EXPECT_EQ(std::string(title(PaymentSource::privateMoney, model.panel().legalForm())),
              "Privata pengar (2018)");
}

TEST_F(VoucherEditorModelTest, VatNoticeNeedsADeclaredPeriodAndAVatAccount)
{
    VatReturn declared;
    declared.start = day("2025-01-01");
    declared.end = day("2025-03-31");

    // Both conditions are varied: 2650 falls inside the period but raises no notice, and 2641
    // raises none on 1 April. The period's last day, 31 March, still counts as inside.
    struct Case
    {
        const char* date;
        std::int64_t account;
        bool shown;
    } cases[] = {
        {"2025-02-10", 2641, true},
        {"2025-02-10", 2650, false},
        {"2025-04-01", 2641, false},
        {"2025-03-31", 2610, true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        VoucherEditorModel model(input(), company.database);
        model.setFiledVatReturns({declared});
        model.setDate(day(c.date));
        model.setAccount(model.lines()[0].id, c.account);
        EXPECT_EQ(model.vatNotice().has_value(), c.shown);
        if (c.shown) {
            EXPECT_EQ(*model.vatNotice(),
                      "Momsperioden 2025-01-01 – 2025-03-31 är redan deklarerad. Bokför du moms "
                      "här behöver deklarationen rättas.");
        }
    }
}

TEST_F(VoucherEditorModelTest, TheYearFollowsTheDateToAnOpenYear)
{
    // The closed copy shares its id and dates with the open year, so the status alone decides
    // which of them is accepted.
    FiscalYear next = company.year.next();
    FiscalYear closedNext = next;
    closedNext.status = FiscalYearStatus::closed;

    VoucherEditorModel model(input(), company.database);
    // The date lies outside the model's year, so handing over a list of years makes it look for
    // another one.
    model.setDate(day("2026-02-01"));
    model.setYears({closedNext, company.year});
    EXPECT_EQ(model.year(), company.year); // a closed year is skipped
    model.setYears({next, company.year});
    EXPECT_EQ(model.year(), next);

    // A year that holds the date stays, closed or not.
    auto closedInput = input();
    closedInput.year.status = FiscalYearStatus::closed;
    VoucherEditorModel inClosed(closedInput, company.database);
    // Has the same dates under another id and comes first in the list, so a model that searched
    // again would pick it; staying put shows that the current year is checked first.
    FiscalYear overlapping = company.year;
    overlapping.id = Uuid::random();
    inClosed.setYears({overlapping, closedInput.year});
    EXPECT_EQ(inClosed.year(), closedInput.year);
}

TEST_F(VoucherEditorModelTest, AttachingAddsOnceAndRefusesAnotherVouchersDocument)
{
    const Attachment receipt = importFile("kvitto.pdf", "%PDF-1 kvitto");
    const Attachment invoice = importFile("faktura.pdf", "%PDF-1 faktura");
    VoucherEditorModel model(input(), company.database);
    model.setInbox(company.database.observeInbox().current());
    EXPECT_EQ(model.inboxOffers().size(), 2u);

    model.attachImported({receipt, invoice});
    // The last document of a batch becomes the previewed one.
    EXPECT_EQ(model.previewed()->id, invoice.id);
    model.attachImported({receipt}); // already listed: no second chip, previewed again
    EXPECT_EQ(model.attachments().size(), 2u);
    EXPECT_EQ(model.previewed()->id, receipt.id);
    // Documents already attached here are left out of the offers, so neither can be picked twice.
    EXPECT_TRUE(model.inboxOffers().empty());

    // Removing the previewed document moves the preview to the one that remains; removing the last
    // one clears it.
    model.removeAttachment(receipt.id);
    EXPECT_EQ(model.previewed()->id, invoice.id);
    model.removeAttachment(invoice.id);
    EXPECT_FALSE(model.previewed());
    model.addFromInbox(invoice);
    EXPECT_EQ(model.previewed()->id, invoice.id);

    // Documents of another draft and of a posted voucher stay where they are.
    const Attachment ofDraft = importFile("utkast.pdf", "%PDF-1 utkast");
    auto otherDraft = company.draft(day("2025-03-02"), {{6110, Money::kronor(1)}});
    otherDraft.attachments = {ofDraft};
    company.database.saveDraft(otherDraft);
    const Attachment ofPosted = importFile("bokford.pdf", "%PDF-1 bokförd");
    auto posted =
        company.draft(day("2025-03-03"), {{6110, Money::kronor(1)}, {1930, Money::kronor(-1)}});
    posted.attachments = {ofPosted};
    // The number is given on posting, so the expected message has to be built from the returned
    // voucher.
    const std::string reference = *company.database.post(posted).reference();
    const std::string ofPostedMessage =
        "Filen bokford.pdf finns redan som underlag till " + reference + ".";

    struct Case
    {
        Attachment attachment;
        std::string message;
    } cases[] = {
        {ofDraft, "Underlaget hör redan till ett annat utkast."},
        {ofPosted, ofPostedMessage},
        // The same receipt imported again under another name is the stored document: the refusal
        // names the file as the voucher holds it.
        {importFile("kvitto-igen.pdf", "%PDF-1 bokförd"), ofPostedMessage},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Clears the previous refusal, so the message compared below can only come from this case.
        model.clearError();
        model.attachImported({c.attachment});
        EXPECT_EQ(messageOf(model.error()), c.message);
        // Only the invoice from above is attached; a refused document is not added.
        EXPECT_EQ(model.attachments().size(), 1u);
    }
    // The draft's own documents are its own.
    VoucherEditorModel editing(
        input(company.database.observeVoucher(otherDraft.voucher.id).current()), company.database);
    // The draft opened with this document already attached, so it is neither refused nor listed a
    // second time.
    editing.attachImported({ofDraft});
    EXPECT_FALSE(editing.error());
    EXPECT_EQ(editing.attachments().size(), 1u);
}

} // namespace
} // namespace varnolt

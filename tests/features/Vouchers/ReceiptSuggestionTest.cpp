/*
 * Checks how a suggestion read from a receipt becomes a voucher: counterparty, text, date, fiscal
 * year, template and booked lines. Most tests drive VoucherEditorModel directly through
 * useReceipt(). The last two follow the reading itself, where receiptReadingToStart() hands out a
 * ticket, receiptRead() brings the result back under it, and a result with an overtaken ticket is
 * dropped. The final test runs the same path through the VoucherEditor widget, with readings on
 * background threads that finish in a forced order.
 */
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "features/Vouchers/TemplatePanel.h"
#include "features/Vouchers/VoucherEditor.h"
#include "features/Vouchers/VoucherEditorModel.h"
#include "support/CompanyFixture.h"
#include "support/qt/WidgetTesting.h"
#include "ui/AccountField.h"
#include "ui/Background.h"
#include "ui/MoneyField.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;

using Shape = std::vector<std::tuple<std::optional<std::int64_t>, Money, Money>>;

// Reduces the lines to account, debit and credit, leaving out ids and notes so that they compare
// against literals. An empty amount and a zero amount look the same here.
Shape shape(const VoucherEditorModel& model)
{
    Shape result;
    for (const auto& l : model.lines())
        result.emplace_back(
            l.account, l.debit.value_or(Money::zero), l.credit.value_or(Money::zero));
    return result;
}

ReceiptSuggestion receipt(std::optional<std::string> merchant,
                          std::optional<Day> date,
                          std::optional<Money> total,
                          std::optional<VatRate> rate = std::nullopt,
                          std::optional<Money> vat = std::nullopt)
{
    // The struct takes the VAT amount before the rate, the reverse of this helper's parameters, so
    // that tests can give a rate and leave the amount out.
    return ReceiptSuggestion{std::move(merchant), date, total, vat, rate};
}

// Each call to model() builds a fresh editor from the database's current accounts, templates and
// years, so cases do not affect one another. Purchases that should count as last used are posted
// before the receipt is used.
class ReceiptSuggestionTest : public ::testing::Test
{
protected:
    CompanyFixture company;

    VoucherEditorModel::Input input() const
    {
        // The values are positional and must follow the field order of Input. Tests that need
        // documents fill in attachments afterwards.
        return {company.year,
                company.database.observeAccounts().current(),
                std::nullopt,
                {},
                true,
                LegalForm::limitedCompany,
                {}};
    }

    std::unique_ptr<VoucherEditorModel> model() const
    {
        auto made = std::make_unique<VoucherEditorModel>(input(), company.database);
        made->setTemplates(company.database.observeTemplates().current());
        made->setYears(company.database.observeFiscalYears().current());
        return made;
    }

    // A posted purchase from `counterparty` on `account`, so that it is the last-used one.
    void postPurchase(const std::string& counterparty, std::int64_t account)
    {
        // The two signed amounts sum to zero: 80 kr on the given account against -80 kr on 1930.
        VoucherDetail detail = company.draft(
            day("2025-02-01"), {{account, Money::kronor(80)}, {1930, Money::kronor(-80)}});
        // Has to be set before post(), and spelled as the editor will spell it: the merchant "KAFÉ
        // NORD" is looked up as "Kafé Nord".
        detail.voucher.counterparty = counterparty;
        company.database.post(detail);
    }

    // The name is part of the content, so two imports differ in their bytes and not just in their
    // file names.
    Attachment importFile(const std::string& name) const
    {
        testing::writeFile(company.folder / name, "kvitto " + name);
        return company.database.importAttachment(company.folder / name).attachment;
    }
};

// With no earlier purchase from the merchant, the cost line has an amount but no account. VAT is
// taken out of the gross total, as 125 × 25 / 125 = 25, and the cost is what remains, so debit and
// credit agree even after rounding: 10001 öre gives 1072 in VAT and 10001 - 1072 = 8929 in cost.
TEST_F(ReceiptSuggestionTest, UsingAReceiptWithoutTemplateWritesCostVatAndPayment)
{
    struct Case
    {
        const char* name;
        ReceiptSuggestion suggestion;
        Shape lines;
    } cases[] = {
        {"25 % in 125,00",
         receipt("KAFÉ NORD", std::nullopt, Money::kronor(125), VatRate::twentyFive),
         {{std::nullopt, Money::kronor(100), Money::zero},
          {2641, Money::kronor(25), Money::zero},
          {1930, Money::zero, Money::kronor(125)}}},
        {"no VAT at 0 %",
         receipt("KAFÉ NORD", std::nullopt, Money::kronor(125), VatRate::zero),
         {{std::nullopt, Money::kronor(125), Money::zero},
          {1930, Money::zero, Money::kronor(125)}}},
        {"a found VAT amount wins over the rate",
         receipt("KAFÉ NORD", std::nullopt, Money::kronor(112), VatRate::twelve, Money::kronor(12)),
         {{std::nullopt, Money::kronor(100), Money::zero},
          {2641, Money::kronor(12), Money::zero},
          {1930, Money::zero, Money::kronor(112)}}},
        // The VAT in 100,01 at 12 % is 10,7153…: rounded to whole öre.
        {"the VAT in a gross amount is rounded",
         receipt("KAFÉ NORD", std::nullopt, Money(10001), VatRate::twelve),
         {{std::nullopt, Money(8929), Money::zero},
          {2641, Money(1072), Money::zero},
          {1930, Money::zero, Money(10001)}}},
        // Far beyond any receipt: computed in parts, nothing overflows.
        {"the largest amount",
         receipt("KAFÉ NORD", std::nullopt, Money(INT64_MAX), VatRate::twentyFive),
         {{std::nullopt, Money(INT64_MAX - 1844674407370955161), Money::zero},
          {2641, Money(1844674407370955161), Money::zero},
          {1930, Money::zero, Money(INT64_MAX)}}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = model();
        editor->setNote(editor->lines()[0].id, "kvitto"); // a note alone keeps lines blank
        // Matters for the largest amount, where multiplying the total by the rate before dividing
        // would not fit in 64 bits. A fifth of INT64_MAX ends in ,4 and so rounds down.
        EXPECT_NO_THROW(editor->useReceipt(c.suggestion));
        EXPECT_EQ(shape(*editor), c.lines);
        EXPECT_EQ(editor->counterparty(), "Kafé Nord");
        EXPECT_EQ(editor->text(), "Inköp Kafé Nord");
        // The total reaches the template panel even though no template was chosen, so picking one
        // afterwards starts from the receipt's amount.
        EXPECT_EQ(editor->panel().amount(), c.suggestion.total);
        EXPECT_FALSE(editor->receipt());
    }
}

// An empty typed value counts as not typed and is filled in. A merchant wholly in capitals is
// recased, also for letters such as Å and É, while "Kafé NORD" has mixed case and stays as it is.
// The text is built from the counterparty that ends up in the field, hence "Inköp Bageriet" and
// not the merchant's name.
TEST_F(ReceiptSuggestionTest, NamesAndTextsTheUserTypedAreKept)
{
    struct Case
    {
        const char* typedCounterparty;
        const char* typedText;
        const char* merchant;
        const char* counterparty;
        const char* text;
    } cases[] = {
        {"", "", "KAFÉ NORD", "Kafé Nord", "Inköp Kafé Nord"},
        {"", "", "ÅHLÉNS CITY", "Åhléns City", "Inköp Åhléns City"},
        {"", "", "Kafé NORD", "Kafé NORD", "Inköp Kafé NORD"},
        {"Bageriet", "", "KAFÉ NORD", "Bageriet", "Inköp Bageriet"},
        {"", "Fika med kund", "KAFÉ NORD", "Kafé Nord", "Fika med kund"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.merchant);
        auto editor = model();
        editor->setCounterparty(c.typedCounterparty);
        editor->setText(c.typedText);
        editor->useReceipt(receipt(c.merchant, std::nullopt, std::nullopt));
        EXPECT_EQ(editor->counterparty(), c.counterparty);
        EXPECT_EQ(editor->text(), c.text);
    }
}

// A date in an open year moves both the voucher date and the year. A date in a closed year, or in
// a year that is not listed, leaves both as they were and sets a notice; the voucher then keeps
// its starting date, 2025-03-15.
TEST_F(ReceiptSuggestionTest, TheDateMovesTheYearOrExplainsWhyItCannot)
{
    FiscalYear next = company.year.next();
    FiscalYear earlier = company.year;
    // The copy needs an id of its own, or it would share its identity with the company's open
    // year.
    earlier.id = Uuid::random();
    earlier.start = day("2024-01-01");
    earlier.end = day("2024-12-31");
    earlier.status = FiscalYearStatus::closed;

    struct Case
    {
        const char* date;
        FiscalYear year;
        const char* voucherDate;
        std::optional<std::string> notice;
    } cases[] = {
        {"2025-03-14", company.year, "2025-03-14", std::nullopt},
        {"2026-01-10", next, "2026-01-10", std::nullopt},
        {"2024-06-01",
         company.year,
         "2025-03-15",
         "Kvittot är daterat 2024-06-01, i ett stängt räkenskapsår. Rättelser görs i ett öppet "
         "år."},
        {"2023-06-01",
         company.year,
         "2025-03-15",
         "Kvittot är daterat 2023-06-01, men räkenskapsåret 2023 finns inte i Varnolt. Lägg till "
         "det under Inställningar → Räkenskapsår om kvittot ska bokföras där."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        auto editor = model();
        // Replaces the years that model() took from the database; the closed year exists just in
        // this list.
        editor->setYears({company.year, next, earlier});
        editor->useReceipt(receipt("KAFÉ NORD", day(c.date), Money::kronor(125)));
        EXPECT_EQ(editor->year(), c.year);
        EXPECT_EQ(editor->date(), day(c.voucherDate));
        EXPECT_EQ(editor->receiptNotice(), c.notice);
        // The rest of the suggestion is used all the same.
        EXPECT_EQ(editor->counterparty(), "Kafé Nord");
        // The next "Använd" starts without the notice.
        editor->useReceipt(receipt(std::nullopt, std::nullopt, Money::kronor(1)));
        EXPECT_FALSE(editor->receiptNotice());
    }
}

// The merchant leads to the account last used for it, and that account together with the receipt's
// VAT rate leads to a template. Both must match: 6110 has a template at 25 % but none at 12 % or 6
// %, and then the account alone is used.
TEST_F(ReceiptSuggestionTest, TheLastUsedAccountChoosesAPurchaseTemplate)
{
    postPurchase("Kafé Nord", 6110);
    auto editor = model();
    const auto office = editor->matchingTemplate(6110, VatRate::twentyFive);
    ASSERT_TRUE(office);
    EXPECT_EQ(office->name, "Kontorsmaterial 25 %");
    EXPECT_FALSE(editor->matchingTemplate(6110, VatRate::twelve));
    EXPECT_FALSE(editor->matchingTemplate(1930, VatRate::twentyFive)); // credited, not debited

    // The template panel applies the chosen template to the amount; the payment is the bank.
    editor->useReceipt(receipt("KAFÉ NORD", std::nullopt, Money::kronor(125), VatRate::twentyFive));
    EXPECT_EQ(editor->panel().templateId(), office->id);
    EXPECT_EQ(shape(*editor),
              (Shape{{6110, Money::kronor(100), Money::zero},
                     {2641, Money::kronor(25), Money::zero},
                     {1930, Money::zero, Money::kronor(125)}}));

    // Without a total the template is chosen and nothing is booked.
    auto noTotal = model();
    // The name is already in mixed case here and finds the same purchase as the capitals did
    // above.
    noTotal->useReceipt(receipt("Kafé Nord", std::nullopt, std::nullopt, VatRate::twentyFive));
    EXPECT_EQ(noTotal->panel().templateId(), office->id);
    EXPECT_FALSE(noTotal->lines()[0].account);

    // No matching template: the cost line takes the last-used account.
    auto other = model();
    other->useReceipt(receipt("Kafé Nord", std::nullopt, Money::kronor(125), VatRate::six));
    EXPECT_FALSE(other->panel().templateId());
    EXPECT_EQ(std::get<0>(shape(*other)[0]), 6110);
}

// One account or one amount is enough for the lines to count as started, and the receipt then
// leaves them alone. A note does not count, as the first test shows.
TEST_F(ReceiptSuggestionTest, LinesWithAnAccountOrAnAmountStay)
{
    auto editor = model();
    editor->setAccount(editor->lines()[0].id, 6110);
    const Shape before = shape(*editor);
    editor->useReceipt(receipt("KAFÉ NORD", std::nullopt, Money::kronor(125), VatRate::twentyFive));
    EXPECT_EQ(shape(*editor), before);

    auto typed = model();
    // The amount sits on the second line and has no account, so the check must look at more than
    // the first line and more than accounts.
    typed->setDebit(typed->lines()[1].id, Money::kronor(5));
    typed->useReceipt(receipt("KAFÉ NORD", std::nullopt, Money::kronor(125), VatRate::twentyFive));
    EXPECT_EQ(typed->lines().size(), 2u);
    EXPECT_EQ(typed->lines()[1].debit, Money::kronor(5));
}

// Asking for a reading also marks it as started, so a second call returns nothing until the
// previewed document changes. Each reading carries a ticket, and a result is accepted just for the
// latest one.
TEST_F(ReceiptSuggestionTest, ReadingsFollowThePreviewedDocumentAndStaleOnesAreDropped)
{
    const Attachment first = importFile("kvitto1.txt");
    const Attachment second = importFile("kvitto2.txt");
    auto in = input();
    in.attachments = {first, second};
    VoucherEditorModel editor(in, company.database);

    // No preview was chosen, so the first attachment is the one shown and read.
    const auto opened = editor.receiptReadingToStart();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->attachment.id, first.id);
    EXPECT_FALSE(editor.receiptReadingToStart()); // nothing changed

    editor.preview(second.id);
    const auto changed = editor.receiptReadingToStart();
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->attachment.id, second.id);

    // The first document's result comes late: the banner would describe another document.
    editor.receiptRead(opened->ticket, receipt("FEL", std::nullopt, Money::kronor(1)));
    EXPECT_FALSE(editor.receipt());
    editor.receiptRead(changed->ticket, receipt("KAFÉ NORD", std::nullopt, Money::kronor(125)));
    ASSERT_TRUE(editor.receipt());
    EXPECT_EQ(editor.receipt()->merchant, "KAFÉ NORD");

    // Removing the document keeps the banner but drops what is still being read.
    editor.preview(first.id);
    const auto third = editor.receiptReadingToStart();
    ASSERT_TRUE(third);
    editor.removeAttachment(first.id);
    editor.removeAttachment(second.id);
    EXPECT_FALSE(editor.receiptReadingToStart());
    // This result is empty. If its ticket were still accepted, it would clear the banner that the
    // second document left.
    editor.receiptRead(third->ticket, std::nullopt);
    EXPECT_TRUE(editor.receipt());

    // With an account on a line, a new document is not read.
    editor.attachImported({first});
    editor.setAccount(editor.lines()[0].id, 6110);
    EXPECT_FALSE(editor.receiptReadingToStart());
}

TEST_F(ReceiptSuggestionTest, TheEditorShowsTheBannerAndUsesIt)
{
    const Attachment first = importFile("kvitto1.txt");
    const Attachment second = importFile("kvitto2.txt");
    auto in = input();
    in.attachments = {first, second};
    VoucherEditor editor(in, company.database, [](const VoucherDetail&, bool) {});

    // The first reading waits until the test lets it go, so the second overtakes it.
    std::mutex mutex;
    std::condition_variable released;
    // Read and written under the mutex, since the reading waits on a background thread.
    bool release = false;
    const auto letGo = [&] {
        {
            // The inner scope unlocks before notifying, so the woken reading does not at once
            // block on the mutex.
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
    };

    // The held reading uses the locals above: it is let go and has ended before they go, also
    // when an assertion ends the test early.
    struct AtExit
    {
        // Declared after the editor, mutex and flag, so it is destroyed before them. Letting go
        // comes first, because waiting for a reading that is still held would not end. Letting go
        // twice does no harm.
        std::function<void()> run;

        ~AtExit()
        {
            run();
            EXPECT_TRUE(BackgroundWork::waitForAll());
        }
    } letGoAtExit{letGo};

    // Runs on a background thread and refers to the test's locals. It is set before the editor is
    // shown, so that the first document is read with this function.
    editor.setReceiptReader([&](const std::filesystem::path& file, Day today) {
        EXPECT_EQ(today, day("2025-03-15"));
        if (file == company.database.fileURL(first)) {
            std::unique_lock lock(mutex);
            // The predicate handles spurious wake-ups, and also a release that came before the
            // wait began.
            released.wait(lock, [&] { return release; });
            // A wrong name and amount on purpose: if the late result were accepted, the summary
            // checked below would show "FEL".
            return std::optional(receipt("FEL", std::nullopt, Money::kronor(1)));
        }
        return std::optional(
            receipt("KAFÉ NORD", day("2025-03-14"), Money::kronor(125), VatRate::twentyFive));
    });
    editor.show();
    EXPECT_FALSE(editor.receiptBanner()->isVisible());
    editor.previewDocument(second.id);
    // Processes events while waiting, which lets the background result reach the widget. The first
    // reading is still held, so a visible banner must come from the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.receiptBanner()->isVisible(); }, 10000));
    // The overtaken reading ends; its late result reaches the editor, which must drop it.
    letGo();
    ASSERT_TRUE(testing::waitForBackgroundWork());
    // The banner shows the merchant as read; recasing to "Kafé Nord" happens when the receipt is
    // used.
    EXPECT_EQ(editor.receiptSummary()->text(),
              QStringLiteral("Från kvittot: KAFÉ NORD · 2025-03-14 · 125,00 kr"));
    const QString dir = QStringLiteral(VARNOLT_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    editor.grab().save(dir + QStringLiteral("/editor-receipt-banner.png"));

    editor.useReceiptButton()->click();
    EXPECT_FALSE(editor.receiptBanner()->isVisible());
    EXPECT_EQ(editor.counterpartyField()->text(), QStringLiteral("Kafé Nord"));
    EXPECT_EQ(editor.textField()->text(), QStringLiteral("Inköp Kafé Nord"));
    EXPECT_EQ(editor.model().date(), day("2025-03-14"));
    // Cost, VAT and payment, in that order: 100 kr, 25 kr on 2641 and 125 kr credited. The size is
    // asserted first because the rows are indexed below.
    ASSERT_EQ(editor.rows().size(), 3u);
    EXPECT_EQ(editor.rows()[1].account->number(), 2641);
    EXPECT_EQ(editor.rows()[1].debit->value(), Money::kronor(25));
    EXPECT_EQ(editor.rows()[2].credit->value(), Money::kronor(125));
}

} // namespace
} // namespace varnolt

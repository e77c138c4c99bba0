#include "features/Vouchers/VouchersView.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "database/internal/sqlite/Connection.h"
#include "features/Vouchers/TemplatePanel.h"
#include "features/Vouchers/VoucherDetailView.h"
#include "features/Vouchers/VoucherEditor.h"
#include "features/Vouchers/VoucherTableModel.h"
#include "support/CompanyFixture.h"
#include "support/qt/HeldWriteTesting.h"
#include "support/qt/WidgetTesting.h"
#include "ui/AccountField.h"
#include "ui/ElidedLabel.h"
#include "ui/EmptyState.h"
#include "ui/ItemViews.h"
#include "ui/LoadingState.h"
#include "ui/MessageBox.h"
#include "ui/MoneyField.h"
#include "ui/ObservationRunner.h"
#include "ui/PassedOverLine.h"
#include "ui/RunningWork.h"
#include "ui/SavingState.h"
#include "ui/TextBound.h"
#include "ui/TextStyle.h"

namespace varnolt {
namespace {

using testing::buttonNamed;
using testing::CompanyFixture;
using testing::day;
using testing::openBox;
using testing::screenshot;
using testing::typeAmount;
using testing::waitFor;

QPushButton* actionNamed(VoucherDetailView* view, const QString& text)
{
    for (QPushButton* button : view->actionButtons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Shortcuts act in the active window only.
void activate(QWidget* window)
{
    QApplication::setActiveWindow(window);
    (void)QTest::qWaitForWindowActive(window, 2000);
}

class VouchersViewTest : public ::testing::Test
{
protected:
    CompanyFixture company;

    std::unique_ptr<VouchersView> makeView(std::optional<FiscalYear> year = std::nullopt)
    {
        auto view = std::make_unique<VouchersView>(
            company.database, year.value_or(company.year), LegalForm::limitedCompany);
        view->resize(1200, 700);
        view->show();
        activate(view.get());
        EXPECT_TRUE(waitFor([&] { return !view->showsLoading(); }));
        return view;
    }

    // Fills a new voucher in the editor: 400 kr of office supplies paid from the bank.
    static void fillOfficeSupplies(VoucherEditor* editor)
    {
        QTest::keyClicks(editor->textField(), QStringLiteral("Kontorsmaterial"));
        QTest::keyClicks(editor->counterpartyField(), QStringLiteral("Kontorsvaruhuset"));
        const auto& rows = editor->rows();
        QTest::keyClicks(rows[0].account->numberField(), QStringLiteral("6110"));
        typeAmount(rows[0].debit, QStringLiteral("400"));
        QTest::keyClicks(rows[1].account->numberField(), QStringLiteral("1930"));
        typeAmount(rows[1].credit, QStringLiteral("400"));
    }
};

TEST_F(VouchersViewTest, PostingANewVoucherFromTheJournal)
{
    auto view = makeView();
    EXPECT_EQ(view->title(), QStringLiteral("Verifikationer"));
    EXPECT_EQ(view->subtitle(), QStringLiteral("2025"));
    EXPECT_TRUE(view->toolbar()->isVisible());
    EXPECT_EQ(view->searchField()->placeholderText(),
              QStringLiteral("Sök text, motpart eller nummer"));
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Inga verifikationer"));
    EXPECT_FALSE(view->showsDetail());

    // What the menu item "Ny" (Ctrl+N) runs.
    ASSERT_TRUE(view->newItem());
    EXPECT_EQ(view->newItem()->title, QStringLiteral("Ny verifikation"));
    view->performNewItem();
    VoucherEditor* editor = view->editor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitFor([&] { return editor->templatePanel()->templateMenu()->count() > 1; }));
    EXPECT_FALSE(editor->postButton()->isEnabled());
    EXPECT_FALSE(editor->postButton()->isDefault() || editor->postButton()->autoDefault());
    EXPECT_EQ(editor->postButton()->toolTip(), QStringLiteral("Bokför (Ctrl+Retur)"));
    fillOfficeSupplies(editor);
    EXPECT_TRUE(editor->postButton()->isEnabled());
    EXPECT_EQ(editor->differenceLabel()->text(), QStringLiteral("0,00 kr"));
    screenshot(editor, "editor");
    activate(editor);

    const auto before = company.auditLog().size();
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !view->editor(); }));
    ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 1; }));
    const auto* model = view->table()->model();
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("A1"));
    EXPECT_EQ(model->index(0, 4).data().toString(), QStringLiteral("400,00"));
    EXPECT_EQ(model->index(0, 5).data().toString(), QStringLiteral("Bokförd"));
    // "Bokförd" stands a column spacing from the amount, not the cells' few pixels.
    {
        QStyleOptionViewItem option;
        option.initFrom(view->table());
        const QModelIndex status = model->index(0, 5);
        const QStyledItemDelegate plain;
        ASSERT_NE(view->table()->itemDelegateForColumn(5), nullptr);
        EXPECT_EQ(view->table()->itemDelegateForColumn(5)->sizeHint(option, status).width(),
                  plain.sizeHint(option, status).width() + columnSpacing);
    }
    EXPECT_TRUE(view->showsDetail()); // the new voucher is selected
    EXPECT_FALSE(view->emptyState()->isVisible());
    EXPECT_EQ(company.auditLogSince(before).size(), 1u);
    screenshot(view.get(), "journal");
    screenshot(view->detailView(), "detail-posted");

    // At the room the window gives the screen, every header, the search prompt and the row read
    // whole (a long text elided with its whole text as tooltip).
    view->resize(testing::defaultScreenWidth, testing::defaultScreenHeight);
    QCoreApplication::processEvents();
    EXPECT_EQ(testing::cutTexts(view.get()), QStringList{});
}

// At the default window size the journal's amounts and every amount of a voucher's detail read
// whole beside the longest names of the chart: the names give way with an ellipsis, whole on hover.
TEST_F(VouchersViewTest, AmountsReadWholeBesideTheLongestAccountNames)
{
    const std::vector<std::int64_t> longest = testing::longestNamedAccounts(4);
    ASSERT_EQ(longest.size(), 4u);

    const struct
    {
        const char* name;
        std::vector<testing::Line> lines;
        std::string text;
        std::string counterparty;
    } cases[] = {
        {"sale",
         {{1930, Money::kronor(12'500)}, {3001, Money::kronor(-10'000)}, {2611, Money(-250'000)}},
         "Försäljning",
         "Kund"},
        {"longest-names",
         {{longest[0],
           Money(123'456'789),
           "Leverans enligt följesedel 4711 och 4712, omvänd betalningsskyldighet för "
           "byggtjänster"},
          {longest[1], Money(30'864'197)},
          {longest[2], Money(-30'864'197)},
          {longest[3], Money(-123'456'789)}},
         "Inköp av material och tjänster med omvänd betalningsskyldighet enligt avtal",
         "Byggvaruhuset Norrlandsgården i Umeå Aktiebolag"},
        {"hundred-millions",
         {{1930, Money(12'345'678'901)}, {3001, Money(-12'345'678'901)}},
         "Försäljning av fastighet",
         "Köpare AB"},
    };

    for (const auto& c : cases) {
        VoucherDetail detail = company.draft(day("2025-03-01"), c.lines, c.text);
        detail.voucher.counterparty = c.counterparty;
        company.database.post(detail);
    }

    auto view = makeView();
    view->resize(testing::defaultScreenWidth, testing::defaultScreenHeight);
    ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 3; }));
    for (int row = 0; row < 3; ++row) {
        view->table()->selectRow(row);
        ASSERT_TRUE(testing::waitForBackgroundWork());
        ASSERT_TRUE(view->showsDetail());
        const auto shown = std::ranges::find_if(cases, [&](const auto& c) {
            return view->detailView()->detail().voucher.text == c.text;
        });
        ASSERT_NE(shown, std::end(cases));
        SCOPED_TRACE(shown->name);
        screenshot(view.get(), QStringLiteral("journal-") + QString::fromUtf8(shown->name));
        EXPECT_EQ(testing::cutTexts(view.get()).join(QLatin1Char('\n')).toStdString(), "");
    }
}

// The sheet reads whole at the size it opens with: the longest account names of a sale, the
// totals, every label and placeholder. At its smallest an account name gives way with an ellipsis
// and keeps the whole name as its tooltip.
TEST_F(VouchersViewTest, TheEditorShowsWholeAccountNamesWhereItHasRoom)
{
    auto view = makeView();
    VoucherEditor* editor = view->openEditor(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return editor->templatePanel()->templateMenu()->count() > 1; }));
    QComboBox* menu = editor->templatePanel()->templateMenu();
    menu->setCurrentIndex(menu->findText(QStringLiteral("  Försäljning 25 %")));
    typeAmount(editor->templatePanel()->amountField(), QStringLiteral("1 250 000"));
    ASSERT_EQ(editor->rows().size(), 3u);
    const ElidedLabel* vat = editor->rows()[2].name;
    ASSERT_EQ(vat->fullText(), QStringLiteral("Utgående moms på försäljning inom Sverige, 25 %"));

    const struct
    {
        const char* name;
        QSize size;
        bool whole;
    } cases[] = {
        {"opening size", editor->size(), true},
        {"smallest", editor->minimumSize(), false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor->resize(c.size);
        // New totals and sizes settle over a few layout passes.
        waitFor([&] { return testing::cutTexts(editor).isEmpty(); }, 2000);
        EXPECT_EQ(testing::cutTexts(editor).join(QLatin1Char('\n')).toStdString(), "");
        if (c.whole) {
            screenshot(editor, "editor-sale");
            for (const VoucherEditor::Row& row : editor->rows())
                EXPECT_EQ(row.name->text().toStdString(), row.name->fullText().toStdString());
        } else {
            EXPECT_TRUE(vat->text().endsWith(QStringLiteral("…"))) << vat->text().toStdString();
            EXPECT_EQ(vat->toolTip(), vat->fullText());
        }
    }
}

// The editor shows its states in the kit's tones: an amount without an account asks for one in
// the waiting tone, an uneven difference is an alert, an even one and an empty name are dimmed.
TEST_F(VouchersViewTest, TheEditorShowsItsStatesInTheKitsTones)
{
    auto view = makeView();
    VoucherEditor* editor = view->openEditor(std::nullopt);
    const auto& rows = editor->rows();
    const auto colour = [](const QWidget* widget) {
        return widget->palette().color(widget->foregroundRole());
    };
    EXPECT_EQ(colour(rows[0].name), toneColor(Tone::secondary, rows[0].name->palette()));
    EXPECT_EQ(colour(editor->differenceLabel()), secondaryColor(editor->palette()));

    typeAmount(rows[0].debit, QStringLiteral("200"));
    EXPECT_EQ(rows[0].name->fullText(), QStringLiteral("Välj konto"));
    EXPECT_EQ(colour(rows[0].name), toneColor(Tone::waiting, editor->palette()));
    EXPECT_EQ(colour(editor->differenceLabel()), toneColor(Tone::alert, editor->palette()));

    QTest::keyClicks(rows[0].account->numberField(), QStringLiteral("6110"));
    QTest::keyClicks(rows[1].account->numberField(), QStringLiteral("1930"));
    typeAmount(rows[1].credit, QStringLiteral("200"));
    EXPECT_EQ(colour(rows[0].name), editor->palette().color(QPalette::WindowText));
    EXPECT_EQ(colour(editor->differenceLabel()), secondaryColor(editor->palette()));
}

// "Lägg till rad" hands the focus to the new row's account, so what is typed next lands there.
TEST_F(VouchersViewTest, ANewRowTakesTheFocus)
{
    auto view = makeView();
    VoucherEditor* editor = view->openEditor(std::nullopt);
    const std::size_t before = editor->rows().size();
    QToolButton* add = nullptr;
    for (QToolButton* button : editor->findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("Lägg till rad"))
            add = button;
    ASSERT_NE(add, nullptr);
    add->click();
    ASSERT_EQ(editor->rows().size(), before + 1);
    EXPECT_EQ(editor->focusWidget(), editor->rows().back().account->numberField());
}

TEST_F(VouchersViewTest, ARefusedPostKeepsTheSheetOpenAndStoresNothing)
{
    auto view = makeView();
    VoucherEditor* editor = view->openEditor(std::nullopt);
    const auto& rows = editor->rows();
    QTest::keyClicks(rows[0].account->numberField(), QStringLiteral("6110"));
    typeAmount(rows[0].debit, QStringLiteral("400"));
    QTest::keyClicks(rows[1].account->numberField(), QStringLiteral("1930"));
    typeAmount(rows[1].credit, QStringLiteral("400"));
    editor->postButton()->click(); // no text: the posting rules refuse
    QMessageBox* alert = openBox(editor);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Beskriv vad affärshändelsen avser."));
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Kan inte bokföra verifikationen"));
    alert->close();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->rows()[0].debit->text(), QStringLiteral("400,00"));
    EXPECT_TRUE(company.database.observeVouchers(company.year.id).current().empty());

    // A line with a note and no account: the editor's own refusal.
    QTest::keyClicks(editor->textField(), QStringLiteral("Pennor"));
    QTest::keyClicks(editor->counterpartyField(), QStringLiteral("Bokhandeln"));
    editor->rows()[1].account->numberField()->clear();
    emit editor->rows()[1].account->numberChanged(std::nullopt);
    editor->draftButton()->click();
    alert = openBox(editor);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Raden med 400,00 kr saknar konto."));
    alert->close();

    // A document another program links to its draft after it was picked here: the save decides,
    // refuses whole and leaves the document where it is.
    QTest::keyClicks(editor->rows()[1].account->numberField(), QStringLiteral("1930"));
    testing::writeFile(company.folder / "kvitto.pdf", "%PDF-1.4 kvitto");
    editor->attach({QString::fromStdString((company.folder / "kvitto.pdf").string())});
    ASSERT_TRUE(waitFor([&] { return editor->model().attachments().size() == 1; }));
    auto other = company.draft(day("2025-02-02"), {{6110, Money::kronor(1)}}, "Annat utkast");
    other.attachments = editor->model().attachments();
    company.database.saveDraft(other);
    for (QPushButton* save : {editor->draftButton(), editor->postButton()}) {
        SCOPED_TRACE(save->text().toStdString());
        save->click();
        ASSERT_TRUE(waitFor([&] { return openBox(editor) != nullptr; }));
        EXPECT_EQ(openBox(editor)->text(),
                  QStringLiteral("kvitto.pdf hör redan till en verifikation."));
        openBox(editor)->close();
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(company.database.observeVouchers(company.year.id).current().size(), 1u);
        EXPECT_EQ(company.database.attachment(other.attachments[0].id)->voucherId, other.id());
    }
    editor->reject();
}

// A pasted text past what may be stored is held a little past the bound, marked at once and
// refused as the voucher is saved. The field holds no more than that, so even a pasted book is
// laid out in a moment (ten megabytes held the window for most of a minute).
TEST_F(VouchersViewTest, ATextPastTheBoundIsToldAtOnceAndRefused)
{
    auto view = makeView();
    VoucherEditor* editor = view->openEditor(std::nullopt);
    fillOfficeSupplies(editor);
    const QString note = QStringLiteral("Texten är för lång: högst 4\u00A0000 tecken.");
    for (const int pastedLength : {40'000, 10'000'000}) {
        for (QLineEdit* field : {editor->textField(), editor->counterpartyField()}) {
            QLabel* shown =
                field == editor->textField() ? editor->textNote() : editor->counterpartyNote();
            SCOPED_TRACE(field->accessibleName().toStdString() + " "
                         + std::to_string(pastedLength));
            const QString before = field->text();
            EXPECT_FALSE(shown->isVisibleTo(editor));
            field->selectAll();
            field->insert(QString(pastedLength, QLatin1Char('x')));
            EXPECT_EQ(field->text().size(), heldUnits()) << "held a little past the bound";
            EXPECT_TRUE(shown->isVisibleTo(editor));
            EXPECT_EQ(shown->text(), note);
            editor->draftButton()->click();
            QMessageBox* alert = openBox(editor);
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->windowTitle(), QStringLiteral("Kan inte spara utkastet"));
            EXPECT_TRUE(
                alert->text().endsWith(QStringLiteral(" är för lång: högst 4\u00A0000 tecken.")));
            alert->close();
            EXPECT_TRUE(editor->isVisible());
            EXPECT_TRUE(company.database.observeVouchers(company.year.id).current().empty());

            // 4 000 characters, the last an emoji of two UTF-16 units, are within the bound.
            field->selectAll();
            field->insert(QString(3'999, QLatin1Char('y')) + QStringLiteral("\U0001F600"));
            EXPECT_FALSE(shown->isVisibleTo(editor));
            field->selectAll();
            field->insert(before);
        }
    }
    // A line's note is too narrow for a caption: the one under the lines tells it.
    QLineEdit* lineNote = editor->rows()[0].note;
    EXPECT_FALSE(editor->noteBoundNote()->isVisibleTo(editor));
    lineNote->setFocus();
    lineNote->insert(QString(10'000'000, QLatin1Char('z')));
    EXPECT_EQ(lineNote->text().size(), heldUnits());
    EXPECT_TRUE(editor->noteBoundNote()->isVisibleTo(editor));
    EXPECT_EQ(editor->noteBoundNote()->text(),
              QStringLiteral("Noteringen är för lång: högst 4\u00A0000 tecken."));
    screenshot(editor, "editor-note-too-long");
    lineNote->selectAll();
    QTest::keyClick(lineNote, Qt::Key_Backspace);
    EXPECT_FALSE(editor->noteBoundNote()->isVisibleTo(editor));

    editor->draftButton()->click();
    ASSERT_TRUE(testing::waitForBackgroundWork());
    ASSERT_TRUE(waitFor(
        [&] { return company.database.observeVouchers(company.year.id).current().size() == 1; }));
    EXPECT_EQ(company.database.observeVouchers(company.year.id).current()[0].voucher.text,
              "Kontorsmaterial");
}

// Typed work goes only with an answer: every way of closing the sheet asks "Spara utkast",
// "Släng" or "Avbryt", and a sheet with nothing typed closes at once.
TEST_F(VouchersViewTest, TypedWorkIsNeverClosedWithoutAQuestion)
{
    auto view = makeView();
    view->resize(1200, 760);
    const std::vector<std::pair<const char*, std::function<void(VoucherEditor*)>>> closings = {
        {"Avbryt",
         [](VoucherEditor* e) {
             e->cancelButton()->click();
         }},
        {"Escape",
         [](VoucherEditor* e) {
             QTest::keyClick(e->textField(), Qt::Key_Escape);
         }},
        {"the window's close",
         [](VoucherEditor* e) {
             e->close();
         }},
    };
    for (const auto& [name, close] : closings) {
        SCOPED_TRACE(name);
        VoucherEditor* editor = view->openEditor(std::nullopt);
        activate(editor);
        close(editor);
        ASSERT_TRUE(waitFor([&] { return !view->editor(); })) << "nothing typed: no question";

        editor = view->openEditor(std::nullopt);
        activate(editor);
        QTest::keyClicks(editor->textField(), QStringLiteral("Kontorsmaterial"));
        close(editor);
        QMessageBox* question = openBox(editor);
        ASSERT_TRUE(question);
        EXPECT_EQ(question->text(), QStringLiteral("Spara verifikationen som utkast?"));
        for (const char* button : {"Spara utkast", "Släng", "Avbryt"})
            EXPECT_TRUE(buttonNamed(question, QString::fromUtf8(button))) << button;
        // Return answers "Avbryt": no key alone throws the work away.
        QTest::keyClick(question, Qt::Key_Return);
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->textField()->text(), QStringLiteral("Kontorsmaterial"));
        close(editor);
        buttonNamed(openBox(editor), QStringLiteral("Släng"))->click();
        ASSERT_TRUE(waitFor([&] { return !view->editor(); }));
        EXPECT_TRUE(company.database.observeVouchers(company.year.id).current().empty());
    }

    // An amount still being typed is typed work too, and "Spara utkast" stores it.
    VoucherEditor* editor = view->openEditor(std::nullopt);
    activate(editor);
    QTest::keyClicks(editor->rows()[0].account->numberField(), QStringLiteral("6110"));
    editor->rows()[0].debit->setFocus();
    QTest::keyClicks(editor->rows()[0].debit, QStringLiteral("125"));
    editor->cancelButton()->click();
    QMessageBox* question = openBox(editor);
    ASSERT_TRUE(question);
    screenshot(editor, "editor-under-unsaved-question");
    screenshot(question, "editor-unsaved-question");
    buttonNamed(question, QStringLiteral("Spara utkast"))->click();
    ASSERT_TRUE(waitFor([&] { return !view->editor(); }));
    ASSERT_TRUE(waitFor(
        [&] { return company.database.observeVouchers(company.year.id).current().size() == 1; }));
    EXPECT_EQ(company.database.observeVouchers(company.year.id).current()[0].lines.at(0).amount,
              Money::kronor(125));

    // Where no draft is offered (a bank payment), the question has only "Släng" and "Avbryt".
    VoucherEditorModel::Input input{company.year,
                                    company.database.observeAccounts().current(),
                                    {},
                                    {},
                                    false,
                                    LegalForm::limitedCompany,
                                    {}};
    VoucherEditor bankSheet(std::move(input), company.database, [](const VoucherDetail&, bool) {});
    bankSheet.show();
    QTest::keyClicks(bankSheet.textField(), QStringLiteral("Bankavgift"));
    bankSheet.reject();
    question = openBox(&bankSheet);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), QStringLiteral("Släng verifikationen?"));
    EXPECT_FALSE(buttonNamed(question, QStringLiteral("Spara utkast")));
    buttonNamed(question, QStringLiteral("Släng"))->click();
    EXPECT_FALSE(bankSheet.isVisible());
}

// "Bokför" and the totals follow each key: the last amount counts while it is being typed, so the
// first click on "Bokför" posts.
TEST_F(VouchersViewTest, PostFollowsEveryKeystroke)
{
    auto view = makeView();
    VoucherEditor* editor = view->openEditor(std::nullopt);
    activate(editor);
    QTest::keyClicks(editor->textField(), QStringLiteral("Kontorsmaterial"));
    QTest::keyClicks(editor->counterpartyField(), QStringLiteral("Kontorsvaruhuset"));
    const auto& rows = editor->rows();
    QTest::keyClicks(rows[0].account->numberField(), QStringLiteral("6110"));
    typeAmount(rows[0].debit, QStringLiteral("400"));
    QTest::keyClicks(rows[1].account->numberField(), QStringLiteral("1930"));
    rows[1].credit->setFocus();
    QTest::keyClicks(rows[1].credit, QStringLiteral("40"));
    EXPECT_FALSE(editor->postButton()->isEnabled());
    EXPECT_EQ(editor->differenceLabel()->text(),
              QString::fromStdString(Money::kronor(360).formatted()));
    QTest::keyClicks(rows[1].credit, QStringLiteral("0"));
    EXPECT_TRUE(editor->postButton()->isEnabled()) << "enabled before the field is left";
    EXPECT_EQ(editor->differenceLabel()->text(), QString::fromStdString(Money::zero.formatted()));
    EXPECT_EQ(rows[1].credit->text(), QStringLiteral("400")) << "the typed text is left as typed";
    // A text that is no amount counts as the amount the field last took.
    QTest::keyClicks(rows[1].credit, QStringLiteral("x"));
    EXPECT_FALSE(editor->postButton()->isEnabled());
    QTest::keyClick(rows[1].credit, Qt::Key_Backspace);
    ASSERT_TRUE(editor->postButton()->isEnabled());
    QTest::mouseClick(editor->postButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !view->editor(); }));
    const auto posted = company.database.observeVouchers(company.year.id).current();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(posted[0].voucher.isPosted());
    EXPECT_EQ(posted[0].lines.at(1).amount, Money::kronor(-400));
}

TEST_F(VouchersViewTest, DraftsAreSavedEditedPostedAndDeletedFromThePane)
{
    auto view = makeView();
    VoucherEditor* editor = view->openEditor(std::nullopt);
    fillOfficeSupplies(editor);
    activate(editor);
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 1; }));
    const auto* model = view->table()->model();
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("Utkast"));
    EXPECT_EQ(model->index(0, 5).data().toString(), QStringLiteral("Utkast"));
    ASSERT_TRUE(view->showsDetail());
    VoucherDetailView* pane = view->detailView();
    EXPECT_TRUE(pane->visibleTexts().contains(QStringLiteral("Inget underlag.")));
    EXPECT_FALSE(pane->visibleTexts().contains(QStringLiteral(
        "Underlag som läggs till i efterhand registreras i behandlingshistoriken.")));
    screenshot(pane, "detail-draft");

    // Double-click opens the draft; an edit replaces it under the same id.
    const Uuid id = view->journal().vouchers().front().voucher.id;
    emit view->table()->doubleClicked(model->index(0, 2));
    editor = view->editor();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor->textField(), QStringLiteral(" och pennor"));
    editor->draftButton()->click();
    ASSERT_TRUE(waitFor([&] {
        return model->index(0, 2).data().toString() == QStringLiteral("Kontorsmaterial och pennor");
    }));
    EXPECT_EQ(view->journal().vouchers().front().voucher.id, id);

    // The context menu of a draft edits it.
    std::unique_ptr<QMenu> menu(view->contextMenuFor(0));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Redigera…"));

    // Post from the pane.
    actionNamed(pane, QStringLiteral("Bokför…"))->click();
    QMessageBox* confirm = openBox(pane);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), QStringLiteral("Bokför utkastet?"));
    EXPECT_TRUE(buttonNamed(confirm, QStringLiteral("Avbryt")));
    buttonNamed(confirm, QStringLiteral("Bokför"))->click();
    ASSERT_TRUE(
        waitFor([&] { return model->index(0, 0).data().toString() == QStringLiteral("A1"); }));
    EXPECT_TRUE(actionNamed(pane, QStringLiteral("Rätta…")));
    EXPECT_FALSE(view->contextMenuFor(0)); // posted, no documents: no menu
    emit view->table()->doubleClicked(model->index(0, 2));
    EXPECT_FALSE(view->editor()); // a posted voucher does not open

    // A second draft is deleted from the pane.
    auto draft = company.draft(day("2025-03-10"), {{6110, Money::kronor(5)}}, "Att ta bort");
    company.database.saveDraft(draft);
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 2; }));
    view->table()->selectRow(1);
    ASSERT_TRUE(view->showsDetail());
    actionNamed(pane, QStringLiteral("Ta bort"))->click();
    confirm = openBox(pane);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), QStringLiteral("Ta bort utkastet?"));
    buttonNamed(confirm, QStringLiteral("Ta bort"))->click();
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 1; }));
    EXPECT_FALSE(view->showsDetail()); // "Ingen verifikation vald"
}

TEST_F(VouchersViewTest, CorrectingFromThePaneBothWays)
{
    const Voucher first =
        company.post(day("2025-02-01"), {{6110, Money::kronor(400)}, {1930, Money::kronor(-400)}});
    company.post(day("2025-02-02"), {{6110, Money::kronor(7)}, {1930, Money::kronor(-7)}}, "Andra");
    auto view = makeView();
    ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 2; }));
    VoucherDetailView* pane = view->detailView();

    view->table()->selectRow(1);
    actionNamed(pane, QStringLiteral("Rätta…"))->click();
    QMessageBox* confirm = openBox(pane);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), QStringLiteral("Rätta A2?"));
    screenshot(confirm, "correct-question");
    buttonNamed(confirm, QStringLiteral("Endast återför"))->click();
    ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 3; }));
    EXPECT_FALSE(view->editor());
    EXPECT_EQ(view->table()->model()->index(1, 5).data().toString(),
              QStringLiteral("Rättad av A3"));
    EXPECT_EQ(view->table()->model()->index(2, 5).data().toString(),
              QStringLiteral("Rättelse av A2"));
    EXPECT_FALSE(actionNamed(pane, QStringLiteral("Rätta…"))->isEnabled());

    view->table()->selectRow(0);
    actionNamed(pane, QStringLiteral("Rätta…"))->click();
    buttonNamed(openBox(pane), QStringLiteral("Återför och registrera ny"))->click();
    ASSERT_TRUE(waitFor([&] { return view->editor() != nullptr; }));
    VoucherEditor* editor = view->editor();
    EXPECT_EQ(editor->textField()->text(), QStringLiteral("Kontorsmaterial"));
    EXPECT_EQ(editor->rows()[0].debit->value(), Money::kronor(400));
    EXPECT_EQ(editor->model().date(), day("2025-03-15"));
    EXPECT_NE(editor->model().original()->id, first.id);
    editor->postButton()->click();
    ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 5; }));
    EXPECT_EQ(view->table()->model()->index(4, 0).data().toString(), QStringLiteral("A5"));
}

// Holds back every delivery of the observation runners started while it lives, until released.
class HeldDeliveries
{
public:
    HeldDeliveries()
    {
        ObservationRunner::setRoute([this](Executor direct) -> Executor {
            return [this, direct](std::function<void()> job) {
                std::lock_guard lock(m_mutex);
                m_jobs.push_back([direct, job = std::move(job)] { direct(job); });
            };
        });
    }

    ~HeldDeliveries() { ObservationRunner::setRoute({}); }

    std::size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_jobs.size();
    }

    void release()
    {
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard lock(m_mutex);
            jobs.swap(m_jobs);
        }
        for (const auto& job : jobs)
            job();
    }

private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_jobs;
};

TEST_F(VouchersViewTest, ShowsThatItIsLoadingUntilTheVouchersArriveNeverTheEmptyState)
{
    for (const bool posted : {false, true}) {
        SCOPED_TRACE(posted ? "a posted voucher" : "an empty year");
        if (posted)
            company.post(company.year.start,
                         {{1930, Money::kronor(-100)}, {6110, Money::kronor(100)}});
        HeldDeliveries held;
        VouchersView view(company.database, company.year, LegalForm::limitedCompany);
        view.resize(1200, 700);
        view.show();
        // The vouchers and the chart are fetched, and held.
        ASSERT_TRUE(waitFor([&] { return held.count() == 2; }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(view.showsLoading());
        EXPECT_FALSE(view.emptyState()->isVisible());
        EXPECT_EQ(view.table()->model()->rowCount(), 0);

        held.release();
        ASSERT_TRUE(waitFor([&] { return !view.showsLoading(); }));
        EXPECT_EQ(view.emptyState()->isVisible(), !posted);
        EXPECT_EQ(view.table()->model()->rowCount(), posted ? 1 : 0);
    }
}

// A search shows that it runs, on the list and on every screen (the window's line), and keeps
// the rows it searched for when the year is delivered anew meanwhile (another program wrote).
TEST_F(VouchersViewTest, ASearchShowsThatItRunsAndOutlastsADeliveryMeanwhile)
{
    const std::vector<testing::Line> lines{{6110, Money::kronor(10)}, {1930, Money::kronor(-10)}};
    company.post(day("2025-01-10"), lines, "Hyra januari");
    company.post(day("2025-01-11"), lines, "Kontorsmaterial");
    auto view = makeView();
    ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 2; }));
    RunningWorkLine line(nullptr, std::chrono::milliseconds(0));

    view->searchField()->setText(QStringLiteral("hyra"));
    EXPECT_TRUE(view->isSearching());
    EXPECT_TRUE(view->searchingBar()->isVisible());
    EXPECT_EQ(line.text(), QStringLiteral("Söker…"));
    EXPECT_EQ(view->table()->model()->rowCount(), 2) << "the last rows stay meanwhile";
    company.post(day("2025-02-10"), lines, "Hyra februari");
    const auto shown = [&] {
        QStringList texts;
        for (int row = 0; row < view->table()->model()->rowCount(); ++row)
            texts << view->table()->model()->index(row, 2).data().toString();
        return texts;
    };
    ASSERT_TRUE(waitFor([&] {
        return shown()
               == QStringList({QStringLiteral("Hyra januari"), QStringLiteral("Hyra februari")});
    })) << shown().join(QStringLiteral(", ")).toStdString();
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(shown().size(), 2);
    EXPECT_FALSE(view->isSearching());
    EXPECT_FALSE(view->searchingBar()->isVisible());
    EXPECT_EQ(line.text(), QString());

    // A delivery with the search already shown is no search of the user's.
    company.post(day("2025-03-10"), lines, "Hyra mars");
    EXPECT_FALSE(view->isSearching());
    ASSERT_TRUE(waitFor([&] { return shown().size() == 3; }));
}

// Another program's rows in forms this one does not read: a voucher's own row is named under the
// list and the rest is listed; a line, part of its voucher, makes the list refuse in its place with
// the reason. Never a busy bar that does not end, nor a box.
TEST_F(VouchersViewTest, RowsAnotherProgramWroteInAForeignFormAreNamedNeverLeftBusy)
{
    // A posted voucher cannot be changed, by any program; drafts can.
    (void)company.post(day("2025-03-01"), testing::rent, "Hyra mars");
    (void)company.post(day("2025-03-02"), testing::rent, "Hyra april");
    std::vector<Uuid> drafts;
    for (const char* text : {"Utkast", "Andra utkastet", "Tredje utkastet"}) {
        const VoucherDetail draft = company.draft(day("2025-03-10"), testing::rent, text);
        company.database.saveDraft(draft);
        drafts.push_back(draft.id());
    }
    auto other = sqlite::Connection::open(company.databaseFile());

    struct Case
    {
        const char* name;
        std::string sql;
        Uuid id;
        // The rows listed, or none when the list must refuse.
        std::optional<int> rows;
        std::string named;
    };

    const Case cases[] = {
        {"a draft's creation time as the sqlite3 shell wrote it",
         "UPDATE voucher SET createdAt = '17/12/2026 10:00' WHERE id = ?",
         drafts[0],
         4,
         "En rad kunde inte läsas och visas inte i listan. Raden med id " + drafts[0].text()
             + " i tabellen voucher kan inte läsas: kolumnen createdAt innehåller texten "
               "”17/12/2026 10:00”"},
        {"another draft's date in a foreign form as well",
         "UPDATE voucher SET date = '2025/03/10' WHERE id = ?",
         drafts[1],
         3,
         "Några rader kunde inte läsas och visas inte i listan. Raden med id "},
        {"a line's amount as text",
         "UPDATE voucherLine SET amount = 'tusen' WHERE voucherId = ?",
         drafts[2],
         std::nullopt,
         "voucherLine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        other.execute(c.sql, c.id);
        // The first page, read apart, passes the same rows over.
        if (c.rows) {
            const VoucherPage page = company.database.firstVouchers(company.year.id, 300);
            EXPECT_EQ(page.vouchers.size(), static_cast<std::size_t>(*c.rows));
            EXPECT_THAT(PassedOverRows::notice(page.passedOver), ::testing::StartsWith(c.named));
        }
        auto view = makeView();
        ASSERT_FALSE(view->showsLoading());
        if (c.rows) {
            ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == *c.rows; }));
            ASSERT_TRUE(view->passedOverLine()->isVisible());
            EXPECT_THAT(view->passedOverLine()->text().toStdString(),
                        ::testing::StartsWith(c.named));
            EXPECT_FALSE(view->refusal()->isVisible());
            EXPECT_FALSE(view->emptyState()->isVisible());
            screenshot(view.get(), "journal-passed-over");
        } else {
            ASSERT_TRUE(waitFor([&] { return view->refusal()->isVisible(); }));
            EXPECT_EQ(view->refusal()->title(), QStringLiteral("Verifikationerna kan inte visas"));
            EXPECT_THAT(view->refusal()->description().toStdString(),
                        ::testing::HasSubstr(c.named));
            EXPECT_FALSE(view->table()->isVisible());
            EXPECT_FALSE(view->emptyState()->isVisible());
            EXPECT_FALSE(view->showsLoading());
            screenshot(view.get(), "journal-refused");
        }
        EXPECT_EQ(openBox(view.get()), nullptr);
    }
}

TEST_F(VouchersViewTest, AClosedYearStartsNoNewVoucher)
{
    FiscalYear closed = company.year;
    closed.status = FiscalYearStatus::closed;
    auto view = makeView(closed);
    EXPECT_FALSE(view->newItemButton()->isEnabled());
    // The menu item stays; it does nothing in a closed year.
    ASSERT_TRUE(view->newItem());
    view->performNewItem();
    EXPECT_FALSE(view->editor());
}

TEST_F(VouchersViewTest, EditorTemplatesAndDocuments)
{
    testing::writeFile(company.folder / "kvitto.txt", "%PDF-1.4 kvitto");
    testing::writeFile(company.folder / "inkorg.txt", "%PDF-1.4 inkorg");
    company.database.importAttachment(company.folder / "inkorg.txt");
    auto view = makeView();
    VoucherEditor* editor = view->openEditor(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return editor->templatePanel()->templateMenu()->count() > 1; }));

    // Category headings are not choices.
    QComboBox* menu = editor->templatePanel()->templateMenu();
    EXPECT_EQ(menu->itemText(0), QStringLiteral("Ingen mall – kontera själv"));
    EXPECT_EQ(menu->itemText(1), QStringLiteral("Inköp och kostnader"));
    auto* items = qobject_cast<QStandardItemModel*>(menu->model());
    EXPECT_FALSE(items->item(1)->flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_FALSE(editor->templatePanel()->amountField()->isVisibleTo(editor));
    menu->setCurrentIndex(menu->findText(QStringLiteral("  Kontorsmaterial 25 %")));
    ASSERT_TRUE(editor->templatePanel()->amountField()->isVisibleTo(editor));
    EXPECT_EQ(editor->templatePanel()->amountField()->placeholderText(),
              QStringLiteral("Belopp inkl. moms"));
    EXPECT_EQ(editor->templatePanel()->paymentMenu()->accessibleName(),
              QStringLiteral("Betalt med"));
    // The largest amount a user can type has its VAT share: the template takes it.
    typeAmount(editor->templatePanel()->amountField(), QStringLiteral("999 999 999 999 999"));
    ASSERT_EQ(editor->rows().size(), 3u);
    EXPECT_EQ(openBox(editor), nullptr);
    typeAmount(editor->templatePanel()->amountField(), QStringLiteral("1 250"));
    ASSERT_EQ(editor->rows().size(), 3u);
    EXPECT_EQ(editor->rows()[2].account->number(), 1930);
    EXPECT_EQ(editor->textField()->text(), QStringLiteral("Kontorsmaterial 25 %"));
    EXPECT_TRUE(editor->postButton()->isEnabled());
    editor->templatePanel()->paymentMenu()->setCurrentIndex(2);
    EXPECT_EQ(editor->rows()[2].account->number(), 2893);

    // Documents: a file, then the inbox one; both reach the stored voucher.
    ASSERT_TRUE(waitFor([&] {
        const auto actions = editor->addAttachmentButton()->menu()->actions();
        return std::any_of(actions.begin(), actions.end(), [](QAction* a) {
            return a->text() == QStringLiteral("inkorg.txt");
        });
    }));
    // The file is imported off the main thread; meanwhile the sheet says so, whole, and saves
    // nothing. Only layout runs before the look: the import's result waits in the event queue.
    QCoreApplication::processEvents();
    editor->attach({QString::fromStdString((company.folder / "kvitto.txt").string())});
    EXPECT_TRUE(editor->importingState()->isVisibleTo(editor));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(testing::cutTexts(editor).join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_TRUE(
        editor->grab().save(QStringLiteral(VARNOLT_SCREENSHOT_DIR "/editor-importing.png")));
    EXPECT_FALSE(editor->addAttachmentButton()->isVisibleTo(editor));
    EXPECT_FALSE(editor->postButton()->isEnabled());
    EXPECT_FALSE(editor->draftButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return editor->model().attachments().size() == 1; }));
    EXPECT_FALSE(editor->importingState()->isVisibleTo(editor));
    EXPECT_TRUE(editor->addAttachmentButton()->isVisibleTo(editor));
    EXPECT_TRUE(editor->postButton()->isEnabled());
    EXPECT_TRUE(editor->draftButton()->isEnabled());
    EXPECT_EQ(editor->model().previewed()->originalFilename, "kvitto.txt");
    for (QAction* action : editor->addAttachmentButton()->menu()->actions()) {
        if (action->text() == QStringLiteral("inkorg.txt"))
            action->trigger();
    }
    EXPECT_EQ(editor->model().attachments().size(), 2u);
    // A chip shows a short name whole; a click on it previews its document.
    QWidget* chip = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* candidate : editor->findChildren<QWidget*>(QStringLiteral("chip"))) {
            if (candidate->isVisibleTo(editor)
                && candidate->accessibleName() == QStringLiteral("kvitto.txt"))
                chip = candidate;
        }
        return chip != nullptr;
    }));
    const ElidedLabel* name = chip->findChild<ElidedLabel*>();
    EXPECT_TRUE(waitFor([&] { return name->text() == name->fullText(); }, 2000))
        << name->text().toStdString();
    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(editor->model().previewed());
    EXPECT_EQ(editor->model().previewed()->originalFilename, "kvitto.txt");
    screenshot(editor, "editor-documents");
    QTest::keyClicks(editor->counterpartyField(), QStringLiteral("Kontorsvaruhuset"));
    editor->postButton()->click();
    ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 1; }));
    EXPECT_EQ(view->journal().vouchers().front().attachments.size(), 2u);
    std::unique_ptr<QMenu> context(view->contextMenuFor(0));
    ASSERT_TRUE(context);
    ASSERT_EQ(context->actions().size(), 2);
    QStringList titles;
    for (QAction* action : context->actions())
        titles << action->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Öppna kvitto.txt")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Öppna inkorg.txt")));
}

// An import that fails leaves the voucher as it was and says why in Swedish; a sheet closed while
// its import runs loses nothing: the file is stored and waits in the inbox, for every program on
// the company file.
TEST_F(VouchersViewTest, TheEditorsImportFailsAloudAndOutlivesTheSheet)
{
    auto view = makeView();
    VoucherEditor* editor = view->openEditor(std::nullopt);
    editor->attach({QString::fromStdString((company.folder / "saknas.pdf").string())});
    ASSERT_TRUE(waitFor([&] { return openBox(editor) != nullptr; }));
    QMessageBox* alert = openBox(editor);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Kan inte lägga till underlaget"));
    EXPECT_EQ(alert->text().toStdString(),
              "saknas.pdf kunde inte importeras. Filen eller mappen finns inte.");
    EXPECT_TRUE(editor->model().attachments().empty());
    EXPECT_FALSE(editor->importingState()->isVisibleTo(editor));
    EXPECT_TRUE(editor->addAttachmentButton()->isVisibleTo(editor));
    alert->close();

    testing::writeFile(company.folder / "kvitto.pdf", "%PDF-1.4 kvitto");
    editor->attach({QString::fromStdString((company.folder / "kvitto.pdf").string())});
    const QPointer<VoucherEditor> guard(editor);
    editor->reject();
    ASSERT_TRUE(waitFor([&] { return guard.isNull(); }));
    // Another program on the company file sees it too.
    const AppDatabase other = company.reopen();
    EXPECT_TRUE(waitFor([&] {
        const auto inbox = other.observeInbox().current();
        return std::any_of(inbox.begin(), inbox.end(), [](const Attachment& attachment) {
            return attachment.originalFilename == "kvitto.pdf";
        });
    }));
    // The work's hold on the company ends before the company does.
    EXPECT_TRUE(testing::waitForBackgroundWork());
}

TEST_F(VouchersViewTest, ATemplateOverWrittenLinesOffersToUndoIt)
{
    auto view = makeView();
    VoucherEditor* editor = view->openEditor(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return editor->templatePanel()->templateMenu()->count() > 1; }));
    fillOfficeSupplies(editor);
    EXPECT_FALSE(editor->undoTemplateButton()->isVisibleTo(editor));

    QComboBox* menu = editor->templatePanel()->templateMenu();
    menu->setCurrentIndex(menu->findText(QStringLiteral("  Kontorsmaterial 25 %")));
    typeAmount(editor->templatePanel()->amountField(), QStringLiteral("1 250"));
    ASSERT_EQ(editor->rows().size(), 3u);
    ASSERT_TRUE(editor->undoTemplateButton()->isVisibleTo(editor));

    editor->undoTemplateButton()->click();
    ASSERT_EQ(editor->rows().size(), 2u);
    EXPECT_EQ(editor->rows()[0].account->number(), 6110);
    EXPECT_EQ(editor->rows()[1].account->number(), 1930);
    EXPECT_EQ(editor->textField()->text(), QStringLiteral("Kontorsmaterial"));
    EXPECT_EQ(menu->currentIndex(), 0);
    EXPECT_FALSE(editor->undoTemplateButton()->isVisibleTo(editor));
}

TEST_F(VouchersViewTest, ThePaneLinksFilesButNeverAnotherVouchersDocument)
{
    const Voucher posted =
        company.post(day("2025-02-01"), {{6110, Money::kronor(4)}, {1930, Money::kronor(-4)}});
    auto other = company.draft(day("2025-02-02"), {{6110, Money::kronor(1)}}, "Annat utkast");
    testing::writeFile(company.folder / "annat.pdf", "%PDF annat");
    other.attachments = {
        company.database.importAttachment(company.folder / "annat.pdf").attachment};
    company.database.saveDraft(other);
    testing::writeFile(company.folder / "ny.pdf", "%PDF ny");
    testing::writeFile(company.folder / "program.sh", "#!/bin/sh\n");

    auto view = makeView();
    ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 2; }));
    view->table()->selectRow(0);
    VoucherDetailView* pane = view->detailView();
    EXPECT_TRUE(pane->visibleTexts().contains(
        QStringLiteral("Inget underlag. Lägg till kvitto eller faktura.")));
    EXPECT_TRUE(pane->visibleTexts().contains(QStringLiteral(
        "Underlag som läggs till i efterhand registreras i behandlingshistoriken.")));

    pane->addFiles({QString::fromStdString((company.folder / "annat.pdf").string()),
                    QString::fromStdString((company.folder / "ny.pdf").string())});
    ASSERT_TRUE(waitFor([&] { return openBox(pane) != nullptr; }));
    QMessageBox* alert = openBox(pane);
    EXPECT_EQ(alert->text(), QStringLiteral("Underlaget hör redan till ett annat utkast."));
    alert->close();
    EXPECT_EQ(company.database.observeVoucher(other.voucher.id).current()->attachments.size(), 1u);
    EXPECT_TRUE(company.database.observeVoucher(posted.id).current()->attachments.empty());

    pane->addFiles({QString::fromStdString((company.folder / "ny.pdf").string()),
                    QString::fromStdString((company.folder / "program.sh").string())});
    ASSERT_TRUE(waitFor([&] { return view->journal().vouchers()[0].attachments.size() == 2; }));

    // A PDF goes to the system's opener, as a copy named after the document, never the stored
    // file; a script is only previewed in the app.
    std::vector<QUrl> opened;
    pane->setUrlOpener([&](const QUrl& url, const HandoffFailed&) { opened.push_back(url); });
    pane->openAttachment(0);
    pane->openAttachment(1);
    ASSERT_TRUE(testing::waitForBackgroundWork());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(QFileInfo(opened[0].toLocalFile()).fileName(), QStringLiteral("ny.pdf"));
    EXPECT_NE(opened[0].toLocalFile().toStdString(),
              company.database.fileURL(pane->detail().attachments[0]).string());

    // No program takes it: the alert says what could not be done.
    pane->setUrlOpener([](const QUrl&, const HandoffFailed& failed) {
        failed(std::make_exception_ptr(HandoffError("Inget program kunde öppna ny.pdf.")));
    });
    pane->openAttachment(0);
    ASSERT_TRUE(waitFor([&] { return openBox(pane) != nullptr; }));
    EXPECT_EQ(openBox(pane)->windowTitle(), QStringLiteral("Kan inte öppna underlaget"));
    openBox(pane)->close();
}

} // namespace
} // namespace varnolt

namespace varnolt {
namespace {

TEST_F(VouchersViewTest, AReRegistrationDatedInTheNextYearKeepsItsDate)
{
    const FiscalYear next = company.year.next();
    company.database.create(next);
    company.clock.set(testing::utc("2026-01-10 10:00:00"));
    auto draft =
        company.draft(day("2026-01-10"), {{6110, Money::kronor(4)}, {1930, Money::kronor(-4)}});
    auto view = makeView();
    VoucherEditor* editor = view->openEditor(draft);
    ASSERT_TRUE(waitFor([&] { return editor->model().year().id == next.id; }));
    EXPECT_EQ(editor->model().date(), day("2026-01-10"));
    editor->postButton()->click();
    ASSERT_TRUE(waitFor([&] { return !view->editor(); }));
    const auto posted = company.database.observeVouchers(next.id).current();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].voucher.date, day("2026-01-10"));
}

// Another program holds the books' write lock: each write of the journal's sheet and pane waits
// for it off the main thread, with its action disabled and the busy line shown, and lands once
// the lock goes.
TEST_F(VouchersViewTest, EveryWriteWaitsForAnotherProgramWithoutHoldingTheWindow)
{
    auto view = makeView();
    VoucherDetailView pane(company.database);
    pane.show();
    const auto accounts = company.database.observeAccounts().current();
    const auto stored = [&](const Uuid& id) {
        return company.database.observeVoucher(id).current();
    };
    const auto showDraft = [&](const std::string& text) {
        auto draft = company.draft(day("2025-03-01"), testing::rent, text);
        draft.voucher.counterparty = "Hyresvärden";
        company.database.saveDraft(draft);
        pane.setVoucher(*stored(draft.voucher.id), Corrections{}, accounts);
        return draft.voucher.id;
    };
    const auto paneIsBusy = [&] {
        return !pane.working().isEmpty() && !pane.actionButtons().empty()
               && std::none_of(pane.actionButtons().begin(),
                               pane.actionButtons().end(),
                               [](QPushButton* b) { return b->isEnabled(); })
               && !pane.findChildren<LoadingState*>().isEmpty();
    };
    const auto vouchers = [&] {
        return company.database.observeVouchers(company.year.id).current();
    };
    testing::writeFile(company.folder / "kvitto.pdf", "%PDF-1.4 kvitto");

    struct Case
    {
        const char* name;
        // What the write needs, stored before the lock is taken.
        std::function<void()> prepare;
        // Starts the write; returns whether the screen shows it running.
        std::function<std::function<bool()>()> start;
        // The write has landed.
        std::function<bool()> landed;
    };

    Uuid id;
    std::size_t before = 0;
    const auto editorIsSaving = [&] {
        VoucherEditor* editor = view->editor();
        return editor && editor->isSaving() && editor->savingState()->isVisible()
               && !editor->postButton()->isEnabled() && !editor->draftButton()->isEnabled()
               && !editor->cancelButton()->isEnabled();
    };
    const auto editorSaved = [&] {
        return vouchers().size() == before + 1 && !view->editor();
    };
    const Case cases[] = {
        {"the sheet's Bokför",
         [&] { before = vouchers().size(); },
         [&] {
             VoucherEditor* editor = view->openEditor(std::nullopt);
             fillOfficeSupplies(editor);
             editor->postButton()->click();
             return std::function<bool()>(editorIsSaving);
         },
         editorSaved},
        {"the sheet's Spara utkast",
         [&] { before = vouchers().size(); },
         [&] {
             VoucherEditor* editor = view->openEditor(std::nullopt);
             fillOfficeSupplies(editor);
             editor->draftButton()->click();
             return std::function<bool()>(editorIsSaving);
         },
         editorSaved},
        {"the pane's Bokför",
         [&] { id = showDraft("Hyra mars"); },
         [&] {
             buttonNamed(pane.confirmPost(), QStringLiteral("Bokför"))->click();
             return std::function<bool()>(paneIsBusy);
         },
         [&] {
             return stored(id)->voucher.isPosted() && pane.working().isEmpty();
         }},
        {"the pane's Ta bort",
         [&] { id = showDraft("Felregistrerad"); },
         [&] {
             buttonNamed(pane.confirmDelete(), QStringLiteral("Ta bort"))->click();
             return std::function<bool()>(paneIsBusy);
         },
         [&] {
             return !stored(id) && pane.working().isEmpty();
         }},
        {"the pane's document import",
         [&] { id = showDraft("Med kvitto"); },
         [&] {
             pane.addFiles({QString::fromStdString((company.folder / "kvitto.pdf").string())});
             return std::function<bool()>(paneIsBusy);
         },
         [&] {
             return stored(id)->attachments.size() == 1 && pane.working().isEmpty();
         }},
        {"the pane's Rätta",
         [&] {
             id = company.post(day("2025-03-02"), testing::rent, "Att rätta").id;
             pane.setVoucher(*stored(id), Corrections{}, accounts);
         },
         [&] {
             buttonNamed(pane.confirmCorrection(), QStringLiteral("Endast återför"))->click();
             return std::function<bool()>(paneIsBusy);
         },
         [&] {
             const auto all = vouchers();
             return pane.working().isEmpty()
                    && std::any_of(all.begin(), all.end(), [&](const VoucherDetail& v) {
                           return v.voucher.reversesVoucherId == id;
                       });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        ASSERT_NO_FATAL_FAILURE(
            testing::writeBehindAnotherProgram(company.databaseFile(), c.start, c.landed));
        EXPECT_EQ(openBox(&pane), nullptr);
        EXPECT_EQ(openBox(view.get()), nullptr);
    }
}

// While a write of the pane waits for another program, its busy line stands above the buttons: in
// the room the journal gives the pane at the window's default size, the amounts and every button
// stay whole and within the pane.
TEST_F(VouchersViewTest, ThePanesBusyLineCutsNoAmountNorButton)
{
    auto view = makeView();
    view->resize(testing::defaultScreenWidth, testing::defaultScreenHeight);
    testing::writeFile(company.folder / "kvitto.pdf", "%PDF-1.4 kvitto");
    VoucherDetailView* pane = view->detailView();
    const auto stored = [&](const Uuid& id) {
        return company.database.observeVoucher(id).current();
    };
    // What reaches past the pane's scroll area, where the user cannot see it.
    const auto outside = [&] {
        QStringList found;
        const QWidget* viewport = pane->findChild<QScrollArea*>()->viewport();
        const QRect shown(viewport->mapTo(view.get(), QPoint(0, 0)), viewport->size());
        for (QWidget* widget : pane->findChildren<QWidget*>()) {
            const bool text = qobject_cast<QLabel*>(widget) || qobject_cast<QPushButton*>(widget);
            if (!text || !widget->isVisible())
                continue;
            const QRect at(widget->mapTo(view.get(), QPoint(0, 0)), widget->size());
            if (at.right() > shown.right() || at.left() < shown.left())
                found << QString::fromUtf8(widget->metaObject()->className());
        }
        return found;
    };

    struct Case
    {
        const char* name;
        std::function<void()> start;
        std::function<bool(const Uuid&)> landed;
    };

    const Case cases[] = {
        {"deleting",
         [&] { buttonNamed(pane->confirmDelete(), QStringLiteral("Ta bort"))->click(); },
         [&](const Uuid& id) {
             return !stored(id);
         }},
        {"importing",
         [&] {
             pane->addFiles({QString::fromStdString((company.folder / "kvitto.pdf").string())});
         },
         [&](const Uuid& id) {
             return stored(id) && stored(id)->attachments.size() == 1;
         }},
        {"posting",
         [&] { buttonNamed(pane->confirmPost(), QStringLiteral("Bokför"))->click(); },
         [&](const Uuid& id) {
             return stored(id) && stored(id)->voucher.isPosted();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The widest amounts a line can hold.
        auto draft = company.draft(day("2025-03-01"),
                                   {{5410, Money(99'999'999'999)}, {1930, Money(-99'999'999'999)}},
                                   "Inköp av maskiner");
        draft.voucher.counterparty = "Maskinleverantören i Norrland AB";
        company.database.saveDraft(draft);
        const Uuid id = draft.voucher.id;
        const auto* model = static_cast<const VoucherTableModel*>(view->table()->model());
        ASSERT_TRUE(waitFor([&] {
            for (int row = 0; row < model->rowCount(); ++row) {
                if (model->idAt(row) == id) {
                    view->table()->selectRow(row);
                    return true;
                }
            }
            return false;
        }));
        ASSERT_TRUE(
            waitFor([&] { return view->showsDetail() && pane->detail().voucher.id == id; }));
        ASSERT_TRUE(testing::waitForBackgroundWork());
        ASSERT_NO_FATAL_FAILURE(testing::writeBehindAnotherProgram(
            company.databaseFile(),
            [&] {
                c.start();
                return std::function<bool()>(
                    [&] { return !pane->working().isEmpty() && testing::showsBusyLine(pane); });
            },
            [&] { return c.landed(id) && pane->working().isEmpty(); },
            [&] {
                QCoreApplication::processEvents();
                EXPECT_EQ(testing::cutTexts(view.get()).join(QLatin1Char('\n')).toStdString(), "");
                EXPECT_EQ(outside().join(QLatin1Char('\n')).toStdString(), "");
                // The kit's screenshot waits for the write; the pane's own grab shows it waiting.
                QDir().mkpath(QStringLiteral(VARNOLT_SCREENSHOT_DIR));
                pane->grab().save(QStringLiteral(VARNOLT_SCREENSHOT_DIR "/voucher-pane-")
                                  + QString::fromUtf8(c.name) + QStringLiteral(".png"));
            }));
        EXPECT_EQ(openBox(view.get()), nullptr);
    }
}

// A lock held past the busy timeout: the sheet says in Swedish that the books are busy, keeps all
// that was typed and posts once tried again. While it waits the form is read-only: keys typed then
// change nothing, so the voucher never lacks what a field shows (the posted text once read
// "banken" under a field showing "bankenbanken").
TEST_F(VouchersViewTest, AWriteThatOutwaitsTheBusyTimeoutKeepsWhatWasTyped)
{
    auto view = makeView();
    VoucherEditor* editor = view->openEditor(std::nullopt);
    fillOfficeSupplies(editor);
    {
        testing::HeldWrite held(company.databaseFile());
        editor->postButton()->click();
        ASSERT_TRUE(editor->isSaving());
        // Escape while it waits closes nothing.
        QTest::keyClick(editor, Qt::Key_Escape);
        EXPECT_TRUE(editor->isVisible());
        editor->textField()->setFocus();
        QTest::keyClicks(editor->textField(), QStringLiteral(" och pennor"));
        QTest::keyClicks(editor->counterpartyField(), QStringLiteral("banken"));
        EXPECT_EQ(editor->textField()->text(), QStringLiteral("Kontorsmaterial"));
        EXPECT_EQ(editor->counterpartyField()->text(), QStringLiteral("Kontorsvaruhuset"));
        // Seen to take no keys: greyed as a read-only field, not only deaf to them.
        EXPECT_TRUE(isSaving(editor->textField()->parentWidget()));
        EXPECT_TRUE(looksReadOnly(editor->textField()));
        EXPECT_TRUE(looksReadOnly(editor->counterpartyField()));
        // As it is while the write waits (the kit's screenshot waits for the write).
        QDir().mkpath(QStringLiteral(VARNOLT_SCREENSHOT_DIR));
        editor->grab().save(QStringLiteral(VARNOLT_SCREENSHOT_DIR "/editor-saving.png"));
        ASSERT_TRUE(waitFor([&] { return openBox(editor) != nullptr; }, 30000));
        EXPECT_EQ(openBox(editor)->text(),
                  QStringLiteral("Databasen används just nu av ett annat program. Vänta en stund "
                                 "och försök igen."));
        openBox(editor)->close();
    }
    ASSERT_EQ(view->editor(), editor);
    EXPECT_FALSE(editor->isSaving());
    EXPECT_TRUE(editor->postButton()->isEnabled());
    EXPECT_EQ(editor->textField()->text(), QStringLiteral("Kontorsmaterial"));
    EXPECT_EQ(editor->counterpartyField()->text(), QStringLiteral("Kontorsvaruhuset"));
    EXPECT_EQ(editor->rows()[1].credit->value(), Money::kronor(400));
    EXPECT_TRUE(company.database.observeVouchers(company.year.id).current().empty());
    // Typable again once the write has settled, and looking it.
    EXPECT_FALSE(looksReadOnly(editor->textField()));
    QTest::keyClicks(editor->textField(), QStringLiteral(" och pennor"));

    editor->postButton()->click();
    ASSERT_TRUE(waitFor([&] { return !view->editor(); }));
    const auto posted = company.database.observeVouchers(company.year.id).current();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].voucher.text, "Kontorsmaterial och pennor");
}

// Closing the sheet's screen while its write waits loses nothing: the write lands, its late
// result goes nowhere.
TEST_F(VouchersViewTest, AWriteOutlivesItsScreen)
{
    auto view = makeView();
    VoucherEditor* editor = view->openEditor(std::nullopt);
    fillOfficeSupplies(editor);
    testing::HeldWrite held(company.databaseFile());
    editor->postButton()->click();
    view.reset();
    held.release();
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(company.database.observeVouchers(company.year.id).current().size(), 1u);
}

// The row the list highlights is the voucher the pane shows, from the moment "Spara utkast" has
// stored a new draft (it once highlighted A2 beside the new draft).
TEST_F(VouchersViewTest, TheListHighlightsWhatThePaneShows)
{
    company.post(day("2025-02-01"), {{6110, Money::kronor(10)}, {1930, Money::kronor(-10)}});
    company.post(day("2025-02-02"), {{6110, Money::kronor(20)}, {1930, Money::kronor(-20)}});
    auto view = makeView();
    ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 2; }));
    const auto highlighted = [&]() -> std::optional<Uuid> {
        const QModelIndexList rows = view->table()->selectionModel()->selectedRows();
        if (rows.size() != 1)
            return std::nullopt;
        const auto* model = static_cast<VoucherTableModel*>(view->table()->model());
        return model->idAt(rows.front().row());
    };
    const auto shown = [&]() -> std::optional<Uuid> {
        if (!view->showsDetail())
            return std::nullopt;
        return view->detailView()->detail().voucher.id;
    };
    view->table()->selectRow(1);
    ASSERT_TRUE(shown());
    EXPECT_EQ(highlighted(), shown());

    VoucherEditor* editor = view->openEditor(std::nullopt);
    fillOfficeSupplies(editor);
    // Checked at every pass of the event loop until the list holds the draft, and after.
    bool agreed = true;
    QObject::connect(editor, &QDialog::finished, view.get(), [&] {
        agreed = agreed && highlighted() == shown();
    });
    editor->draftButton()->click();
    ASSERT_TRUE(waitFor([&] {
        agreed = agreed && highlighted() == shown();
        return view->table()->model()->rowCount() == 3;
    }));
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_TRUE(agreed);
    ASSERT_TRUE(shown());
    EXPECT_EQ(view->detailView()->detail().voucher.text, "Kontorsmaterial");
    EXPECT_EQ(highlighted(), shown());

    // A draft edited while another row is highlighted: listed already, it is shown at once, and
    // highlighted with it.
    const Uuid draft = *shown();
    view->table()->selectRow(0);
    ASSERT_NE(shown(), draft);
    editor = view->openEditor(view->journal().find(draft));
    QTest::keyClicks(editor->textField(), QStringLiteral(" och pennor"));
    editor->draftButton()->click();
    ASSERT_TRUE(waitFor([&] {
        agreed = agreed && highlighted() == shown();
        return !view->editor();
    }));
    EXPECT_EQ(shown(), draft);
    EXPECT_EQ(highlighted(), draft);
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_TRUE(agreed);
    EXPECT_EQ(view->detailView()->detail().voucher.text, "Kontorsmaterial och pennor");
}

// What "Bokför" posts from the pane is what the pane showed when it asked: a draft another
// program changed meanwhile (at a million vouchers the list shows it seconds later) is refused,
// shown as it is now, and stays a draft.
TEST_F(VouchersViewTest, ThePanePostsOnlyWhatItShowed)
{
    auto draft = company.draft(
        day("2025-03-10"), {{6110, Money::kronor(5)}, {1930, Money::kronor(-5)}}, "Pennor");
    draft.voucher.counterparty = "Bokhandeln";
    company.database.saveDraft(draft);
    auto view = makeView();
    ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 1; }));
    view->table()->selectRow(0);
    // Every read of this window has been delivered: the change below comes after them all.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    VoucherDetailView* pane = view->detailView();
    ASSERT_EQ(pane->detail().voucher.text, "Pennor");

    actionNamed(pane, QStringLiteral("Bokför…"))->click();
    QMessageBox* confirm = openBox(pane);
    ASSERT_TRUE(confirm);
    // Another program's change, not yet delivered to this window.
    VoucherDetail changed = draft;
    changed.voucher.text = "Pennor och sudd";
    company.reopen().saveDraft(changed);
    buttonNamed(confirm, QStringLiteral("Bokför"))->click();
    ASSERT_TRUE(waitFor([&] { return openBox(pane) != nullptr; }));
    QMessageBox* alert = openBox(pane);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Kan inte bokföra verifikationen"));
    EXPECT_EQ(alert->text(),
              QStringLiteral("Utkastet har ändrats i ett annat program sedan det visades här. Se "
                             "över det som det ser ut nu och bokför igen."));
    EXPECT_EQ(pane->detail().voucher.text, "Pennor och sudd") << "shown as it is stored now";
    EXPECT_TRUE(
        waitFor([&] { return pane->visibleTexts().contains(QStringLiteral("Pennor och sudd")); }));
    screenshot(view.get(), "pane-draft-changed");
    screenshot(alert, "pane-draft-changed-alert");
    alert->close();
    EXPECT_FALSE(company.database.observeVouchers(company.year.id).current()[0].voucher.isPosted());

    // Asked again over what it shows now, it posts that.
    actionNamed(pane, QStringLiteral("Bokför…"))->click();
    buttonNamed(openBox(pane), QStringLiteral("Bokför"))->click();
    ASSERT_TRUE(waitFor([&] {
        const auto vouchers = company.database.observeVouchers(company.year.id).current();
        return vouchers.size() == 1 && vouchers[0].voucher.isPosted();
    }));
    EXPECT_EQ(company.database.observeVouchers(company.year.id).current()[0].voucher.text,
              "Pennor och sudd");
}

// A question of the pane goes when the screen can no longer show the voucher it asks about: no
// "Bokför" stands over the refusal to do nothing there, whether a table went or the whole file was
// put in another's place.
TEST_F(VouchersViewTest, ARefusalClosesThePanesQuestion)
{
    namespace fs = std::filesystem;

    const struct
    {
        const char* name;
        std::function<void(const fs::path&)> refuse;
    } cases[] = {
        {"a table renamed",
         [](const fs::path& file) {
             auto other = sqlite::Connection::open(file);
             other.execute("ALTER TABLE voucherLine RENAME TO gone");
         }},
        {"the file replaced",
         [](const fs::path& file) {
             const fs::path copy = file.parent_path() / "kopia.sqlite";
             fs::copy_file(file, copy);
             fs::rename(copy, file);
         }},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompanyFixture books;
        books.database.saveDraft(
            books.draft(day("2025-03-10"), {{6110, Money::kronor(5)}, {1930, Money::kronor(-5)}}));
        auto view =
            std::make_unique<VouchersView>(books.database, books.year, LegalForm::limitedCompany);
        view->resize(1200, 760);
        view->show();
        ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 1; }));
        view->table()->selectRow(0);
        VoucherDetailView* pane = view->detailView();
        actionNamed(pane, QStringLiteral("Bokför…"))->click();
        ASSERT_TRUE(openBox(pane));
        c.refuse(books.databaseFile());
        // The window's look after a change: a replaced file is refused by the look itself, and
        // every observation reads again and hears it.
        try {
            (void)books.database.refreshIfChangedElsewhere();
        } catch (const std::exception&) {
        }
        ASSERT_TRUE(waitFor([&] { return view->refusal()->isVisible(); }));
        EXPECT_FALSE(view->showsDetail());
        EXPECT_EQ(openBox(pane), nullptr);
        if (std::string_view(c.name) == "the file replaced")
            screenshot(view.get(), "journal-file-replaced");
    }
}

} // namespace
} // namespace varnolt

/*
 * Drives the template sheet through its own widgets and reads back three things: the worked
 * example, the problem text and the template in the database. The fixture opens each sheet with a
 * save callback that writes straight to the test company's database, so a test can compare what
 * the sheet shows with what was stored. Closing after a save is awaited, because the sheet may
 * still be visible when the click returns. The tests cover the VAT split, line editing, refused
 * and abandoned saves, and the layout with added rows.
 */
#include "features/Settings/TemplateEditor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "SettingsTabTesting.h"
#include "support/CompanyFixture.h"
#include "support/qt/WidgetTesting.h"
#include "ui/AccountField.h"
#include "ui/ElidedLabel.h"
#include "ui/ErrorAlert.h"

namespace varnolt {
namespace {

// One example line as plain text. The defaulted equality lets whole vectors be compared in one
// expectation, and an empty string stands for the side that has no amount.
struct Row
{
    std::string account;
    std::string debit;
    std::string credit;
    friend bool operator==(const Row&, const Row&) = default;

    // GoogleTest uses this operator to print a row when a comparison fails; without it the message
    // would show raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const Row& row)
    {
        return out << row.account << " D[" << row.debit << "] K[" << row.credit << "]";
    }
};

// The example as a user reads it, with every kind of space written as a plain one.
std::vector<Row> shown(const TemplateEditor& editor)
{
    // The text is taken by value because `replace` changes it in place. U+00A0 and U+202F are
    // no-break spaces, which would make "1 000,00" differ from the expected string while looking
    // the same.
    auto plain = [](QString text) {
        text.replace(QChar(0x00a0), QLatin1Char(' ')).replace(QChar(0x202f), QLatin1Char(' '));
        return text.toStdString();
    };
    std::vector<Row> rows;
    for (const auto& row : editor.shownExample())
        rows.push_back({plain(row.account), plain(row.debit), plain(row.credit)});
    return rows;
}

// `isVisibleTo` asks whether the label is hidden relative to the sheet, so the answer doesn't
// depend on the sheet itself being on screen. A hidden label gives an empty string, which the
// tests read as no problem, even if it still holds an old text.
std::string problem(const TemplateEditor& editor)
{
    return editor.problemLabel()->isVisibleTo(&editor) ? editor.problemLabel()->text().toStdString()
                                                       : std::string{};
}

class TemplateEditorTest : public ::testing::Test
{
protected:
    testing::CompanyFixture company{LegalForm::soleProprietorship};
    // Members are initialised in the order they are declared, so `company` must stay above this
    // line.
    std::vector<Account> accounts = company.database.observeAccounts().current();

    // Without an original the sheet starts on a new template. The save callback captures the
    // fixture, which outlives the sheet because the tests hold the returned pointer in their own
    // bodies.
    std::unique_ptr<TemplateEditor> opened(std::optional<BookingTemplate> original = std::nullopt)
    {
        auto editor = std::make_unique<TemplateEditor>(
            std::move(original), accounts, [this](const BookingTemplate& edited) {
                company.database.save(edited);
            });
        editor->show();
        return editor;
    }

    // Reads the database and not the sheet, so an empty result proves that nothing was saved under
    // that id.
    std::optional<BookingTemplate> stored(const Uuid& id) const
    {
        for (const auto& bookingTemplate : company.database.observeTemplates().current())
            if (bookingTemplate.id == id)
                return bookingTemplate;
        return std::nullopt;
    }
};

// The example is a payment of 1 000,00 including VAT, so the VAT is 1000 × rate / (100 + rate). At
// 12 % that is 1000 × 12 / 112 = 107,14, which leaves 892,86; at 6 % it is 56,60 and 943,40. At 0
// % the VAT row drops out of the example although the template still has it, and that is the
// problem reported. The 25 % case leaves the name empty, so it also checks the message about the
// name.
TEST_F(TemplateEditorTest, ANewTemplateBooksTheExampleAtEachRate)
{
    const struct
    {
        const char* rate;
        const char* name;
        std::vector<Row> example;
        std::string problem;
    } cases[] = {
        {"25 %",
         "",
         {{"6110", "800,00", ""}, {"2641", "200,00", ""}, {"1930", "", "1 000,00"}},
         "Ge mallen ett namn."},
        {"12 %",
         "Kontorsmaterial",
         {{"6110", "892,86", ""}, {"2641", "107,14", ""}, {"1930", "", "1 000,00"}},
         ""},
        {"6 %",
         "Kontorsmaterial",
         {{"6110", "943,40", ""}, {"2641", "56,60", ""}, {"1930", "", "1 000,00"}},
         ""},
        {"0 %",
         "Kontorsmaterial",
         {{"6110", "1 000,00", ""}, {"1930", "", "1 000,00"}},
         "Mallen har momsrader men ingen momssats."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        auto editor = opened();
        // These are the defaults of a new template, checked before the case changes anything. The
        // third line, index 2, is the payment row.
        EXPECT_EQ(editor->categoryPicker()->currentText(), QStringLiteral("Inköp och kostnader"));
        EXPECT_EQ(editor->ratePicker()->currentText(), QStringLiteral("25 %"));
        ASSERT_EQ(editor->lines().size(), 3u);
        EXPECT_TRUE(editor->paymentSwitch(2)->isChecked());
        EXPECT_EQ(editor->partPicker(0)->currentText(), QStringLiteral("Belopp exkl. moms"));
        editor->nameField()->setText(QString::fromUtf8(c.name));
        editor->ratePicker()->setCurrentText(QString::fromUtf8(c.rate));
        EXPECT_EQ(shown(*editor), c.example);
        EXPECT_EQ(problem(*editor), c.problem);
        // The rate is a `const char*`, so comparing it directly would compare addresses. The
        // string view compares the characters.
        if (std::string_view(c.rate) == "25 %")
            testing::screenshot(editor.get(), QStringLiteral("template-editor-new"));
    }
}

// Each edit is followed by a look at the problem text without any save, and each problem is put
// right before the next is provoked, until the final part where the lines are taken away.
TEST_F(TemplateEditorTest, LineEditsShowTheCheckAsTheyHappen)
{
    auto editor = opened();
    editor->nameField()->setText(QStringLiteral("Kontorsmaterial"));

    editor->addLineButton()->click();
    ASSERT_EQ(editor->lines().size(), 4u);
    // The new row starts empty, and what is typed next lands in it.
    EXPECT_EQ(editor->focusWidget(), editor->accountField(3)->numberField());
    EXPECT_EQ(editor->accountField(3)->numberField()->text(), QString());
    EXPECT_EQ(editor->accountName(3)->text(), QString());
    EXPECT_EQ(editor->sidePicker(3)->currentText(), QStringLiteral("Kredit"));
    EXPECT_EQ(editor->partPicker(3)->currentText(), QStringLiteral("Hela beloppet"));
    EXPECT_FALSE(editor->paymentSwitch(3)->isChecked());
    // The empty account is reported first. Only once 1930 is typed does the message turn to the
    // imbalance.
    EXPECT_EQ(problem(*editor), "Alla rader behöver ett giltigt konto (1000–8999).");
    // The keys go to whichever widget has focus, so this also proves that the new row received it.
    QTest::keyClicks(editor->focusWidget(), QStringLiteral("1930"));
    EXPECT_EQ(editor->lines().at(3).line.account, 1930);
    EXPECT_EQ(shown(*editor).back(), (Row{"1930", "", "1 000,00"}));
    // Both the original payment row and the added one now credit 1 000,00. That makes 2 000,00 in
    // credit against 800,00 + 200,00 in debit, hence the imbalance below.
    EXPECT_EQ(shown(*editor).at(2), (Row{"1930", "", "1 000,00"}));
    EXPECT_EQ(problem(*editor),
              "Mallen går inte jämnt ut: debet och kredit måste bli lika för alla belopp.");
    // Removing the added row restores the balanced three lines, so the problem goes away.
    editor->removeButton(3)->click();
    EXPECT_EQ(problem(*editor), "");

    // Selecting everything first lets a single Backspace empty the field.
    QLineEdit* field = editor->accountField(0)->numberField();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // An empty field names nothing; the check says what is missing.
    EXPECT_EQ(editor->accountName(0)->text(), QString());
    // An empty field is held as account 0, which lies outside the valid range and so triggers the
    // message.
    EXPECT_EQ(editor->lines().at(0).line.account, 0);
    EXPECT_EQ(problem(*editor), "Alla rader behöver ett giltigt konto (1000–8999).");
    QTest::keyClicks(editor->accountField(0)->numberField(), QStringLiteral("6110"));
    EXPECT_EQ(problem(*editor), "");

    // With the payment row moved to debit no credit is left, and the first row now takes the whole
    // amount as well, so the template can't balance.
    editor->sidePicker(2)->setCurrentText(QStringLiteral("Debet"));
    editor->partPicker(0)->setCurrentText(QStringLiteral("Hela beloppet"));
    EXPECT_EQ(problem(*editor),
              "Mallen går inte jämnt ut: debet och kredit måste bli lika för alla belopp.");

    // Rows are removed from the highest index down, so the remaining indices don't shift. One line
    // left gives the same message as none.
    editor->removeButton(2)->click();
    editor->removeButton(1)->click();
    EXPECT_EQ(problem(*editor), "En mall behöver minst två rader.");
    editor->removeButton(0)->click();
    EXPECT_TRUE(editor->lines().empty());
    EXPECT_TRUE(shown(*editor).empty());
    EXPECT_EQ(problem(*editor), "En mall behöver minst två rader.");
}

// First a save that must fail, then one that must succeed in the same sheet, which shows that a
// refusal leaves it usable.
TEST_F(TemplateEditorTest, ARefusedSaveKeepsTheSheetAndItsEdits)
{
    auto editor = opened();
    // The id is read before saving, so the same template can be looked up after both the refused
    // and the accepted save.
    const Uuid id = editor->edited().id;
    // Spaces alone count as no name, although the accepted name further down keeps its outer
    // spaces.
    editor->nameField()->setText(QStringLiteral("   "));
    editor->saveButton()->click();
    ASSERT_NE(editor->errorAlert()->box(), nullptr);
    EXPECT_EQ(editor->errorAlert()->box()->text(), QStringLiteral("Ge mallen ett namn."));
    EXPECT_EQ(editor->errorAlert()->title(), QStringLiteral("Kan inte spara mallen"));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(stored(id));
    // The alert is cleared so the second attempt starts without the old message box.
    editor->errorAlert()->clear();

    editor->nameField()->setText(QStringLiteral(" Hyra "));
    editor->categoryPicker()->setCurrentText(QStringLiteral("Övrigt"));
    editor->saveButton()->click();
    ASSERT_TRUE(testing::waitFor([&] { return !editor->isVisible(); }));
    const auto saved = stored(id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, " Hyra ") << "the name is stored as typed";
    EXPECT_EQ(saved->category, TemplateCategory::other);
    EXPECT_TRUE(saved->isActive);
    // Only name and category were edited, so the lines must equal those of a fresh new template.
    EXPECT_EQ(saved->lines, TemplateEditor::newTemplate().lines);
}

// The audit log is the witness here: its size must stay the same through a plain cancel and
// through a discarded change. Only the last part, where the question is answered with "Spara", may
// store anything.
TEST_F(TemplateEditorTest, AnUnchangedTemplateSavesWithoutAWrite)
{
    BookingTemplate rent = TemplateEditor::newTemplate();
    rent.name = "Hyra";
    rent.isActive = false;
    company.database.save(rent);
    // The stored copy is read back, so the later equality check compares one database value with
    // another.
    rent = *stored(rent.id);
    const std::size_t before = company.auditLog().size();

    auto editor = opened(rent);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Hyra"));
    // Return on a focused "Avbryt" closes the sheet and changes nothing.
    testing::pressReturn(editor->cancelButton());
    ASSERT_TRUE(testing::waitFor([&] { return !editor->isVisible(); }));
    EXPECT_EQ(company.auditLog().size(), before);

    // A change is thrown away only by "Släng".
    editor = opened(rent);
    editor->ratePicker()->setCurrentText(QStringLiteral("12 %"));
    editor->cancelButton()->click();
    // Cancelling with a changed rate must ask first; the unchanged sheet above closed without a
    // question.
    QMessageBox* question = testing::openBox(editor.get());
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), QStringLiteral("Spara ändringarna i mallen?"));
    // "Avbryt" in the question returns to the sheet with the edit still in place, so the next
    // cancel has to ask again.
    testing::buttonNamed(question, QStringLiteral("Avbryt"))->click();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->ratePicker()->currentText(), QStringLiteral("12 %"));
    editor->cancelButton()->click();
    testing::buttonNamed(testing::openBox(editor.get()), QStringLiteral("Släng"))->click();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(stored(rent.id), rent);
    EXPECT_EQ(company.auditLog().size(), before);

    // "Spara" in the question stores the change and closes.
    editor = opened(rent);
    editor->ratePicker()->setCurrentText(QStringLiteral("12 %"));
    // Escape takes the same path as the cancel button and raises the same question.
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    testing::buttonNamed(testing::openBox(editor.get()), QStringLiteral("Spara"))->click();
    ASSERT_TRUE(testing::waitFor([&] { return !editor->isVisible(); }));
    EXPECT_EQ(stored(rent.id)->vatRate, VatRate::twelve);
}

// A row added at the default size takes a typed account whole, shows its long name shortened
// with an ellipsis (whole on hover) and never makes the sheet scroll sideways.
TEST_F(TemplateEditorTest, AnAddedRowTakesTheTypedAccountWithinTheSheet)
{
    auto editor = opened();
    editor->nameField()->setText(QStringLiteral("Förbrukningsinventarier"));
    // A new template has three lines, so the added ones get indices 3, 4 and 5, and focus ends up
    // in the last.
    for (int added = 0; added < 3; ++added)
        editor->addLineButton()->click();
    QTest::keyClicks(editor->focusWidget(), QStringLiteral("5460"));
    EXPECT_EQ(editor->accountField(5)->numberField()->text(), QStringLiteral("5460"));
    EXPECT_EQ(editor->lines().at(5).line.account, 5460);
    // Row 4 is typed into directly because focus is in row 5. Account 2647 is chosen for its long
    // name.
    QTest::keyClicks(editor->accountField(4)->numberField(), QStringLiteral("2647"));
    // Pending layout and paint events must be handled before widths and scroll bars are measured.
    testing::settleEvents();
    // The cast checks that the name really is an eliding label, whose `fullText` gives the whole
    // name even when the visible text is shortened.
    auto* name = qobject_cast<ElidedLabel*>(editor->accountName(5));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->fullText(), QStringLiteral("Förbrukningsmaterial"));
    auto* longName = qobject_cast<ElidedLabel*>(editor->accountName(4));
    ASSERT_NE(longName, nullptr);
    EXPECT_EQ(longName->fullText(),
              QStringLiteral("Ingående moms omvänd betalningsskyldighet varor och tjänster i "
                             "Sverige"));
    EXPECT_FALSE(editor->findChild<QScrollArea*>()->horizontalScrollBar()->isVisible());
    // An empty list means the helper found no cut-off text in the sheet.
    EXPECT_EQ(testing::cutTexts(editor.get()), QStringList{});
    testing::screenshot(editor.get(), "template-editor-added-rows");
    // As narrow as the sheet goes, too.
    editor->resize(editor->minimumSize());
    testing::settleEvents();
    EXPECT_FALSE(editor->findChild<QScrollArea*>()->horizontalScrollBar()->isVisible());
    EXPECT_EQ(testing::cutTexts(editor.get()), QStringList{});
}

} // namespace
} // namespace varnolt

/*
 * Tests the editor for a year's opening balances, both typed by hand and imported from a SIE file,
 * against a real company database. The editor loads accounts and stored balances in the
 * background, allows saving when they sum to zero, and closes once the write has succeeded. An
 * import goes from the picked file through reading and a confirmation to the same stored balances,
 * and a failure on the way ends in an error alert with the editor still open. The fixture provides
 * an open year 2025, and the files the tests write lie in a folder of their own. Stored balances
 * are read back after the important steps, because the main danger is to erase them unnoticed.
 */
#include "features/Settings/OpeningBalancesEditor.h"

#include <fstream>

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "SettingsTabTesting.h"
#include "core/formats/SIEImport.h"
#include "support/CompanyFixture.h"
#include "ui/ErrorAlert.h"
#include "ui/MoneyField.h"

namespace varnolt {
namespace {

using testing::waitFor;

// A file of the fixture's year 2025 unless another #RAR 0 is given.
std::string sieFile(const std::string& header, const std::string& balances)
{
    // Puts the lines that mark a text as a SIE file in front. The tests add the company and year
    // lines as the header, then the balances.
    return "#FLAGGA 0\n#PROGRAM \"Test\" 1\n#SIETYP 4\n" + header + balances;
}

// In SIE, year 0 is the file's own year and -1 the one before it. #IB lines give opening balances
// and #UB lines closing balances, each with the year index first.
const std::string header2025 = "#FNAMN \"Exempel AB\"\n#ORGNR 556677-8899\n"
                               "#RAR 0 20250101 20251231\n#RAR -1 20240101 20241231\n";

class OpeningBalancesEditorTest : public ::testing::Test
{
protected:
    testing::CompanyFixture company{LegalForm::soleProprietorship};
    testing::TempDir files;

    // Returns an editor that is ready for typing. Loaded balances alone aren't enough: the field
    // for 1930 must exist too, since tests type into fields at once. The check is an EXPECT
    // because gtest's ASSERT can't be used in a function that returns a value.
    std::unique_ptr<OpeningBalancesEditor> opened(const FiscalYear& year)
    {
        auto editor = std::make_unique<OpeningBalancesEditor>(company.database, year);
        editor->show();
        EXPECT_TRUE(waitFor([&] { return editor->hasLoaded() && editor->field(1930); }));
        return editor;
    }

    QString write(const std::string& name, const std::string& text)
    {
        const auto path = files / name;
        // Binary mode keeps the line ends as written on each platform. The stream is a temporary
        // that closes at the end of the statement, so the file is complete before its path is
        // handed out.
        std::ofstream(path, std::ios::binary) << text;
        return QString::fromStdString(path.string());
    }

    // Gives another path to the same file, in another folder and with the ending .se, so that
    // neither the name nor the place tells what is behind it.
    std::filesystem::path link(const std::filesystem::path& target)
    {
        const auto path = files / ("länk-" + target.filename().string() + ".se");
        std::filesystem::create_symlink(target, path);
        return path;
    }

    // Typing counts when it is committed, and the two steps are kept together here. Tests read the
    // difference right after the call without waiting.
    static void type(MoneyField* field, const QString& text)
    {
        field->setText(text);
        field->commit();
    }
};

TEST_F(OpeningBalancesEditorTest, NothingCanBeTypedSavedOrImportedBeforeTheStoredBalancesAreIn)
{
    company.database.setOpeningBalances({{1930, Money::kronor(500)}, {2010, Money::kronor(-500)}},
                                        company.year.id);
    // Built directly and not shown, unlike in opened(), to catch the state before the balances
    // have arrived.
    OpeningBalancesEditor editor(company.database, company.year);
    // The difference of nothing is zero, yet a save now would erase the stored balances.
    EXPECT_FALSE(editor.hasLoaded());
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    EXPECT_FALSE(editor.importButton()->isEnabled());
    // Called past the disabled button, so the method itself has to refuse while nothing is loaded.
    editor.save();
    EXPECT_EQ(company.database.observeOpeningBalances(company.year.id).current().size(), 2u);

    editor.show();
    ASSERT_TRUE(waitFor([&] { return editor.hasLoaded() && editor.field(1930); }));
    EXPECT_EQ(editor.field(1930)->value(), Money::kronor(500));
    EXPECT_TRUE(editor.field(1930)->isEnabled());
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    EXPECT_TRUE(editor.importButton()->isEnabled());
}

TEST_F(OpeningBalancesEditorTest, SparaOnlyAtZeroAndHiddenAmountsCountAndStay)
{
    // The last value makes the account inactive. It then gets no row in the editor, though it
    // still holds a balance.
    company.database.save(Account{1920, "PlusGiro", false});
    company.database.setOpeningBalances({{1920, Money::kronor(300)}, {2010, Money::kronor(-300)}},
                                        company.year.id);
    auto editor = opened(company.year);
    EXPECT_EQ(editor->heading()->text(), QStringLiteral("Ingående balanser 2025"));
    const auto listed = editor->listedAccounts();
    EXPECT_EQ(std::ranges::find(listed, 1920), listed.end()) << "inactive";
    // The editor lists the accounts from 1000 to 2999. An account such as 3001 lies outside and
    // has no field.
    EXPECT_TRUE(std::ranges::all_of(listed, [](auto n) { return n >= 1000 && n <= 2999; }));
    EXPECT_EQ(editor->field(3001), nullptr);

    // The stored 300 on 1920 plus -1300 here leaves -1000, and saving is blocked. The 1000 typed
    // on 1930 below brings the sum to zero. If the hidden amount were left out, the difference
    // would be wrong by 300.
    type(editor->field(2010), QStringLiteral("-1 300,00"));
    EXPECT_EQ(editor->differenceLabel()->text(),
              QStringLiteral("Differens: ")
                  + QString::fromStdString(Money::kronor(-1000).formatted()))
        << "the hidden 300 on 1920 counts";
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    type(editor->field(1930), QStringLiteral("1 000,00"));
    EXPECT_EQ(editor->differenceLabel()->text(),
              QStringLiteral("Differens: ") + QString::fromStdString(Money::zero.formatted()));
    ASSERT_TRUE(editor->saveButton()->isEnabled());

    // Return in a field saves.
    testing::pressReturn(editor->field(1930));
    ASSERT_TRUE(waitFor([&] { return !editor->isVisible(); }));
    // The hidden 300 on 1920 must be written back with the rest. Saving replaces the year's
    // balances, so leaving it out would delete an amount the user couldn't see.
    EXPECT_EQ(company.database.observeOpeningBalances(company.year.id).current(),
              (AccountAmounts{{1920, Money::kronor(300)},
                              {1930, Money::kronor(1000)},
                              {2010, Money::kronor(-1300)}}));
    EXPECT_EQ(company.auditSummaries().back(),
              "Ingående balanser 2025: 1920: 300.00, 1930: 1000.00, 2010: -1300.00");
}

TEST_F(OpeningBalancesEditorTest, AYearAfterAClosedYearRefusesSaveAndImport)
{
    company.database.create(FiscalYear::calendarYear(2024));
    // The list is newest first, so the last entry is the 2024 just created. Closing it carries its
    // balances into 2025.
    const FiscalYear earlier = company.database.observeFiscalYears().current().back();
    company.database.closeFiscalYear(earlier.id);
    auto editor = opened(company.year);
    // The picker is replaced by a function that returns a path, so no file dialog opens. The file
    // itself is balanced and for the right year, which leaves the closed year before as the reason
    // for the refusal.
    editor->setFilePicker([&](QWidget*) {
        return write("a.se", sieFile(header2025, "#IB 0 1930 100.00\n#IB 0 2010 -100.00\n"));
    });
    const QString message = QStringLiteral("Ingående balanser för året kommer från bokslutet för "
                                           "föregående år och kan inte ändras här.");

    // The button can still be clicked in such a year. The refusal comes as an error when the save
    // is tried, and the editor stays open with it.
    editor->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return editor->errorAlert()->box() != nullptr; }));
    EXPECT_EQ(editor->errorAlert()->box()->text(), message);
    EXPECT_EQ(editor->errorAlert()->title(),
              QStringLiteral("Kan inte spara de ingående balanserna"));
    EXPECT_TRUE(editor->isVisible());
    // The old alert has to go before the import is tried, or the next wait for an alert would be
    // met at once by this one.
    editor->errorAlert()->clear();

    editor->importButton()->click();
    ASSERT_TRUE(waitFor([&] { return editor->confirmation() != nullptr; }));
    editor->confirmButton()->click();
    ASSERT_TRUE(waitFor([&] { return editor->errorAlert()->box() != nullptr; }));
    EXPECT_EQ(editor->errorAlert()->box()->text(), message);
    // The message is the same for both ways in, and the title tells which of them failed.
    EXPECT_EQ(editor->errorAlert()->title(),
              QStringLiteral("Kan inte importera de ingående balanserna"));
    EXPECT_TRUE(editor->isVisible());
}

// The closing of the year that ends the day before carries its balances into this one: while that
// year is open, the editor says so. A year that ends earlier carries into another year.
TEST_F(OpeningBalancesEditorTest, SaysWhileTheYearBeforeIsOpenThatItsClosingReplacesTheBalances)
{
    // Reads a hidden note as empty text, so that one comparison covers both whether the note is
    // shown and what it says.
    const auto note = [](const OpeningBalancesEditor& editor) {
        return editor.replacementNote()->isVisible() ? editor.replacementNote()->text() : QString{};
    };
    // The note depends on the list of years, which is loaded apart from the balances. Without the
    // wait for it, an empty note could mean that the years weren't known yet, and the checks for
    // no note would prove nothing.
    const auto settled = [&](const FiscalYear& year) {
        auto editor = opened(year);
        EXPECT_TRUE(waitFor([&] { return editor->knowsYears(); }));
        return editor;
    };
    EXPECT_EQ(note(*settled(company.year)), QString{}) << "no year before";

    // 2023 ends on 2023-12-31, a whole year before 2025 begins, so its closing doesn't carry into
    // 2025 even though it is open and earlier.
    const FiscalYear gap = FiscalYear::calendarYear(2023);
    company.database.create(gap);
    EXPECT_EQ(note(*settled(company.year)), QString{}) << "2023 ends a year earlier";

    const FiscalYear before = FiscalYear::calendarYear(2024);
    company.database.create(before);
    // This editor is kept open through the closings below, so the note has to vanish by itself,
    // without the editor being opened again.
    auto editor = settled(company.year);
    EXPECT_EQ(note(*editor),
              QStringLiteral("När räkenskapsåret 2024 stängs ersätts de här ingående balanserna "
                             "med dem som bokslutet för över."));
    testing::screenshot(editor.get(), QStringLiteral("opening-balances-replaced-at-closing"));

    // Closed, the year before has carried its balances: the note goes with the open year.
    company.database.closeFiscalYear(gap.id);
    company.database.closeFiscalYear(before.id);
    EXPECT_TRUE(waitFor([&] { return note(*editor).isEmpty(); }));
}

TEST_F(OpeningBalancesEditorTest, SummaryOfAFileForTheEditedYear)
{
    // The chart decides which accounts in a file count as missing. Those are named in the summary
    // as additions.
    const std::vector<Account> chart = company.database.observeAccounts().current();

    // In the first file 200 + 50 + 750 - 1000 = 0, and 3001 is left out as it is not a balance
    // account, so four accounts remain and the file balances. The second has no year line, so the
    // summary has none either, and 1000 - 900 leaves 100. The third is for 2024: its closing
    // balances 400 + 100 - 500 are used, and its opening balances are ignored.
    const struct
    {
        const char* name;
        std::string file;
        std::string summary;
        std::string button;
        bool balanced;
    } cases[] = {
        {"a missing account with and without a name",
         sieFile(header2025,
                 "#KONTO 1388 \"Depositioner\"\n#IB 0 1388 200.00\n#IB 0 1389 50.00\n"
                 "#IB 0 1930 750.00\n#IB 0 2010 -1000.00\n#IB 0 3001 -5.00\n"),
         "Exempel AB (556677-8899)\nRäkenskapsår i filen: 2025-01-01 – 2025-12-31\n4 konton med "
         "ingående balans ersätter de nuvarande.\nLäggs till i kontoplanen: 1388 Depositioner, "
         "1389 Konto 1389",
         "Importera 4 saldon",
         true},
        {"unbalanced, without a company name",
         sieFile("#ORGNR 556677-8899\n", "#IB 0 1930 1000.00\n#IB 0 2010 -900.00\n"),
         "Okänt företag (556677-8899)\n2 konton med ingående balans ersätter de nuvarande.\nObs! "
         "Saldona går inte jämnt ut (diff "
             + Money::kronor(100).formatted() + ") och kan inte importeras.",
         "Importera 2 saldon",
         false},
        {"the year before gives its closing balances",
         sieFile("#FNAMN \"Exempel AB\"\n#RAR 0 20240101 20241231\n",
                 "#IB 0 1930 1.00\n#IB 0 2010 -1.00\n#UB 0 1930 400.00\n#UB 0 1910 100.00\n"
                 "#UB 0 2010 -500.00\n"),
         "Exempel AB\nRäkenskapsår i filen: 2024-01-01 – 2024-12-31\n3 konton med ingående balans "
         "ersätter de nuvarande.",
         "Importera 3 saldon",
         true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Preparing needs no editor: file text, year and chart go in, and the result holds all
        // that the confirmation shows. Nothing is written at this stage.
        const auto prepared = OpeningBalancesImport::prepare(c.file, company.year, chart);
        EXPECT_EQ(prepared.summary, c.summary);
        EXPECT_EQ(prepared.buttonTitle(), c.button);
        EXPECT_EQ(prepared.difference.isZero(), c.balanced);
    }
}

TEST_F(OpeningBalancesEditorTest, FilesThatCannotBeImportedShowTheirMessageAndNoDialog)
{
    // In the file without balances, the #IB line with index 1 is for another year and the line for
    // year 0 has a zero amount, so neither counts. The last two cases pick files of the company
    // itself, directly and through a link, so comparing the path's text isn't enough to recognise
    // them.
    const struct
    {
        const char* name;
        std::string file;
        std::string message;
        // Picked instead of the file written with `file`.
        std::filesystem::path picked = {};
    } cases[] = {
        {"no #FLAGGA",
         "#FNAMN \"Exempel AB\"\n#IB 0 1930 1.00\n",
         "Filen ser inte ut att vara en SIE-fil."},
        {"another year",
         sieFile("#RAR 0 20230101 20231231\n", "#IB 0 1930 1.00\n#IB 0 2010 -1.00\n"),
         "Filen gäller räkenskapsåret 2023, men året som öppnas är 2025. Välj SIE-filen för samma "
         "år eller för året närmast före."},
        // Payroll or voucher-only files: nothing to offer, so nothing stored can be erased.
        {"no balances for the year",
         sieFile(header2025, "#IB 1 1930 1000.00\n#IB 0 1930 0.00\n#VER A 1 20250105 \"Hyra\"\n"),
         "Filen innehåller inga ingående balanser för räkenskapsåret."},
        // Closing a descriptor of it would drop the app's locks on the company.
        {"the company's own database",
         "",
         "Filen hör till Varnolts egna företagsfiler och kan inte läggas till.",
         company.databaseFile()},
        {"the company's log through a link",
         "",
         "Filen hör till Varnolts egna företagsfiler och kan inte läggas till.",
         link(company.databaseFile().string() + "-wal")},
    };

    // Balances to lose: after all the refused files, the last check of the test finds them
    // unchanged.
    company.database.setOpeningBalances({{1930, Money::kronor(5)}, {2010, Money::kronor(-5)}},
                                        company.year.id);
    auto editor = opened(company.year);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            c.picked.empty() ? write("file.se", c.file) : QString::fromStdString(c.picked.string());
        // The picker is set anew in each round, since it returns the path of the current case.
        editor->setFilePicker([&](QWidget*) { return path; });
        editor->importButton()->click();
        ASSERT_TRUE(waitFor([&] { return editor->errorAlert()->box() != nullptr; }));
        EXPECT_EQ(editor->confirmation(), nullptr);
        EXPECT_EQ(editor->errorAlert()->box()->text(), QString::fromStdString(c.message));
        // Clears the alert so that the wait in the next round can't be met by the message of this
        // one.
        editor->errorAlert()->clear();
    }
    EXPECT_EQ(company.database.observeOpeningBalances(company.year.id).current(),
              (AccountAmounts{{1930, Money::kronor(5)}, {2010, Money::kronor(-5)}}));
}

TEST_F(OpeningBalancesEditorTest, ImportAddsTheMissingAccountsAndReplacesTheBalances)
{
    // 1910 has a balance here but is absent from the file imported later. It is missing from the
    // final result, which shows that an import replaces the stored balances and doesn't merge into
    // them.
    company.database.setOpeningBalances({{1910, Money::kronor(5)}, {2010, Money::kronor(-5)}},
                                        company.year.id);
    auto editor = opened(company.year);
    const QString unbalanced = write("u.se", sieFile(header2025, "#IB 0 1930 10.00\n"));
    const QString good = write("g.se",
                               sieFile(header2025,
                                       "#IB 0 1389 50.00\n#IB 0 1930 950.00\n"
                                       "#IB 0 2010 -1000.00\n"));
    QString chosen = unbalanced;
    // The picker reads the variable when it is called, so assigning another path to it below is
    // enough to pick the other file.
    editor->setFilePicker([&](QWidget*) { return chosen; });

    editor->importButton()->click();
    // The file is read off the main thread; the buttons wait meanwhile.
    EXPECT_TRUE(editor->isReading());
    EXPECT_FALSE(editor->importButton()->isEnabled());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return editor->confirmation() != nullptr; }));
    EXPECT_FALSE(editor->isReading());
    EXPECT_EQ(editor->confirmation()->text(), QStringLiteral("Importera ingående balanser?"));
    // The file holds a single amount of 10, so it can't balance. The dialog still opens and shows
    // the summary, but its confirm button is disabled and rejecting is the only way on.
    EXPECT_FALSE(editor->confirmButton()->isEnabled());
    testing::screenshot(editor->confirmation(), QStringLiteral("opening-balances-unbalanced-file"));
    editor->confirmation()->reject();
    // The next import waits for a confirmation to appear, so the rejected one must be gone first.
    ASSERT_TRUE(waitFor([&] { return editor->confirmation() == nullptr; }));

    chosen = good;
    // Typed but not saved. The import has to win over it: 1930 ends at the 950 from the file and
    // not at 7.
    type(editor->field(1930), QStringLiteral("7,00"));
    editor->importButton()->click();
    ASSERT_TRUE(waitFor([&] { return editor->confirmation() != nullptr; }));
    EXPECT_EQ(editor->confirmButton()->text(), QStringLiteral("Importera 3 saldon"));
    editor->confirmButton()->click();
    ASSERT_TRUE(waitFor([&] { return !editor->isVisible(); })) << "the whole sheet closes";
    EXPECT_EQ(company.database.observeOpeningBalances(company.year.id).current(),
              (AccountAmounts{{1389, Money::kronor(50)},
                              {1930, Money::kronor(950)},
                              {2010, Money::kronor(-1000)}}));
    const auto accounts = company.database.observeAccounts().current();
    // The file has no #KONTO line for 1389, so the account is added as active under a name made
    // from its number.
    EXPECT_NE(std::ranges::find(accounts, Account{1389, "Konto 1389", true}), accounts.end());
    const auto summaries = company.auditSummaries();
    EXPECT_NE(std::ranges::find(summaries, "Lade till konto 1389 Konto 1389 från SIE-import"),
              summaries.end());
    // The new account has an audit entry of its own, found anywhere in the list, while the import
    // itself must be the last entry.
    EXPECT_EQ(summaries.back(), "Importerade ingående balanser från SIE (Exempel AB)");
}

TEST_F(OpeningBalancesEditorTest, Screenshot)
{
    const std::string longName = "Fordringar hos koncernföretag och andra närstående bolag med "
                                 "säte i andra länder inom EES";
    // The account is active, so it gets a row, and its name is too long to fit there.
    company.database.save(Account{1389, longName, true});
    company.database.setOpeningBalances(
        {{1930, Money::kronor(12500)}, {2010, Money::kronor(-12500)}}, company.year.id);
    auto editor = opened(company.year);
    // The field for 1930 that opened() waits for says nothing about 1389, which is therefore
    // waited for separately.
    ASSERT_TRUE(waitFor([&] { return editor->field(1389) != nullptr; }));
    // Makes the sum 12500 + 1000 - 12500 = 1000, so the picture shows the editor with a
    // difference.
    type(editor->field(1910), QStringLiteral("1 000,00"));
    testing::screenshot(editor.get(), QStringLiteral("opening-balances"));
    // The long name ends in an ellipsis, whole in its tooltip; nothing else is cut.
    EXPECT_EQ(testing::cutTexts(editor.get()), QStringList{});
    const auto labels = editor->findChildren<QLabel*>();
    // The label is found by its start, because the end of its text is what has been shortened.
    // Hidden labels are passed over.
    const auto shortened = std::ranges::find_if(labels, [](const QLabel* label) {
        return label->text().startsWith(QStringLiteral("1389 ")) && label->isVisible();
    });
    ASSERT_NE(shortened, labels.end());
    EXPECT_TRUE((*shortened)->text().endsWith(QStringLiteral("…")));
    // The tooltip must hold the number and the whole name, as the row itself no longer shows all
    // of it.
    EXPECT_EQ((*shortened)->toolTip(), QString::fromStdString("1389 " + longName));
}

} // namespace
} // namespace varnolt

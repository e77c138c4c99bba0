/*
 * Drives the tax form screen and its SRU export from folder choice to saved files, with the folder
 * picker and the file manager replaced by callbacks into the fixture. An export asks for a folder,
 * writes INFO.SRU and BLANKETTER.SRU into a dated subfolder, adds an audit row, shows a toast and
 * reveals the folder. The tests follow that chain on success and check that a cancelled, refused
 * or failed export leaves neither files nor an audit row. Loading and exporting run in the
 * background, so each result is waited for before it is compared. Folder names and dates come from
 * the fixture's clock, at 2025-03-15.
 */
#include "features/YearEnd/TaxFormView.h"

#include <optional>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMessageBox>

#include "TestWidgets.h"
#include "core/formats/SRUExport.h"
#include "database/internal/sqlite/Connection.h"
#include "platform/AppInfo.h"
#include "support/CompanyFixture.h"
#include "support/qt/WidgetTesting.h"
#include "ui/ErrorAlert.h"
#include "ui/ReportDocumentView.h"
#include "ui/StatusToast.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::TempDir;
using testing::waitFor;

class TaxFormViewTest : public ::testing::Test
{
protected:
    // The default argument lets the test framework build this fixture without arguments, while a
    // derived fixture can choose another legal form.
    explicit TaxFormViewTest(LegalForm form = LegalForm::limitedCompany)
        : company(form)
    {}

    CompanyFixture company;
    TempDir target;
    int pickerCalls = 0;
    // What the replaced picker answers; left empty it means the user cancelled.
    std::optional<QString> pickedFolder;
    // Paths the view asked to have shown, in order, recorded instead of opening a file manager.
    QStringList revealed;

    // The company and year are parameters so that a test can show a state the database does not
    // hold, such as a closed year. The callbacks capture the fixture, so the returned view must be
    // destroyed before it; the tests keep it in a local variable.
    std::unique_ptr<TaxFormView> makeView(Company shown, FiscalYear year)
    {
        auto view = std::make_unique<TaxFormView>(company.database, shown, year);
        view->setFolderPicker([this](QWidget*) {
            ++pickerCalls;
            return pickedFolder;
        });
        view->setItemRevealer(
            [this](const QString& item, const HandoffFailed&) { revealed << item; });
        view->resize(900, 700);
        view->show();
        return view;
    }

    QString targetPath() const { return QString::fromStdString(target.path().string()); }

    // Counts export rows in the whole audit log, so a test with several exports compares with an
    // earlier count or a running total.
    std::size_t exportRows() const
    {
        std::size_t count = 0;
        for (const AuditEvent& event : company.auditLog())
            count += event.kind == AuditKind::exported;
        return count;
    }
};

TEST_F(TaxFormViewTest, WritesBothFilesIntoADatedFolderAndLogsTheExport)
{
    // A balanced entry, debit positive and credit negative, so that the form has a bank balance
    // and a sale to report.
    company.post(day("2025-02-01"), {{1930, Money::kronor(5000)}, {3001, Money::kronor(-5000)}});
    auto view = makeView(company.company, company.year);
    EXPECT_EQ(view->formTitle(), QStringLiteral("INK2"));
    // Export is held back by loading, not by the open year: the action becomes enabled below
    // although the year is still unclosed.
    EXPECT_FALSE(view->exportAction()->isEnabled());
    EXPECT_EQ(view->openYearLabel()->text(),
              QStringLiteral("Bokslutet för 2025 är inte klart. Beloppen blir slutliga när året "
                             "är stängt."));
    EXPECT_TRUE(view->openYearLabel()->isVisible());
    EXPECT_TRUE(view->showsLoading());
    ASSERT_TRUE(waitFor([&] { return view->exportAction()->isEnabled(); }));
    ASSERT_TRUE(waitFor([&] { return view->report()->isVisible(); }));
    EXPECT_FALSE(view->showsLoading());
    testing::screenshot(view.get(), "tax-form");
    view->resize(testing::defaultScreenWidth, testing::defaultScreenHeight);
    QCoreApplication::processEvents();
    EXPECT_EQ(testing::cutTexts(view.get()), QStringList{});

    // A cancelled folder choice does nothing.
    view->exportAction()->trigger();
    EXPECT_EQ(pickerCalls, 1);
    // The checks that follow look for something absent. Without waiting for background work they
    // could pass simply because a wrongly started export had not finished.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(exportRows(), 0u);
    EXPECT_TRUE(QDir(targetPath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    pickedFolder = targetPath();
    // Taken after the cancelled attempt, so the one row found later belongs to the real export.
    const std::size_t before = company.auditLog().size();
    view->exportAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return view->toast()->message().has_value(); }));
    EXPECT_FALSE(view->errorAlert()->hasError());
    EXPECT_EQ(view->toast()->message(),
              QStringLiteral("SRU-filerna är sparade i SRU INK2 2025 2025-03-15."));
    // The name is built from the form title, the fiscal year and today's date.
    const auto folder = target.path() / "SRU INK2 2025 2025-03-15";
    EXPECT_EQ(revealed, QStringList{QString::fromStdString(folder.string())});
    // Generates the files again from the ledger and tax figures the view holds. The contents are
    // compared in full, so the time must come from the fixture's clock and the program name from
    // AppInfo, just as in the export.
    const SRUExport::Files expected = SRUExport::files(view->status()->ledger,
                                                       view->status()->tax,
                                                       company.company,
                                                       company.year,
                                                       company.clock.now(),
                                                       AppInfo::name() + " " + AppInfo::version());
    EXPECT_EQ(testing::readFile(folder / "INFO.SRU"), expected.info);
    EXPECT_EQ(testing::readFile(folder / "BLANKETTER.SRU"), expected.forms);
    const auto rows = company.auditLogSince(before);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].summary, "Exporterade SRU-filer (INK2) för räkenskapsår 2025");

    // Again the same day: the folder is reused and the files replaced.
    testing::writeFile(folder / "INFO.SRU", "gammal");
    view->exportAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return exportRows() == 2; }));
    // The audit row can appear while the view is still finishing, so the file is read and the next
    // export started only when it is done.
    ASSERT_TRUE(waitFor([&] { return !view->isExporting(); }));
    EXPECT_EQ(testing::readFile(folder / "INFO.SRU"), expected.info);
    // A single entry proves that the second export made no numbered or renamed sibling folder.
    EXPECT_EQ(QDir(targetPath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1);

    // No file manager and an opener that fails: the files are saved all the same, and the user
    // reads where they are instead of nothing.
    TempDir bin;
    testing::writeFile(bin.path() / "xdg-open", "#!/bin/sh\nexit 4\n");
    std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin.path().string()));
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Swaps the recording callback for the real revealer, so this export goes through the system's
    // own way of opening a folder.
    view->setItemRevealer(systemItemRevealer());
    view->exportAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return view->errorAlert()->hasError(); }));
    // Restored only after the error has arrived, because the opener is started some time after the
    // trigger.
    qputenv("PATH", path);
    EXPECT_EQ(ErrorAlert::message(view->errorAlert()->error()),
              "Mappen kunde inte öppnas. Du hittar den i filhanteraren: " + folder.string() + ".");
    // The files are saved; only showing them failed, and the title says so.
    EXPECT_EQ(view->errorAlert()->title(), QStringLiteral("Kan inte visa SRU-filerna"));
    // The first export, the one that replaced the files and this one: failing to show the folder
    // does not undo the record.
    EXPECT_EQ(exportRows(), 3u);
    testing::screenshot(view->errorAlert()->box(), "tax-form-folder-not-opened");
}

// A company the files cannot name (no identity, no address) is refused with where to mend it, and
// no folder or file is left behind. Mended in the settings, the open screen exports at once.
// Another program renames the company while the form shows: its header names the company as it
// is now, without leaving the screen.
TEST_F(TaxFormViewTest, TheHeaderFollowsARenameByAnotherProgram)
{
    auto view = makeView(company.company, company.year);
    ASSERT_TRUE(waitFor([&] { return !view->showsLoading(); }));
    // Makes sure the header carries the old name first, so that the later match comes from the
    // change.
    EXPECT_NE(view->report()->document().subtitle.find(company.company.name), std::string::npos);

    // Writes through a connection of its own, past company.database, which therefore has to be
    // told to read again.
    sqlite::Connection::open(company.databaseFile())
        .execute("UPDATE company SET name = 'Omdöpt Bygg AB'");
    // What the session does on the other program's signal, or when it finds the file changed.
    company.database.refreshAfterExternalChange();
    ASSERT_TRUE(waitFor([&] {
        return view->report()->document().subtitle.find("Omdöpt Bygg AB") != std::string::npos;
    }));
    // The view's own company must follow as well, not just the text in the report header.
    EXPECT_EQ(view->company().name, "Omdöpt Bygg AB");
    view->resize(1200, 760);
    testing::screenshot(view.get(), "tax-form-company-renamed");
}

TEST_F(TaxFormViewTest, ACompanyTheFilesCannotNameCreatesNothing)
{
    // Each change is applied to a copy of the fixture's company, and the message is the full text
    // the user should read, including where to mend the fault.
    const struct
    {
        const char* name;
        std::function<void(Company&)> change;
        std::string message;
    } cases[] = {
        {"no identity",
         [](Company& c) { c.organizationNumber = "12-34"; },
         "Person- eller organisationsnumret behöver tio siffror för att SRU-filen ska kunna "
         "skapas. Kontrollera det under Inställningar → Företag."},
        {"no address",
         [](Company& c) {
             c.postalCode.clear();
             c.city.clear();
         },
         "Företagets postnummer och ort saknas. Fyll i dem under Inställningar → Företag och "
         "exportera igen."},
    };

    pickedFolder = targetPath();
    // Lists the folder anew at each call, so it can be asked again after every attempt.
    const auto targetEntries = [&] {
        return QDir(targetPath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t exportsBefore = exportRows();
        // company.company itself stays whole; it is what the mending step saves back further down.
        Company broken = company.company;
        c.change(broken);
        company.database.save(broken);
        // The view is handed the whole company while the database holds the broken one, so the
        // refusal shows that the export goes by what is stored.
        auto view = makeView(company.company, company.year);
        ASSERT_TRUE(waitFor([&] { return view->exportAction()->isEnabled(); }));
        view->exportSRU();
        ASSERT_TRUE(waitFor([&] { return view->errorAlert()->hasError(); }));
        EXPECT_EQ(ErrorAlert::message(view->errorAlert()->error()), c.message);
        ASSERT_TRUE(view->errorAlert()->box());
        EXPECT_EQ(view->errorAlert()->box()->text(), QString::fromStdString(c.message));
        // A refusal the user can mend says what could not be done.
        EXPECT_EQ(view->errorAlert()->box()->windowTitle(),
                  QStringLiteral("Kan inte exportera SRU-filerna"));
        EXPECT_TRUE(targetEntries().isEmpty());
        EXPECT_EQ(exportRows(), exportsBefore);
        EXPECT_FALSE(view->toast()->message());
        EXPECT_TRUE(revealed.isEmpty());
        if (std::string(c.name) == "no address")
            testing::screenshot(view->errorAlert()->box(), "sru-without-address");
        view->errorAlert()->clear();

        // The user mends the company in Inställningar → Företag; the screen stays open.
        company.database.save(company.company);
        // Waits for both fields because either case may be running: the one that was not broken
        // matches from the start, and the other matches once the view has taken in the saved
        // company.
        ASSERT_TRUE(waitFor([&] {
            return view->company().postalCode == company.company.postalCode
                   && view->company().organizationNumber == company.company.organizationNumber;
        }));
        view->exportSRU();
        ASSERT_TRUE(waitFor([&] { return view->toast()->message().has_value(); }));
        EXPECT_FALSE(view->errorAlert()->hasError());
        // Exactly one more row, from the second attempt; the refused one added none.
        EXPECT_EQ(exportRows(), exportsBefore + 1);
        // Clears this round's folder and revealed path, since the next case expects an empty
        // target and nothing shown.
        std::filesystem::remove_all(target.path() / "SRU INK2 2025 2025-03-15");
        revealed.clear();
    }
}

// Files that are not saved are not recorded: the company's own folder as the place is refused, and
// a full disk saves neither file (the dated folder goes again), each with no export row.
TEST_F(TaxFormViewTest, ARefusedOrFailedExportSavesNothingAndRecordsNothing)
{
    const struct
    {
        const char* name;
        std::filesystem::path folder;
        std::string message;
        bool diskFull;
    } cases[] = {
        {"the company's folder",
         company.companyFolder(),
         "Mappen hör till Varnolts egna företagsfiler, och inget annat får sparas där. Välj en "
         "annan mapp.",
         false},
        {"a full disk", target.path(), "Disken är full. Inget sparades.", true},
    };

    // One view serves both cases, so a refused export must leave it able to try again.
    auto view = makeView(company.company, company.year);
    ASSERT_TRUE(waitFor([&] { return view->exportAction()->isEnabled(); }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t exportsBefore = exportRows();
        // The company's folder already has contents, so names before and after are compared
        // instead of expecting an empty folder.
        const auto before = testing::namesIn(c.folder);
        pickedFolder = QString::fromStdString(c.folder.string());
        {
            // Optional so that the limit exists for the full disk case alone. It is lifted at the
            // end of this block, which is why the wait for the error stands inside: the writing
            // has to happen while the limit holds.
            std::optional<testing::FileSizeLimit> limit;
            if (c.diskFull)
                limit.emplace(1);
            view->exportSRU();
            ASSERT_TRUE(waitFor([&] { return view->errorAlert()->hasError(); }));
        }
        EXPECT_EQ(ErrorAlert::message(view->errorAlert()->error()), c.message);
        // Without this the next round's wait would be met at once by the old error.
        view->errorAlert()->clear();
        EXPECT_EQ(testing::namesIn(c.folder), before);
        EXPECT_EQ(exportRows(), exportsBefore);
        EXPECT_FALSE(view->toast()->message());
    }
}

// Runs the same fixture with a sole proprietorship, whose form is the NE appendix instead of INK2.
class SoleProprietorTaxFormTest : public TaxFormViewTest
{
protected:
    SoleProprietorTaxFormTest()
        : TaxFormViewTest(LegalForm::soleProprietorship)
    {}
};

TEST_F(SoleProprietorTaxFormTest, NamesTheNEAppendixEverywhere)
{
    // A closed copy of the year that is given to the view but not saved. It is enough to hide the
    // notice about unfinished accounts.
    FiscalYear closed = company.year;
    closed.status = FiscalYearStatus::closed;
    pickedFolder = targetPath();
    auto view = makeView(company.company, closed);
    EXPECT_EQ(view->formTitle(), QStringLiteral("NE-bilaga"));
    EXPECT_FALSE(view->openYearLabel()->isVisible());
    ASSERT_TRUE(waitFor([&] { return view->exportAction()->isEnabled(); }));
    const std::size_t before = company.auditLog().size();
    view->exportSRU();
    ASSERT_TRUE(waitFor([&] { return view->toast()->message().has_value(); }));
    EXPECT_EQ(view->toast()->message(),
              QStringLiteral("SRU-filerna är sparade i SRU NE-bilaga 2025 2025-03-15."));
    // The form title also goes into the folder name, so the NE name must hold on disk and in the
    // audit text, not just on screen.
    EXPECT_TRUE(
        std::filesystem::exists(target.path() / "SRU NE-bilaga 2025 2025-03-15" / "INFO.SRU"));
    EXPECT_EQ(company.auditLogSince(before).at(0).summary,
              "Exporterade SRU-filer (NE-bilaga) för räkenskapsår 2025");
}

} // namespace
} // namespace varnolt

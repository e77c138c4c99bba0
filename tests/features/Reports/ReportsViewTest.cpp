#include "features/Reports/ReportsView.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "database/internal/sqlite/Connection.h"
#include "features/Reports/LedgerReportViews.h"
#include "features/Reports/ReportListView.h"
#include "support/CompanyFixture.h"
#include "support/qt/PdfReading.h"
#include "support/qt/WidgetTesting.h"
#include "ui/DayEdit.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/ExportReportButton.h"
#include "ui/PassedOverLine.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::TempDir;

using testing::day;

class ReportsViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VarnoltReportsTest"));
        QSettings::setPath(QSettings::NativeFormat,
                           QSettings::UserScope,
                           QString::fromStdString(settingsFolder.path().string()));
        QSettings().clear();
    }

    SaveLocationPicker savesTo(const char* name)
    {
        return [this, name](QWidget*, const QString& proposed, const QString&) {
            proposedNames << proposed;
            return std::optional<QString>(QString::fromStdString((files / name).string()));
        };
    }

    // Shows a tab until its first values are on screen.
    template <typename View>
    void showUntilShown(View& view, const std::function<bool()>& ready)
    {
        view.resize(900, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(QTest::qWaitFor(ready, 20000));
    }

    TempDir settingsFolder;
    TempDir files;
    QStringList proposedNames;
    CompanyFixture fixture;
};

TEST_F(ReportsViewTest, OpensOnTheStoredTabAndStoresTheChoice)
{
    const struct
    {
        const char* name;
        std::optional<QString> stored;
        int tab;
    } cases[] = {
        {"nothing stored", std::nullopt, 0},
        {"journal", QStringLiteral("journal"), 4},
        {"trial balance", QStringLiteral("trialBalance"), 2},
        {"capitalised case name", QStringLiteral("Journal"), 0},
        {"empty text", QString(), 0},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().clear();
        if (c.stored)
            QSettings().setValue(QStringLiteral("selectedReport"), *c.stored);
        ReportsView view(fixture.database, fixture.company, fixture.year);
        EXPECT_EQ(view.tabs().currentIndex(), c.tab);
    }

    QSettings().clear();
    {
        ReportsView view(fixture.database, fixture.company, fixture.year);
        EXPECT_EQ(view.title(), QStringLiteral("Rapporter"));
        EXPECT_EQ(view.subtitle(), QStringLiteral("2025"));
        const QStringList titles = {QStringLiteral("Resultaträkning"),
                                    QStringLiteral("Balansräkning"),
                                    QStringLiteral("Saldobalans"),
                                    QStringLiteral("Huvudbok"),
                                    QStringLiteral("Grundbok")};
        for (int i = 0; i < titles.size(); ++i)
            EXPECT_EQ(view.tabs().tabText(i), titles[i]);
        view.show();
        view.tabs().setCurrentIndex(1);
        // Stored by a worker, the newest of quick choices.
        view.tabs().setCurrentIndex(3);
        view.tabs().setCurrentIndex(1);
        ASSERT_TRUE(testing::waitForBackgroundWork());
        EXPECT_EQ(QSettings().value(QStringLiteral("selectedReport")).toString(),
                  QStringLiteral("balanceSheet"));
        // Only the shown tab's items stand in the toolbar.
        for (auto report : {ReportsView::Report::incomeStatement,
                            ReportsView::Report::balanceSheet,
                            ReportsView::Report::journal})
            EXPECT_EQ(view.tab(report).toolbarItems()->isVisibleTo(&view),
                      report == ReportsView::Report::balanceSheet);
        // A tab reads its data when first shown, not before.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !view.tab(ReportsView::Report::balanceSheet).showsLoading(); }));
        ASSERT_TRUE(testing::waitForBackgroundWork());
        EXPECT_TRUE(view.tab(ReportsView::Report::journal).showsLoading());
        view.tabs().setCurrentIndex(4);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !view.tab(ReportsView::Report::journal).showsLoading(); }));
        view.tabs().setCurrentIndex(1);
    }
    // Another company opens on the same tab.
    CompanyFixture other;
    ReportsView again(other.database, other.company, other.year);
    EXPECT_EQ(again.report(), ReportsView::Report::balanceSheet);
}

TEST_F(ReportsViewTest, JournalListsPostedVouchersAndExportsTheDrafts)
{
    JournalView journal(fixture.database, fixture.company, fixture.year, savesTo("grundbok.pdf"));
    // Drafts only: the placeholder, while the export still gets the drafts (the builder drops
    // them).
    fixture.database.saveDraft(
        fixture.draft(day("2025-01-05"), {{1930, Money(-250)}, {6110, Money(250)}}));
    // Until the vouchers arrive the tab says it is loading, not that there is nothing.
    EXPECT_TRUE(journal.showsLoading());
    showUntilShown(journal, [&] { return !journal.showsLoading(); });
    EXPECT_TRUE(journal.list().showsPlaceholder());

    fixture.post(day("2025-02-01"), {{1930, Money(-250)}, {6110, Money(250)}}, "Papper");
    fixture.clock.advance(std::chrono::minutes(1));
    fixture.post(
        day("2025-01-20"), {{1930, Money::kronor(-100)}, {6110, Money::kronor(100)}}, "Senare");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return journal.list().model().sections().size() == 2; }, 20000));
    EXPECT_FALSE(journal.list().showsPlaceholder());
    const auto& sections = journal.list().model().sections();
    // Posting order, not date order.
    EXPECT_EQ(sections[0].header[2].text, "Papper");
    EXPECT_EQ(sections[1].header[2].text, "Senare");
    EXPECT_EQ(sections[0].rows[0].cells[2].text, "");
    EXPECT_EQ(sections[0].rows[0].cells[3].text, "2,50");
    // Every section open: its header row, then its lines, in one flat list.
    const QAbstractItemModel* rows = &journal.list().model();
    ASSERT_EQ(rows->rowCount(), 6);
    for (int row : {0, 3})
        EXPECT_NE(journal.list().model().section(rows->index(row, 0)), nullptr);
    EXPECT_EQ(journal.list().model().section(rows->index(1, 0)), nullptr);
    EXPECT_EQ(rows->index(1, 3).data().toString(), QStringLiteral("2,50"));
    EXPECT_EQ(rows->index(5, 2).data().toString(), QStringLiteral("100,00"));
    testing::screenshot(&journal, "journal");

    QSignalSpy finished(journal.exportAction(), &ExportReportButton::finished);
    journal.exportAction()->trigger();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(proposedNames, QStringList{QStringLiteral("Grundbok.pdf")});
    const std::string text = testing::readPdfFile(files / "grundbok.pdf").text;
    EXPECT_NE(text.find("Papper"), std::string::npos);
    // Saving a report writes nothing to the company.
    EXPECT_EQ(fixture.auditSummaries().back().find("Grundbok"), std::string::npos);
}

// Leaving Grundbok while its PDF is made does not throw the work away: the file is still written
// where the user chose, and the tab made again shows the export running until it has ended.
TEST_F(ReportsViewTest, AnExportGoesOnWhenTheTabGoesAndShowsWhenItComesBack)
{
    fixture.post(day("2025-02-01"), {{1930, Money(-250)}, {6110, Money(250)}}, "Papper");
    QWidget window;
    auto journal = std::make_unique<JournalView>(
        fixture.database, fixture.company, fixture.year, savesTo("grundbok.pdf"), &window);
    showUntilShown(window, [&] { return !journal->showsLoading(); });
    journal->exportAction()->trigger();
    ASSERT_TRUE(journal->exportAction()->isExporting());
    journal.reset();

    auto again = std::make_unique<JournalView>(
        fixture.database, fixture.company, fixture.year, savesTo("other.pdf"), &window);
    EXPECT_TRUE(again->exportAction()->isExporting());
    // A tab rebuilt makes its new screen before the old one goes: the old one going leaves the
    // new one told.
    JournalView last(
        fixture.database, fixture.company, fixture.year, savesTo("other.pdf"), &window);
    again.reset();
    EXPECT_TRUE(last.exportAction()->isExporting());
    EXPECT_FALSE(last.exportAction()->isEnabled());
    QSignalSpy finished(last.exportAction(), &ExportReportButton::finished);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(last.exportAction()->isEnabled());
    EXPECT_EQ(proposedNames, QStringList{QStringLiteral("Grundbok.pdf")});
    EXPECT_NE(testing::readPdfFile(files / "grundbok.pdf").text.find("Papper"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(files / "other.pdf"));
}

// The window makes its screens anew while a tab's save dialog is open (the company or the year
// changed): the tab and its export item go with the dialog, and nothing of them is touched when
// the dialog returns. A place chosen all the same (a dialog not over the tab) is still written.
TEST_F(ReportsViewTest, ATabThatGoesWhileItsSaveDialogIsOpenIsNotTouchedAfterwards)
{
    fixture.post(day("2025-02-01"), {{1930, Money(-250)}, {6110, Money(250)}}, "Papper");
    using Make = std::function<ReportTab*(SaveLocationPicker, QWidget*)>;

    const struct
    {
        const char* name;
        Make make;
    } tabs[] = {
        {"Grundbok",
         [&](SaveLocationPicker picker, QWidget* window) -> ReportTab* {
             return new JournalView(
                 fixture.database, fixture.company, fixture.year, std::move(picker), window);
         }},
        {"Huvudbok",
         [&](SaveLocationPicker picker, QWidget* window) -> ReportTab* {
             return new GeneralLedgerView(
                 fixture.database, fixture.company, fixture.year, std::move(picker), window);
         }},
    };

    for (const auto& tab : tabs) {
        SCOPED_TRACE(tab.name);
        QWidget window;
        QPointer<ReportTab> shown = tab.make(systemSaveLocationPicker(), &window);
        showUntilShown(window, [&] { return !shown->showsLoading(); });
        // The system's own dialog, over the tab: it goes with it.
        QTimer going;
        going.setInterval(20);
        QObject::connect(&going, &QTimer::timeout, [&] {
            if (QApplication::activeModalWidget() != nullptr && shown)
                delete shown;
        });
        going.start();
        shown->exportAction()->trigger();
        going.stop();
        EXPECT_TRUE(shown.isNull()) << "the dialog came up";

        // A picker that lets the tab go and still answers: the file is written over the window.
        const std::filesystem::path file = files / (std::string(tab.name) + ".pdf");
        QPointer<ReportTab> chosen;
        chosen = tab.make(
            [&](QWidget*, const QString&, const QString&) {
                delete chosen;
                return std::optional<QString>(QString::fromStdString(file.string()));
            },
            &window);
        chosen->exportAction()->trigger();
        EXPECT_TRUE(chosen.isNull());
        ASSERT_TRUE(testing::waitForBackgroundWork());
        EXPECT_NE(testing::readPdfFile(file).text.find("Papper"), std::string::npos);

        // The tab made again is not left running.
        std::unique_ptr<ReportTab> again(tab.make(savesTo("again.pdf"), &window));
        EXPECT_FALSE(again->exportAction()->isExporting());
        EXPECT_TRUE(again->exportAction()->isEnabled());
    }
}

// A voucher another program wrote in a form this one does not read never blocks the report: it is
// named under the list, which shows the rest. (A posted voucher cannot be changed; a draft can.)
TEST_F(ReportsViewTest, AVoucherInAForeignFormIsNamedAndTheRestShown)
{
    (void)fixture.post(day("2025-02-01"), {{1930, Money(-250)}, {6110, Money(250)}}, "Papper");
    const VoucherDetail draft =
        fixture.draft(day("2025-02-02"), {{1930, Money(-250)}, {6110, Money(250)}}, "Utkast");
    fixture.database.saveDraft(draft);
    sqlite::Connection::open(fixture.databaseFile())
        .execute("UPDATE voucher SET createdAt = '17/12/2026 10:00' WHERE id = ?", draft.id());
    JournalView journal(fixture.database, fixture.company, fixture.year, savesTo("grundbok.pdf"));
    showUntilShown(journal, [&] { return journal.passedOverLine().isVisible(); });
    EXPECT_FALSE(journal.showsLoading());
    EXPECT_FALSE(journal.refusal() && journal.refusal()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return journal.list().model().sections().size() == 1; }));
    EXPECT_EQ(journal.list().model().sections()[0].header[2].text, "Papper");
    EXPECT_THAT(journal.passedOverLine().text().toStdString(),
                ::testing::HasSubstr("Raden med id " + draft.id().text()
                                     + " i tabellen voucher kan inte läsas: kolumnen createdAt "
                                       "innehåller texten ”17/12/2026 10:00”"));
    EXPECT_FALSE(journal.errorAlert().hasError());
    testing::screenshot(&journal, "journal-passed-over");
}

TEST_F(ReportsViewTest, TrialBalanceAndGeneralLedger)
{
    fixture.post(day("2025-01-10"),
                 {{1930, Money::kronor(10000)}, {3001, Money::kronor(-10000)}},
                 "Försäljning");
    fixture.post(
        day("2025-02-10"), {{5010, Money::kronor(4000)}, {1930, Money::kronor(-4000)}}, "Hyra");

    TrialBalanceView trial(fixture.database, fixture.company, fixture.year, savesTo("saldo.pdf"));
    showUntilShown(trial, [&] { return trial.model().rows().size() == 3; });
    EXPECT_EQ(trial.resultText(), QString::fromStdString(Money::kronor(6000).formatted()));
    EXPECT_EQ(trial.model().rows()[0].cells[0].text, "1930");
    EXPECT_EQ(trial.model().rows()[0].cells[4].text, Money::kronor(6000).formattedAmount());
    testing::screenshot(&trial, "trial-balance");

    GeneralLedgerView ledger(fixture.database, fixture.company, fixture.year);
    showUntilShown(ledger, [&] { return ledger.list().model().sections().size() == 3; });
    const auto& bank = ledger.list().model().sections()[0];
    EXPECT_EQ(bank.rows.back().cells[5].text, Money::kronor(6000).formattedAmount());
    testing::screenshot(&ledger, "general-ledger");

    QSignalSpy finished(trial.exportAction(), &ExportReportButton::finished);
    trial.exportAction()->trigger();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(proposedNames, QStringList{QStringLiteral("Saldobalans.pdf")});
    EXPECT_NE(testing::readPdfFile(files / "saldo.pdf").text.find("1930"), std::string::npos);
}

bool mentions(const ReportDocument& document, std::string_view text)
{
    return document.dump().find(text) != std::string::npos;
}

TEST_F(ReportsViewTest, StatementsStopAtThePickedDay)
{
    fixture.post(
        day("2025-02-10"), {{1930, Money::kronor(1234)}, {3001, Money::kronor(-1234)}}, "Tidig");
    fixture.post(
        day("2025-06-10"), {{1930, Money::kronor(777)}, {3001, Money::kronor(-777)}}, "Sen");

    // The clock stands in March 2025: the current year starts at today.
    StatementReportView income(StatementReportView::Kind::incomeStatement,
                               fixture.database,
                               fixture.company,
                               fixture.year,
                               savesTo("resultat.pdf"));
    EXPECT_EQ(income.through(), day("2025-03-15"));
    EXPECT_EQ(income.throughEdit().minimumDate(), QDate(2025, 1, 1));
    EXPECT_EQ(income.throughEdit().maximumDate(), QDate(2025, 12, 31));
    const auto total = Money::kronor(1234 + 777).formattedAmount();
    const auto early = Money::kronor(1234).formattedAmount();
    showUntilShown(income, [&] { return mentions(income.documentView().document(), early); });
    EXPECT_FALSE(mentions(income.documentView().document(), total));
    EXPECT_TRUE(mentions(income.documentView().document(), "t.o.m. 2025-03-15"));

    income.throughEdit().setDate(QDate(2025, 12, 31));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return mentions(income.documentView().document(), total); }, 20000));
    EXPECT_EQ(income.through(), day("2025-12-31"));
    EXPECT_FALSE(mentions(income.documentView().document(), "t.o.m."));
    testing::screenshot(&income, "income-statement");

    // Part of the result carried to equity by hand, and tax paid beyond the debt: the balance
    // sheet shows the year's one result, what is carried apart, and the claim among the assets.
    fixture.post(
        day("2025-06-20"), {{8999, Money::kronor(500)}, {2099, Money::kronor(-500)}}, "Bokslut");
    fixture.post(
        day("2025-06-21"), {{2518, Money::kronor(900)}, {1930, Money::kronor(-900)}}, "F-skatt");

    // A year that ended before today starts at its last day.
    fixture.clock.set(fixture.clock.now() + std::chrono::days(400));
    StatementReportView balance(
        StatementReportView::Kind::balanceSheet, fixture.database, fixture.company, fixture.year);
    EXPECT_EQ(balance.through(), day("2025-12-31"));
    // The title comes before the figures: wait for the result.
    const std::string result = "\"Årets resultat\" \"" + total + "\"";
    showUntilShown(balance, [&] { return mentions(balance.documentView().document(), result); });
    const ReportDocument sheet = balance.documentView().document();
    EXPECT_EQ(sheet.title, "Balansräkning");
    EXPECT_TRUE(mentions(sheet, "Avgår: redan fört till eget kapital"));
    EXPECT_TRUE(mentions(sheet, "Skattefordringar"));
    testing::screenshot(&balance, "balance-sheet");
}

TEST_F(ReportsViewTest, EveryTabReadsWholeAtTheDefaultWindowSize)
{
    // Long account names (the chart's longest), long voucher texts and counterparties and amounts
    // in the millions: what widens columns.
    const std::vector<std::int64_t> longest = testing::longestNamedAccounts(4);
    ASSERT_EQ(longest.size(), 4u);

    const struct
    {
        Day date;
        std::vector<testing::Line> lines;
        std::string text;
        std::string counterparty;
    } vouchers[] = {
        {day("2025-01-10"),
         {{1930, Money::kronor(1'234'567)}, {3001, Money::kronor(-1'234'567)}},
         "Försäljning av konsulttjänster enligt avtal med Måleri & Fönster i Malmö HB, "
         "fakturerade i efterskott för perioden oktober till och med december",
         "Måleri & Fönsterputs i Norr AB"},
        {day("2025-02-10"),
         {{5010, Money::kronor(40'000)},
          {2641, Money::kronor(10'000)},
          {1930, Money::kronor(-50'000)}},
         "Hyra verkstad",
         "Fastighetsbolaget Norrlandsgården i Umeå AB"},
        {day("2025-02-12"),
         {{2710, Money::kronor(12'345)}, {1930, Money::kronor(-12'345)}},
         "Skatt och avgifter för anställda, januari",
         "Skatteverket"},
        {day("2025-02-20"),
         {{longest[0], Money(123'456'789)},
          {longest[1], Money(30'864'197)},
          {longest[2], Money(-30'864'197)},
          {longest[3], Money(-123'456'789)}},
         "Inköp med omvänd betalningsskyldighet",
         "Byggvaruhuset"},
    };

    for (const auto& v : vouchers) {
        VoucherDetail detail = fixture.draft(v.date, v.lines, v.text);
        detail.voucher.counterparty = v.counterparty;
        fixture.database.post(detail);
    }

    ReportsView view(fixture.database, fixture.company, fixture.year);
    view.resize(testing::defaultScreenWidth, testing::defaultScreenHeight);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (int index = 0; index < view.tabs().count(); ++index) {
        const QString title = view.tabs().tabText(index);
        SCOPED_TRACE(title.toStdString());
        view.tabs().setCurrentIndex(index);
        auto* tab = static_cast<ReportTab*>(view.tabs().widget(index));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->showsLoading(); }, 20000));
        QCoreApplication::processEvents();
        testing::screenshot(&view, QStringLiteral("tab-%1").arg(index));
        EXPECT_EQ(testing::cutTexts(&view).join(QLatin1Char('\n')).toStdString(), "");
    }

    // Grundbok draws each voucher's heading itself, out of the generic check's reach: every
    // counterparty reads whole, beside the longest text too, which gives way with an ellipsis.
    view.tabs().setCurrentWidget(&view.tab(ReportsView::Report::journal));
    QCoreApplication::processEvents();
    const auto& journal = static_cast<JournalView&>(view.tab(ReportsView::Report::journal)).list();
    ASSERT_EQ(journal.model().sections().size(), std::size(vouchers));
    for (std::size_t at = 0; at < std::size(vouchers); ++at) {
        const ReportSection& section = journal.model().sections()[at];
        SCOPED_TRACE(section.trailing);
        const QStringList shown = journal.headerTexts(at);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.front().toStdString(), section.trailing);
        const bool longText = vouchers[at].text.size() > 60;
        EXPECT_EQ(shown.back().endsWith(QStringLiteral("…")), longText)
            << shown.back().toStdString();
    }

    // Their number columns have titles (read whole by the check above).
    const auto titles = [](const ReportListView& list) {
        QStringList found;
        if (list.header()->isHidden())
            return found;
        for (int column = 0; column < list.model().columnCount(); ++column)
            found << list.model().headerData(column, Qt::Horizontal).toString();
        return found;
    };
    EXPECT_EQ(titles(journal),
              (QStringList{QStringLiteral("Konto"),
                           QStringLiteral("Kontonamn"),
                           QStringLiteral("Debet"),
                           QStringLiteral("Kredit")}));
    const auto& ledger =
        static_cast<GeneralLedgerView&>(view.tab(ReportsView::Report::generalLedger)).list();
    EXPECT_EQ(titles(ledger),
              (QStringList{QStringLiteral("Datum"),
                           QStringLiteral("Ver."),
                           QStringLiteral("Text"),
                           QStringLiteral("Debet"),
                           QStringLiteral("Kredit"),
                           QStringLiteral("Saldo")}));
}

TEST_F(ReportsViewTest, AnOverflowingResultShowsTheAlertAndKeepsTheLastValues)
{
    TrialBalanceView trial(fixture.database, fixture.company, fixture.year);
    fixture.post(
        day("2025-01-10"), {{1930, Money::kronor(100)}, {3001, Money::kronor(-100)}}, "Liten");
    showUntilShown(trial, [&] { return trial.model().rows().size() == 2; });

    // The first large voucher still sums; wait for it, so the last values are known.
    fixture.postAtTheBound(day("2025-01-11"), 0, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return trial.model().rows().size() == 4; }, 20000));
    const QString before = trial.resultText();

    fixture.postAtTheBound(day("2025-01-12"), 1, 92);
    ASSERT_TRUE(QTest::qWaitFor([&] { return trial.errorAlert().hasError(); }, 20000));
    EXPECT_EQ(ErrorAlert::message(trial.errorAlert().error()), "Beloppet är för stort.");
    EXPECT_EQ(trial.resultText(), before);
    trial.errorAlert().clear();
}

// The rest of a long list arrives after its first rows, added to them or as the whole list with
// them first: it follows them, and the place the user scrolled to stays where it was.
TEST_F(ReportsViewTest, SectionsAddedLaterFollowAndKeepTheScrolledPlace)
{
    const auto sections = [](int from, int count) {
        std::vector<ReportSection> made;
        for (int i = from; i < from + count; ++i) {
            ReportSection section;
            section.header = {ReportCell{"V" + std::to_string(i)}};
            section.rows = {
                ReportRow{{ReportCell{"1930"}, ReportCell{"rad " + std::to_string(i)}}}};
            made.push_back(std::move(section));
        }
        return made;
    };
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "the whole list" : "the rest");
        ReportListView list({{60}, {0}}, "list.number", QStringLiteral("Tom"));
        list.resize(400, 300);
        list.show();
        list.setSections(sections(0, 100));
        list.scrollToRow(120);
        const int scrolled = list.rows()->verticalScrollBar()->value();
        ASSERT_GT(scrolled, 0);

        if (whole)
            list.growTo(SectionRows(sections(0, 150)));
        else
            list.appendSections(sections(100, 50));
        EXPECT_EQ(list.rows()->verticalScrollBar()->value(), scrolled);
        const auto& model = list.model();
        ASSERT_EQ(model.rowCount(), 300);
        EXPECT_EQ(model.sections(), sections(0, 150));
        EXPECT_EQ(model.section(model.index(200, 0))->header[0].text, "V100");
        EXPECT_EQ(model.data(model.index(299, 1)).toString(), QStringLiteral("rad 149"));
        // The list reaches to its last row.
        list.scrollToRow(299);
        EXPECT_EQ(list.rows()->verticalScrollBar()->value(),
                  list.rows()->verticalScrollBar()->maximum());
    }
}

} // namespace
} // namespace varnolt

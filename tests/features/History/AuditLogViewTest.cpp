/*
 * Tests the audit log from its filter and its amount formatting up to the screen and the PDF it
 * exports. Events come from postings in a temporary company, are loaded by the view after it is
 * built, pass through category and search, and the rows left are what the export prints. The save
 * dialog is replaced by a function given to the view, so a test can choose the file, note that it
 * was asked, or delete the screen in the middle. Since loading and exporting finish later, the
 * tests wait for rows, signals or background work before they check.
 */
#include "features/History/AuditLogView.h"

#include <exception>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "database/internal/sqlite/Connection.h"
#include "support/CompanyFixture.h"
#include "support/qt/PdfReading.h"
#include "support/qt/WidgetTesting.h"
#include "ui/ErrorAlert.h"
#include "ui/ExportReportButton.h"
#include "ui/PassedOverLine.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::TempDir;

// Sets the same version on each event, which lets the search for "1.2.3" show that this field is
// left out.
AuditEvent event(AuditKind kind, std::string summary)
{
    AuditEvent result;
    result.id = Uuid::random();
    result.kind = kind;
    result.summary = std::move(summary);
    result.appVersion = "1.2.3";
    return result;
}

std::vector<std::string> summaries(const std::vector<AuditEvent>& events)
{
    std::vector<std::string> result;
    for (const auto& e : events)
        result.push_back(e.summary);
    return result;
}

TEST(AuditLogTest, FiltersByCategoryAndSummary)
{
    // The categories are mixed on purpose, so the expected lists also show that filtering keeps
    // the order of the events.
    const std::vector<AuditEvent> events = {
        event(AuditKind::aiAccess, "Claude läste verifikationer"),
        event(AuditKind::voucherPosted, "Verifikation A1 bokförd"),
        event(AuditKind::appLaunched, "Programmet startades"),
        event(AuditKind::exported, "SIE-fil exporterad"),
        event(AuditKind::voucherPosted, "Verifikation A2 bokförd: kaffe"),
        event(AuditKind::imported, "Kontoutdrag importerat"),
    };

    // The search text is used as it stands, blanks included: " A1 " needs a blank on both sides,
    // and two blanks find nothing because no summary has two in a row. Case is ignored but accents
    // are not, unlike in the customer search.
    const struct
    {
        const char* name;
        std::optional<AuditCategory> category;
        QString search;
        std::vector<std::string> expected;
    } cases[] = {
        {"everything", std::nullopt, QString(), summaries(events)},
        {"AI and phone", AuditCategory::connections, QString(), {"Claude läste verifikationer"}},
        {"other: launches, exports, imports",
         AuditCategory::other,
         QString(),
         {"Programmet startades", "SIE-fil exporterad", "Kontoutdrag importerat"}},
        {"capitals find small letters",
         std::nullopt,
         QStringLiteral("VERIFIKATION"),
         {"Claude läste verifikationer",
          "Verifikation A1 bokförd",
          "Verifikation A2 bokförd: kaffe"}},
        {"category and search together",
         AuditCategory::bookkeeping,
         QStringLiteral("kaffe"),
         {"Verifikation A2 bokförd: kaffe"}},
        {"blanks only match blanks", std::nullopt, QStringLiteral("  "), {}},
        {"a blank matches", std::nullopt, QStringLiteral(" A1 "), {"Verifikation A1 bokförd"}},
        {"accents count", std::nullopt, QStringLiteral("laste"), {}},
        {"the kind title is not searched", std::nullopt, QStringLiteral("Bokföring"), {}},
        {"the version is not searched", std::nullopt, QStringLiteral("1.2.3"), {}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(summaries(AuditLog::shown(events, c.category, c.search)), c.expected);
    }
}

// The log stores amounts with a point; the screen and its printout show them in Swedish form.
TEST(AuditLogTest, SummariesShowAmountsInSwedishForm)
{
    const struct
    {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"Bokförde A12 (2025-03-01) Hyra mars [5010 10000.00, 1930 -10000.00] underlag: hyra.pdf",
         "Bokförde A12 (2025-03-01) Hyra mars [5010: 10\u00a0000,00, 1930: \u221210\u00a0000,00] "
         "underlag: hyra.pdf"},
        {"Bokförde A3 (2026-01-02) Konsult [6212 987.65, 1930 -987.65]",
         "Bokförde A3 (2026-01-02) Konsult [6212: 987,65, 1930: \u2212987,65]"},
        {"Ingående balanser 2026: 1510: 12500.00, 2081: -12500.00",
         "Ingående balanser 2026: 1510: 12\u00a0500,00, 2081: \u221212\u00a0500,00"},
        {"Årets resultat 6212987.65 kr", "Årets resultat 6\u00a0212\u00a0987,65 kr"},
        {"2024-03-05 Kortköp -125.00", "2024-03-05 Kortköp \u2212125,00"},
        // Not amounts: dates, versions, names with points, a figure without its two decimals.
        {"Varnolt 1.10.2 startades", "Varnolt 1.10.2 startades"},
        {"faktura-2.50.pdf importerad, 3.5 timmar", "faktura-2.50.pdf importerad, 3.5 timmar"},
        {"", ""},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(readableAuditSummary(c.stored), c.shown);
    }
    // Found by what the user sees as well as by what is stored.
    const std::vector<AuditEvent> events{
        event(AuditKind::voucherPosted, "Bokförde A3 (2026-01-02) Konsult [6212 987.65]")};
    EXPECT_EQ(AuditLog::shown(events, std::nullopt, QStringLiteral("987,65")).size(), 1u);
    EXPECT_EQ(AuditLog::shown(events, std::nullopt, QStringLiteral("987.65")).size(), 1u);
    // Typed as shown, with the keyboard's space and hyphen or the screen's own characters.
    const std::vector<AuditEvent> rent{
        event(AuditKind::voucherPosted,
              "Bokförde A12 (2025-03-01) Hyra [5010 50000.00, 1930 -50000.00]")};
    // The two signed forms can match only the line on account 1930. The unsigned forms fit both
    // amounts, and the event is still listed once.
    for (const char* typed : {"50 000,00", "50\u00a0000,00", "-50 000,00", "\u221250 000,00"})
        EXPECT_EQ(AuditLog::shown(rent, std::nullopt, QString::fromUtf8(typed)).size(), 1u)
            << typed;
    // One hundredth off finds nothing, so the looser handling of blanks and signs does not reach
    // the digits.
    EXPECT_TRUE(AuditLog::shown(rent, std::nullopt, QStringLiteral("50 000,01")).empty());
}

TEST(AuditLogViewTest, ShowsFiltersAndExportsTheRowsShown)
{
    CompanyFixture fixture;
    TempDir files;
    QStringList proposed;
    // Money counts hundredths: the 900 posted for "Block" below is shown as 9,00.
    fixture.post(*Day::parse("2025-02-01"), {{1930, Money(-500)}, {6110, Money(500)}}, "Pennor");
    // Puts time between the two postings, so that the newest-first order checked below does not
    // rest on a tie.
    fixture.clock.advance(std::chrono::minutes(5));
    fixture.post(*Day::parse("2025-02-02"), {{1930, Money(-900)}, {6110, Money(900)}}, "Block");
    // Read before the view exists. Its size tells when the screen has loaded the whole log, and
    // later that the export added no event.
    const auto all = fixture.auditLog();

    // Stands in for the save dialog: it notes the proposed file name and answers at once with a
    // place in the temporary folder.
    AuditLogView view(
        fixture.database, fixture.company, [&](QWidget*, const QString& name, const QString&) {
            proposed << name;
            return std::optional<QString>(
                QString::fromStdString((files / "historik.pdf").string()));
        });
    EXPECT_EQ(view.title(), QStringLiteral("Behandlingshistorik"));
    ASSERT_EQ(view.categoryPicker().count(), 6);
    EXPECT_EQ(view.categoryPicker().itemText(0), QStringLiteral("Allt"));
    EXPECT_EQ(view.categoryPicker().itemText(4), QStringLiteral("AI och telefon"));
    view.resize(900, 500);
    // Until the log arrives the screen says it is loading, not that nothing has happened.
    EXPECT_TRUE(view.showsLoading());
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().rows().size() == all.size(); }, 20000));
    EXPECT_FALSE(view.showsLoading());
    // Newest first.
    EXPECT_EQ(view.model().rows().front().summary.toStdString(),
              readableAuditSummary(all.back().summary));

    auto* search = view.findChild<QLineEdit*>();
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Sök i historiken"));
    search->setText(QStringLiteral("block"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().rows().size() == 1; }, 20000));
    // The row holds the summary in its readable form, with colons, decimal commas and the minus
    // sign, although the log stores it otherwise.
    EXPECT_TRUE(view.model().rows().front().summary.endsWith(
        QStringLiteral("Block [1930: \u22129,00, 6110: 9,00]")))
        << view.model().rows().front().summary.toStdString();
    view.resize(testing::defaultScreenWidth, testing::defaultScreenHeight);
    testing::screenshot(&view, "history");
    EXPECT_EQ(testing::cutTexts(&view), QStringList{});

    // The spy is connected before the trigger, so it is already listening when the export ends.
    QSignalSpy finished(view.exportAction(), &ExportReportButton::finished);
    view.exportAction()->trigger();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(proposed, QStringList{QStringLiteral("Behandlingshistorik.pdf")});
    const std::string text = testing::readPdfFile(files / "historik.pdf").text;
    // The search for "block" is still set, so the PDF must hold that posting and leave out the
    // other one.
    EXPECT_NE(text.find("Block"), std::string::npos);
    EXPECT_EQ(text.find("Pennor"), std::string::npos);
    // Saving the report appends nothing to the log.
    EXPECT_EQ(fixture.auditLog().size(), all.size());

    // The search stays in force while the category changes, and no row fits both.
    view.categoryPicker().setCurrentIndex(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().rows().empty(); }, 20000));
}

// The window makes its screens anew while the save dialog is open: the screen and its export
// item go with the dialog, and nothing of them is touched when the dialog returns. A place chosen
// all the same (a dialog not over the screen) is still written.
TEST(AuditLogViewTest, AScreenThatGoesWhileItsSaveDialogIsOpenIsNotTouchedAfterwards)
{
    CompanyFixture fixture;
    TempDir files;
    fixture.post(*Day::parse("2025-02-01"), {{1930, Money(-500)}, {6110, Money(500)}}, "Pennor");
    QWidget window;
    // The QPointer turns null when the view is deleted, so the test can ask whether the screen is
    // gone without using a dangling pointer.
    QPointer<AuditLogView> shown =
        new AuditLogView(fixture.database, fixture.company, systemSaveLocationPicker(), &window);
    window.resize(900, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->showsLoading(); }, 20000));
    QTimer going;
    going.setInterval(20);
    // The timer fires inside the event loop that the open dialog runs, while trigger() has not yet
    // returned. That is how the screen can be deleted in the middle of its own export.
    QObject::connect(&going, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() != nullptr && shown)
            delete shown;
    });
    going.start();
    shown->exportAction()->trigger();
    going.stop();
    // The timer deletes the view only when it sees a modal window, so a null pointer also proves
    // that a dialog was open.
    EXPECT_TRUE(shown.isNull()) << "the dialog came up";

    const std::filesystem::path file = files / "historik.pdf";
    // Declared before the view is made, so that the function handed to the view can refer to it.
    QPointer<AuditLogView> chosen;
    chosen = new AuditLogView(
        fixture.database,
        fixture.company,
        [&](QWidget*, const QString&, const QString&) {
            delete chosen;
            return std::optional<QString>(QString::fromStdString(file.string()));
        },
        &window);
    chosen->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chosen->showsLoading(); }, 20000));
    chosen->exportAction()->trigger();
    EXPECT_TRUE(chosen.isNull());
    // The screen and its export button are gone, so there is no finished signal to wait for.
    // Waiting for the background work makes sure the file is written before it is read.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_NE(testing::readPdfFile(file).text.find("Pennor"), std::string::npos);
}

TEST(AuditLogViewTest, AnEventAnotherProgramWroteIsNamedAndTheHistoryIsNotPrintedWithoutIt)
{
    CompanyFixture fixture;
    TempDir files;
    fixture.post(*Day::parse("2025-02-01"), {{1930, Money(-500)}, {6110, Money(500)}}, "Pennor");
    const auto all = fixture.auditLog();
    const Uuid foreign = Uuid::random();
    // Copies an existing event under a new id and changes just the timestamp, so that the
    // timestamp is the one thing in the row that cannot be read. The id is kept because the
    // message must name it.
    sqlite::Connection::open(fixture.databaseFile())
        .execute("INSERT INTO auditEvent SELECT ?, '2026-03-01T00:00:00Z', kind, summary, "
                 "entityId, appVersion FROM auditEvent LIMIT 1",
                 foreign);

    bool asked = false;
    AuditLogView view(
        fixture.database, fixture.company, [&](QWidget*, const QString&, const QString&) {
            asked = true;
            return std::optional<QString>(
                QString::fromStdString((files / "historik.pdf").string()));
        });
    view.resize(testing::defaultScreenWidth, testing::defaultScreenHeight);
    view.show();
    auto* line = view.findChild<PassedOverLine*>();
    ASSERT_NE(line, nullptr);
    // Waits for three things together: the log read to its end, as many rows as there were
    // readable events, and the line about the one passed over. The row count alone could be right
    // before the line is up.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return view.hasWholeLog() && view.model().rows().size() == all.size()
                   && line->isVisible();
        },
        20000));
    // The beginning shared by the line on the screen and the export's error; both are compared
    // with it, so they must name the same row in the same words.
    const std::string named =
        "En rad kunde inte läsas och visas inte i listan. Raden med id " + foreign.text()
        + " i tabellen auditEvent kan inte läsas: kolumnen timestamp innehåller texten "
          "”2026-03-01T00:00:00Z”, men Varnolt väntar sig en tidpunkt";
    EXPECT_TRUE(line->text().toStdString().starts_with(named)) << line->text().toStdString();
    testing::screenshot(&view, "history-passed-over");

    // The printed history is a record of its own: it is refused at the press, before the save
    // dialog, not printed short.
    QSignalSpy finished(view.exportAction(), &ExportReportButton::finished);
    view.exportAction()->trigger();
    // QSignalSpy::wait waits for a new signal. A refusal may be reported while trigger() is still
    // running, and then wait alone would sit out its time and fail, so the signals already caught
    // are looked at first.
    ASSERT_TRUE(!finished.empty() || finished.wait(20000));
    EXPECT_FALSE(asked);
    const ErrorAlert& alert = view.exportAction()->errorAlert();
    ASSERT_TRUE(alert.hasError());
    EXPECT_EQ(alert.title(), QStringLiteral("Kan inte exportera rapporten"));
    std::string message;
    // The alert holds the error as an exception pointer, and its text can be read only by throwing
    // it again and catching it.
    try {
        std::rethrow_exception(alert.error());
    } catch (const std::exception& error) {
        message = error.what();
    }
    EXPECT_TRUE(message.starts_with("Behandlingshistoriken exporteras bara hel. " + named))
        << message;
    // A refused export must not leave a file behind, not even an incomplete one.
    EXPECT_FALSE(std::filesystem::exists(files / "historik.pdf"));
}

} // namespace
} // namespace varnolt

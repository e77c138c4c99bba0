/*
 * Drives the sheet that asks the relay for a pairing code, with a scripted relay in place of a
 * server. The fixture sets up two companies and a session where Alfa is active; a test then
 * adjusts the library entries or the script, opens the sheet and works its controls. Requests are
 * recorded in the script and answered asynchronously, so tests wait for a pairing, an error or the
 * sheet's disappearance before they check what was sent and what is shown. Unless a request is
 * held back, the answer has to be scripted before the click that asks for it.
 */
#include "features/Connections/PairingSheet.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>

#include "ConnectionsFixture.h"
#include "relay/RelayAnswers.h"
#include "ui/ErrorAlert.h"

namespace varnolt {
namespace {

using testing::screenshot;
using testing::settle;
using testing::waitFor;

// The leading colons pick GoogleTest's namespace; plain testing is the project's own, where the
// fixture with the script and the session comes from.
class PairingSheetTest : public ::testing::Test, protected testing::ConnectionsFixture
{
protected:
    // Identifiers returned by setUpCompany(), used as keys in library entries and in requests; the
    // titles on the sheet are the names.
    std::string alfa;
    std::string beta;

    void SetUp() override
    {
        alfa = setUpCompany("Alfa AB");
        beta = setUpCompany("Beta HB");
        // Starting with Alfa makes it the active company, which the sheet ticks when it opens.
        startSession(alfa);
    }

    // The sheet has no parent and belongs to the caller. Tests that close it hold a QPointer, as
    // the sheet deletes itself on closing; the others take it into a unique_ptr. Mixing the two
    // would delete it twice.
    PairingSheet* opened()
    {
        auto* sheet = new PairingSheet(session->relay(), *session);
        sheet->show();
        settle();
        return sheet;
    }

    // Puts title and tick in one string, so a single comparison covers order, names and state: an
    // unticked Beta and a ticked Alfa give "Beta HB" and "Alfa AB *".
    static std::vector<QString> toggleTitles(const PairingSheet* sheet)
    {
        std::vector<QString> titles;
        for (const QCheckBox* toggle : sheet->companyToggles())
            titles.push_back(toggle->text()
                             + (toggle->isChecked() ? QStringLiteral(" *") : QString()));
        return titles;
    }
};

TEST_F(PairingSheetTest, SendsTheChosenNamedCompaniesInLibraryOrderWithTheRights)
{
    // The library's order, with a company that is not set up in the middle.
    session->setEntries({{beta, std::string("Beta HB"), std::nullopt},
                         {"unset", std::nullopt, std::nullopt},
                         {alfa, std::string("Alfa AB"), std::nullopt}});
    connectRelay();
    QPointer<PairingSheet> sheet = opened();
    EXPECT_EQ(sheet->size(), QSize(520, 460));
    // The entry without a name gets no toggle, so index 0 is Beta and index 1 is Alfa in the
    // clicks below.
    EXPECT_EQ(toggleTitles(sheet),
              (std::vector<QString>{QStringLiteral("Beta HB"), QStringLiteral("Alfa AB *")}));
    EXPECT_TRUE(sheet->draftsOption()->isChecked());
    EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Avbryt"));
    EXPECT_TRUE(sheet->createButton()->isEnabled());
    screenshot(sheet, QStringLiteral("pairing-choosing"));

    // Alfa was the sole choice, so unticking it leaves nothing to pair and the button goes off.
    sheet->companyToggles()[1]->click();
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    // Alfa is ticked before Beta, the reverse of the library's order, so the request checked below
    // cannot be following the order of clicks.
    sheet->companyToggles()[1]->click();
    sheet->companyToggles()[0]->click();
    sheet->readOnlyOption()->click();
    sheet->createButton()->click();
    ASSERT_TRUE(waitFor([&] { return sheet->pairing().has_value(); }));
    ASSERT_EQ(script->pairingRequests.size(), 1U);
    EXPECT_EQ(script->pairingRequests[0].first, (std::vector<std::string>{beta, alfa}));
    EXPECT_EQ(script->pairingRequests[0].second, "read");

    EXPECT_EQ(sheet->codeLabel()->text(), QStringLiteral("K7P-2QX"));
    EXPECT_TRUE(sheet->codeLabel()->isVisible());
    EXPECT_EQ(sheet->addressView()->toPlainText(), QStringLiteral("https://relay.example/mcp"));
    EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Stäng"));
    EXPECT_FALSE(sheet->createButton()->isVisible());
    screenshot(sheet, QStringLiteral("pairing-code"));
    sheet->closeButton()->click();
    ASSERT_TRUE(waitFor([&] { return sheet.isNull(); }));
}

// The longest code and address the relay client takes stay whole on the sheet, at its size: an
// address in path segments as addresses come, and one without a place to break.
TEST_F(PairingSheetTest, TheLongestCodeAndAddressTheRelayMayGiveFitTheSheet)
{
    std::string segmented = "https://relay.example";
    // The base is 21 characters and each turn adds a slash and 39 letters. With a limit of 100,
    // say, one turn gives 61, a second would pass the limit, and the padding after the loop fills
    // the last 39. The address ends at exactly the limit.
    while (segmented.size() + 40 <= RelayAnswers::longestAddress)
        segmented += "/" + std::string(39, 'a');
    segmented += std::string(RelayAnswers::longestAddress - segmented.size(), 'b');
    // The literal part is 28 characters, so the whole is exactly as long as the limit, which must
    // be at least 28.
    const std::string unbroken =
        "https://relay.example/mcp?t=" + std::string(RelayAnswers::longestAddress - 28, 'x');

    const struct
    {
        const char* name;
        std::string address;
    } cases[] = {{"in segments", segmented}, {"without break points", unbroken}};

    connectRelay();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // W is among the widest letters, so a code full of them asks for the most room.
        script->pairing =
            RelayClient::Pairing{std::string(RelayAnswers::longestCode, 'W'), c.address, 600};
        QPointer<PairingSheet> sheet = opened();
        sheet->createButton()->click();
        ASSERT_TRUE(waitFor([&] { return sheet->pairing().has_value(); }));
        settle();
        EXPECT_EQ(sheet->size(), QSize(520, 460));
        EXPECT_EQ(sheet->codeLabel()->text().size(), RelayAnswers::longestCode);
        const QLabel* code = sheet->codeLabel();
        // sizeHint() is the room the text wants. A label that gets less cuts the text, and text()
        // would still return it whole.
        EXPECT_LE(code->sizeHint().width(), code->width()) << "the code is cut";
        EXPECT_GE(code->height(), code->sizeHint().height()) << "the code's lower half is hidden";
        const QWidget* group = code->parentWidget();
        // Both rectangles are in the group's coordinates, so their bottoms compare directly.
        EXPECT_LE(code->geometry().bottom(), group->contentsRect().bottom())
            << "the code runs out of its group";
        // The group's lower edge has to be mapped to the sheet first; a group pushed past the
        // sheet's edge looks whole in its own coordinates.
        EXPECT_LE(group->mapTo(sheet, QPoint(0, group->height())).y(), sheet->height());
        // The address breaks within its width and scrolls in its own few lines, whole; what is
        // copied is the address as it came.
        const QTextEdit* shown = sheet->addressView();
        EXPECT_EQ(shown->toPlainText().toStdString(), c.address);
        // idealWidth() is the width the laid-out text really uses, so a value above the viewport's
        // means a line that did not break.
        EXPECT_LE(shown->document()->idealWidth(), shown->viewport()->width())
            << "the address is cut at the right";
        EXPECT_LE(group->mapTo(sheet, QPoint(0, group->height())).y(), sheet->height());
        // The scroll range plus one viewport is the lowest point that can be brought into view. A
        // document 120 high in a viewport of 50 needs a maximum of at least 70.
        EXPECT_GE(shown->verticalScrollBar()->maximum() + shown->viewport()->height(),
                  static_cast<int>(shown->document()->size().height()))
            << "the address's last lines cannot be reached";
        // c refers to the array element itself, so the difference is the case's index, 0 or 1, and
        // each case keeps a picture of its own.
        screenshot(sheet, QStringLiteral("pairing-longest-code-%1").arg(&c - cases));
        sheet->closeButton()->click();
        ASSERT_TRUE(waitFor([&] { return sheet.isNull(); }));
    }
}

TEST_F(PairingSheetTest, AnActiveCompanyTheUserCannotSeeIsNeitherChosenNorSent)
{
    const struct
    {
        const char* what;
        // Alfa stays the session's active company in both cases; what varies is whether the
        // library lists it without a name or not at all.
        std::vector<CompanyLibrary::Entry> entries;
    } cases[] = {
        {"not in the library", {{beta, std::string("Beta HB"), std::nullopt}}},
        {"not set up",
         {{alfa, std::nullopt, std::nullopt}, {beta, std::string("Beta HB"), std::nullopt}}},
    };

    connectRelay();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        session->setEntries(c.entries);
        std::unique_ptr<PairingSheet> sheet(opened());
        EXPECT_TRUE(sheet->selected().empty());
        EXPECT_EQ(toggleTitles(sheet.get()), std::vector<QString>{QStringLiteral("Beta HB")});
        EXPECT_FALSE(sheet->createButton()->isEnabled());
        // Called directly because the disabled button would swallow a click; the method has to
        // refuse an empty choice on its own.
        sheet->createCode();
        EXPECT_TRUE(script->pairingRequests.empty());
        sheet->companyToggles()[0]->click();
        sheet->createCode();
        ASSERT_TRUE(waitFor([&] { return sheet->pairing().has_value(); }));
        EXPECT_EQ(script->pairingRequests.back().first, std::vector<std::string>{beta});
        // No option was touched, so this is the right sent by default.
        EXPECT_EQ(script->pairingRequests.back().second, "drafts");
        // The script outlives the turn, and the next case expects no requests before its first
        // choice.
        script->pairingRequests.clear();
    }
}

TEST_F(PairingSheetTest, AFailedRequestKeepsTheChoicesAndARelayOffSaysSo)
{
    const struct
    {
        const char* what;
        bool relayOn;
        int status;
        QString message;
    } cases[] = {
        {"relay answers 503",
         true,
         503,
         QStringLiteral("Reläet svarade med fel 503. Försök igen om en stund.")},
        // The relay was never asked.
        {"relay off",
         false,
         0,
         QStringLiteral("Anslutningen till reläet är avstängd. Slå på ”Anslut till Varnolts "
                        "server” (Inställningar → Anslutningar).")},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.relayOn) {
            connectRelay();
            // An exception set here makes the request fail instead of being answered. It is still
            // set in the second case, where the expected message shows that the switched-off relay
            // is what gets reported.
            script->refusal = std::make_exception_ptr(RelayError(RelayError::Server{c.status}));
        } else {
            session->relay().setEnabled(false);
        }
        std::unique_ptr<PairingSheet> sheet(opened());
        // Not the default, so finding it ticked after the failure proves that the sheet did not
        // reset.
        sheet->readOnlyOption()->click();
        sheet->createButton()->click();
        ASSERT_TRUE(waitFor([&] { return sheet->errorAlert()->hasError(); }));
        EXPECT_EQ(sheet->errorAlert()->box()->text(), c.message);
        // The user can try again: titled with what failed, not as a fault of the program.
        EXPECT_EQ(sheet->errorAlert()->box()->windowTitle(),
                  QStringLiteral("Kan inte skapa koden"));
        EXPECT_FALSE(sheet->pairing());
        EXPECT_TRUE(sheet->createButton()->isVisible());
        EXPECT_TRUE(sheet->readOnlyOption()->isChecked());
        EXPECT_EQ(sheet->selected(), std::set<std::string>{alfa});
        sheet->errorAlert()->clear();
    }
}

TEST_F(PairingSheetTest, ShowsItWaitsAndARequestThatRunsOutEndsInAnAlertAtRest)
{
    connectRelay();
    // Holds the answer back so that the waiting state can be examined; the test ends the request
    // itself further down.
    script->holdPairings = true;
    std::unique_ptr<PairingSheet> sheet(opened());
    EXPECT_FALSE(sheet->waitingNote()->isVisible());
    sheet->createButton()->click();
    settle();
    EXPECT_TRUE(sheet->isWaiting());
    EXPECT_TRUE(sheet->waitingNote()->isVisible());
    EXPECT_FALSE(sheet->createButton()->isEnabled()) << "one request at a time";
    EXPECT_FALSE(sheet->companyToggles()[0]->isEnabled());
    screenshot(sheet.get(), QStringLiteral("pairing-waiting"));
    // Goes past the disabled button; the count staying at one shows that the method itself ignores
    // a call while waiting.
    sheet->createCode();
    EXPECT_EQ(script->pairingRequests.size(), 1U);

    // What the relay client reports when the relay trickles past the request's deadline.
    ASSERT_EQ(script->pendingPairings.size(), 1U);
    // The error is stored first and finish() then completes the request; the order matters, as a
    // finished promise takes nothing more.
    auto& pending = *script->pendingPairings[0];
    pending.setException(std::make_exception_ptr(
        RelayError(RelayError::Network{NetworkFailure::timedOut, "request deadline passed"})));
    pending.finish();
    ASSERT_TRUE(waitFor([&] { return sheet->errorAlert()->hasError(); }));
    EXPECT_EQ(sheet->errorAlert()->box()->text(),
              QStringLiteral("Reläet svarade inte i tid. Försök igen om en stund."));
    EXPECT_EQ(sheet->errorAlert()->box()->windowTitle(), QStringLiteral("Kan inte skapa koden"));
    screenshot(sheet->errorAlert()->box(), QStringLiteral("pairing-timed-out"));
    // The failure has to undo what the wait had changed, or the user could not try again.
    EXPECT_FALSE(sheet->isWaiting());
    EXPECT_FALSE(sheet->waitingNote()->isVisible());
    EXPECT_TRUE(sheet->createButton()->isEnabled());
    EXPECT_TRUE(sheet->companyToggles()[0]->isEnabled());
    EXPECT_FALSE(sheet->pairing());
}

TEST_F(PairingSheetTest, ClosesOnAPairingAfterItOpenedOnly)
{
    connectRelay();
    // Paired before the sheet exists, so the count is already one when it opens; a sheet that
    // closed on any count above zero would shut at once.
    script->onEvent(RelayClient::Paired{"Tidigare", {alfa}, "read"});
    settle();
    ASSERT_EQ(session->relay().pairedCount(), 1);
    QPointer<PairingSheet> sheet = opened();
    settle();
    EXPECT_FALSE(sheet.isNull()) << "the count before it opened does not close it";
    // Brings in a second pairing while the sheet is open. It is for Beta, which is not ticked, and
    // still closes the sheet.
    script->onEvent(RelayClient::Paired{"Le Chat", {beta}, "drafts"});
    ASSERT_TRUE(waitFor([&] { return sheet.isNull(); })) << "closed before any code was made";
}

} // namespace
} // namespace varnolt

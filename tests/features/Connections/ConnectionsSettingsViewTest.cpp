/*
 * Drives the settings tab for relay connections, paired phones and local AI programs, mostly by
 * clicking its controls, and checks both the widgets and what reached the session, the library and
 * the scripted relay. Tests that need the lists wait for them to arrive, since the answers reach
 * the view through the event loop. Changes to the script take effect at the next request, so they
 * come before the reload or click that should see them. The popup's placement is tested apart, as
 * plain geometry without a window.
 */
#include "features/Connections/ConnectionsSettingsView.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include "ConnectionsFixture.h"
#include "features/Connections/PairingSheet.h"
#include "features/Connections/PhoneCameraSheet.h"
#include "features/Connections/RevocableList.h"
#include "features/Connections/ServerInfo.h"
#include "ui/ErrorAlert.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::clickRevoke;
using testing::screenshot;
using testing::settle;
using testing::waitFor;

QString alertText(const ErrorAlert* alert)
{
    return alert->box() ? alert->box()->text() : QString();
}

std::vector<QString> rowTitles(const RevocableList* list)
{
    std::vector<QString> titles;
    for (int i = 0; i < list->count(); ++i)
        titles.push_back(list->row(i).title + QStringLiteral(" | ") + list->row(i).caption);
    return titles;
}

// Each test gets a fresh object, and with it its own folder, library, script and session. The
// leading colons matter: inside varnolt, testing alone means varnolt::testing, not GoogleTest's
// namespace.
class ConnectionsSettingsViewTest : public ::testing::Test, protected testing::ConnectionsFixture
{
protected:
    std::string alfa;
    std::string beta;

    void SetUp() override
    {
        alfa = setUpCompany("Alfa AB");
        beta = setUpCompany("Beta & Son HB");
        startSession(alfa);
        // Two details here shape the expected rows: the id gone belongs to no company in the
        // library, so c2 shows okänt företag, and the ampersand in Beta's name must come through
        // to the rows unchanged.
        script->connections = {
            {"c1", "ChatGPT", {alfa, beta}, "read", std::nullopt},
            {"c2", "Claude", {"gone"}, "drafts", std::nullopt},
        };
        script->links = {{"p1", "Jobbmobil", beta, std::nullopt}};
    }

    LocalPrograms local(bool helperFound = true)
    {
        // The space in the helper's path makes the shell quoting visible in the snippet test. The
        // config folder does not exist until a test creates it.
        return {temp / "config", "varnolt", "/opt/Mina program/varnolt-mcp", helperFound};
    }

    std::unique_ptr<ConnectionsSettingsView> shown(LocalPrograms programs)
    {
        auto view = std::make_unique<ConnectionsSettingsView>(session.get(), std::move(programs));
        view->resize(640, 900);
        view->show();
        settle();
        return view;
    }

    std::unique_ptr<ConnectionsSettingsView> shown() { return shown(local()); }
};

TEST_F(ConnectionsSettingsViewTest, SectionsFollowTheRelaySwitchAndItsStatus)
{
    auto view = shown();
    EXPECT_FALSE(view->relayToggle()->isChecked());
    EXPECT_FALSE(view->statusText()->isVisible());
    EXPECT_FALSE(view->aiGroup()->isEnabled());
    EXPECT_FALSE(view->phoneGroup()->isEnabled());
    EXPECT_TRUE(view->aiToggle()->isVisible()) << "greyed, not hidden";
    EXPECT_FALSE(view->pairButton()->isVisible());
    screenshot(view.get(), QStringLiteral("tab-relay-off"));

    view->relayToggle()->click();
    EXPECT_TRUE(session->relay().isEnabled());
    EXPECT_TRUE(library.usesRelay()) << "the choice is kept";
    EXPECT_TRUE(view->aiGroup()->isEnabled());
    // No client status has arrived yet, and that reads as connecting, not as offline.
    EXPECT_EQ(view->statusText()->text(), QStringLiteral("Ansluter…"));
    EXPECT_FALSE(view->pairButton()->isVisible()) << "AI services are not allowed yet";
    view->aiToggle()->click();
    view->phoneToggle()->click();
    EXPECT_TRUE(session->relay().allowsAI());
    EXPECT_TRUE(session->relay().allowsPhone());
    // Permission decides whether the button shows, the connection whether it can be used.
    ASSERT_TRUE(view->pairButton()->isVisible());
    EXPECT_FALSE(view->pairButton()->isEnabled());
    EXPECT_FALSE(view->addPhoneButton()->isEnabled());
    // Greyed, they say what they wait for.
    EXPECT_EQ(view->addPhoneButton()->toolTip(),
              QStringLiteral("Går när Varnolt är anslutet till servern."));
    EXPECT_EQ(view->pairButton()->toolTip(), view->addPhoneButton()->toolTip());
    EXPECT_EQ(script->connectionRequests, 0) << "nothing is fetched before the relay connects";

    report(RelayClient::Connected{});
    EXPECT_EQ(view->statusText()->text(), QStringLiteral("Ansluten"));
    EXPECT_TRUE(view->pairButton()->isEnabled());
    EXPECT_TRUE(view->addPhoneButton()->isEnabled());
    EXPECT_TRUE(view->addPhoneButton()->toolTip().isEmpty());
    // Both lists are checked after this one wait, which holds because the phones are asked for
    // after the AI services have answered.
    ASSERT_TRUE(waitFor([&] { return view->phones().size() == 1; }));
    EXPECT_EQ(rowTitles(view->connectionList()),
              (std::vector<QString>{QStringLiteral("ChatGPT | Läser · Alfa AB, Beta & Son HB"),
                                    QStringLiteral("Claude | Läser och skapar utkast · okänt "
                                                   "företag")}));
    EXPECT_EQ(rowTitles(view->phoneList()),
              (std::vector<QString>{QStringLiteral("Jobbmobil | Beta & Son HB")}));
    screenshot(view.get(), QStringLiteral("tab-connected"));

    // Losing the connection keeps the rows fetched earlier; the add buttons wait for it.
    report(RelayClient::Offline{"Servern svarar inte."});
    EXPECT_EQ(view->statusText()->text(), QStringLiteral("Inte ansluten: Servern svarar inte."));
    EXPECT_FALSE(view->pairButton()->isEnabled());
    EXPECT_EQ(view->connectionList()->count(), 2);

    // Hiding the AI list and showing it again fetches nothing.
    const int requests = script->connectionRequests;
    view->aiToggle()->click();
    EXPECT_FALSE(view->pairButton()->isVisible());
    view->aiToggle()->click();
    EXPECT_EQ(view->connectionList()->count(), 2);
    EXPECT_EQ(script->connectionRequests, requests);

    view->relayToggle()->click();
    EXPECT_FALSE(session->relay().isEnabled());
    EXPECT_FALSE(view->statusText()->isVisible());
    EXPECT_FALSE(view->phoneGroup()->isEnabled());
    EXPECT_FALSE(view->addPhoneButton()->isVisible());
}

TEST_F(ConnectionsSettingsViewTest, RevokingRemovesTheRowAndARefusalKeepsIt)
{
    connectRelay();
    auto view = shown();
    ASSERT_TRUE(waitFor([&] { return view->phones().size() == 1; }));

    clickRevoke(view->connectionList(), 0);
    // The scripted list still holds c1, so the row goes by the view's own doing, not through a
    // reload.
    ASSERT_TRUE(waitFor([&] { return view->connections().size() == 1; }));
    EXPECT_EQ(script->revoked, std::vector<std::string>{"c1"});
    EXPECT_EQ(view->connections().front().id, "c2");
    EXPECT_EQ(rowTitles(view->connectionList()),
              std::vector{QStringLiteral("Claude | Läser och skapar utkast · okänt företag")});
    // c1 covers both companies, so each one's audit log gets the entry. The writes run in the
    // background, hence the wait.
    ASSERT_TRUE(waitFor([&] { return auditSummaries(beta).back() == "Kopplade från ChatGPT"; }));
    EXPECT_EQ(auditSummaries(alfa).back(), "Kopplade från ChatGPT");

    script->refusal = std::make_exception_ptr(RelayError(RelayError::Server{503}));
    clickRevoke(view->phoneList(), 0);
    ASSERT_TRUE(waitFor([&] { return view->errorAlert()->hasError(); }));
    EXPECT_EQ(alertText(view->errorAlert()),
              QStringLiteral("Reläet svarade med fel 503. Försök igen om en stund."));
    EXPECT_EQ(view->errorAlert()->title(), QStringLiteral("Kan inte ta bort telefonen"));
    EXPECT_EQ(view->phones().size(), 1U);
    EXPECT_EQ(view->phoneList()->count(), 1);
    // Without this the old alert would satisfy the next wait for an error at once.
    view->errorAlert()->clear();

    // With the relay off the pairing would live on at the relay: the shell refuses.
    script->refusal = nullptr;
    session->relay().setEnabled(false);
    // Called directly, since the tab greys the AI group while the relay is off and a click on the
    // row would not get through. The scripted refusal has been cleared, so the error comes from
    // the switched-off relay and not from the script.
    view->revoke(view->connections().front());
    ASSERT_TRUE(waitFor([&] { return view->errorAlert()->hasError(); }));
    EXPECT_EQ(alertText(view->errorAlert()),
              QStringLiteral("Anslutningen till reläet är avstängd. Slå på ”Anslut till Varnolts "
                             "server” (Inställningar → Anslutningar)."));
    EXPECT_EQ(view->errorAlert()->title(), QStringLiteral("Kan inte ta bort anslutningen"));
    screenshot(view->errorAlert()->box(), QStringLiteral("connection-not-removed"));
    EXPECT_EQ(view->connections().size(), 1U);
}

// A list that could not be fetched says why, in place of an empty list, until a fetch succeeds.
TEST_F(ConnectionsSettingsViewTest, AListThatCannotBeFetchedSaysWhy)
{
    connectRelay();
    // This one error fails both list requests, so each list must put its own opening before the
    // shared reason.
    script->listFailure =
        std::make_exception_ptr(RelayError(RelayError::AnswerTooLarge{RelayClient::largestAnswer}));
    auto view = shown();
    ASSERT_TRUE(waitFor([&] { return view->phonesFailure()->isVisible(); }));
    EXPECT_TRUE(view->connectionsFailure()->isVisible());
    EXPECT_EQ(view->connectionsFailure()->text(),
              QStringLiteral("Kunde inte hämta AI-tjänsterna: Reläet skickade ett för stort svar "
                             "(mer än 4 MiB)."));
    EXPECT_EQ(view->phonesFailure()->text(),
              QStringLiteral("Kunde inte hämta telefonerna: Reläet skickade ett för stort svar "
                             "(mer än 4 MiB)."));
    EXPECT_EQ(view->connectionList()->count(), 0);

    script->listFailure = nullptr;
    view->reload();
    ASSERT_TRUE(waitFor([&] { return view->phones().size() == 1; }));
    EXPECT_FALSE(view->connectionsFailure()->isVisible());
    EXPECT_FALSE(view->phonesFailure()->isVisible());
    EXPECT_EQ(view->connectionList()->count(), 2);
}

TEST_F(ConnectionsSettingsViewTest, AnyNumberOfRowsShareTheSameWidgets)
{
    connectRelay();
    auto view = shown();
    ASSERT_TRUE(waitFor([&] { return view->phones().size() == 1; }));
    // Taken with two services and one phone listed. The count must be the same with 3000 services,
    // so a row may not bring a widget of its own.
    const auto widgets = view->findChildren<QWidget*>().size();

    script->connections.clear();
    for (int i = 0; i < 3000; ++i)
        script->connections.push_back(
            {"c" + std::to_string(i), "Tjänst " + std::to_string(i), {alfa}, "read", std::nullopt});
    view->reload();
    ASSERT_TRUE(waitFor([&] { return view->connectionList()->count() == 3000; }));
    EXPECT_EQ(view->findChildren<QWidget*>().size(), widgets) << "no widget per row";
    RevocableList* list = view->connectionList();
    // The height stays under twenty rows, so 3000 rows cannot stretch the tab.
    EXPECT_LT(list->height(), 20 * list->sizeHintForRow(0)) << "a long list scrolls in its place";
    EXPECT_EQ(list->row(2999).title, QStringLiteral("Tjänst 2999"));

    // A row far down is disconnected from its own button and from the keyboard.
    list->scrollToBottom();
    settle();
    clickRevoke(list, 2999);
    ASSERT_TRUE(waitFor([&] { return list->count() == 2999; }));
    EXPECT_EQ(script->revoked.back(), "c2999");
    list->setFocus();
    // Row 5 is still c5, as the removal so far was of the last row. Once c5 is gone the rows below
    // move up, so row 5 shows Tjänst 6.
    list->setCurrentIndex(list->model()->index(5, 0));
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return list->count() == 2998; }));
    EXPECT_EQ(script->revoked.back(), "c5");
    EXPECT_EQ(list->row(5).title, QStringLiteral("Tjänst 6"));
    EXPECT_EQ(view->connections().size(), 2998U);
}

TEST_F(ConnectionsSettingsViewTest, ANewerReloadDropsAnOlderOnesResult)
{
    connectRelay();
    // Set before the tab is shown, because showing it sends the first request.
    script->holdLists = true;
    auto view = shown();
    ASSERT_EQ(script->pendingConnections.size(), 1U);
    // The phone sheet opens: a second reload starts while the first is out.
    view->openPhoneSheet();
    settle();
    ASSERT_EQ(script->pendingConnections.size(), 2U);

    const RelayClient::Connection newer{"n", "Nyare", {}, "read", std::nullopt};
    const RelayClient::Connection older{"o", "Äldre", {}, "read", std::nullopt};
    // Answered in reverse: the second request first, then the first. If the view took every answer
    // as it came, the late one would replace Nyare with Äldre.
    script->pendingConnections[1]->addResult(std::vector{newer});
    script->pendingConnections[1]->finish();
    ASSERT_TRUE(waitFor([&] { return view->connections().size() == 1; }));
    script->pendingConnections[0]->addResult(std::vector{older});
    script->pendingConnections[0]->finish();
    settle();
    EXPECT_EQ(view->connections(), std::vector{newer});
    view->phoneSheet()->reject();
}

TEST_F(ConnectionsSettingsViewTest, AReplyToAClosedTabIsDropped)
{
    connectRelay();
    script->holdLists = true;
    auto view = shown();
    ASSERT_EQ(script->pendingConnections.size(), 1U);
    // The request is still out when the view goes. A continuation that ran anyway would ask for
    // the phones next and raise linkRequests to 1.
    view.reset();
    script->pendingConnections[0]->addResult(std::vector<RelayClient::Connection>{});
    script->pendingConnections[0]->finish();
    settle();
    EXPECT_EQ(script->linkRequests, 0) << "nothing goes on for a tab that is gone";
}

TEST_F(ConnectionsSettingsViewTest, APairingClosesTheSheetAndTheNewServiceIsListed)
{
    connectRelay();
    auto view = shown();
    ASSERT_TRUE(waitFor([&] { return view->connections().size() == 2; }));
    view->pairButton()->click();
    ASSERT_NE(view->pairingSheet(), nullptr);
    // The sheet is deleted when the pairing arrives, and a QPointer turns null then, where a plain
    // pointer would dangle.
    QPointer<PairingSheet> sheet = view->pairingSheet();
    EXPECT_TRUE(sheet->isVisible());

    // Added before the event, because the event makes the tab fetch the list again; the other way
    // round the new service could be missed.
    script->connections.push_back({"c3", "Le Chat", {alfa}, "drafts", std::nullopt});
    script->onEvent(RelayClient::Paired{"Le Chat", {alfa}, "drafts"});
    ASSERT_TRUE(waitFor([&] { return sheet.isNull(); }));
    ASSERT_TRUE(waitFor([&] { return view->connections().size() == 3; }));
    EXPECT_EQ(view->pairingSheet(), nullptr);
    EXPECT_EQ(rowTitles(view->connectionList()).back(),
              QStringLiteral("Le Chat | Läser och skapar utkast · Alfa AB"));
}

TEST_F(ConnectionsSettingsViewTest, ServerInfoNamesTheBuiltInRelay)
{
    auto view = shown();
    view->findChild<QToolButton*>(QStringLiteral("serverInfoButton"))->click();
    ASSERT_NE(view->serverInfo(), nullptr);
    EXPECT_TRUE(view->serverInfo()->isVisible());
    EXPECT_TRUE(view->serverInfo()->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(ServerInfo::hostName(), QStringLiteral("relay.varnolt.se"));
    bool named = false;
    for (const QLabel* label : view->serverInfo()->findChildren<QLabel*>())
        named = named
                || label->text().startsWith(QStringLiteral("Servern (relay.varnolt.se) "
                                                           "förmedlar kontakten mellan "
                                                           "datorn och"));
    EXPECT_TRUE(named);
    const QRect screen = view->serverInfo()->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(view->serverInfo()->frameGeometry()));
    screenshot(view->serverInfo(), QStringLiteral("server-info"));

    // Where no browser takes the terms' address, the tab says where to go.
    testing::TempDir bin;
    // With PATH cut down to this folder, opening a link finds this xdg-open, which starts nothing
    // and reports failure. Its shell is named by full path and exit is built in, so it needs
    // nothing from the old PATH.
    testing::writeFile(bin.path() / "xdg-open", "#!/bin/sh\nexit 4\n");
    fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin.path().string()));
    emit view->serverInfo()
        ->findChild<QLabel*>(QStringLiteral("termsLink"))
        ->linkActivated(ServerInfo::termsAddress());
    // Kept in a variable so that PATH is put back before the ASSERT, which leaves the test on
    // failure and would carry the narrowed PATH into later tests.
    const bool failed = waitFor([&] { return view->errorAlert()->hasError(); });
    qputenv("PATH", path);
    ASSERT_TRUE(failed);
    EXPECT_EQ(view->errorAlert()->title(), QStringLiteral("Kan inte öppna länken"));
    EXPECT_EQ(alertText(view->errorAlert()),
              QStringLiteral("Webbläsaren kunde inte öppnas. Gå till https://varnolt.se/villkor i "
                             "din webbläsare."));
    screenshot(view->errorAlert()->box(), QStringLiteral("server-info-link-not-opened"));
    view->errorAlert()->clear();
    // The popup may be gone by now, so it is looked up again before it is closed.
    if (view->serverInfo())
        view->serverInfo()->close();
}

TEST(ServerInfoTest, ThePopupStaysOnTheScreen)
{
    const QRect screen(0, 0, 1200, 760);
    const QSize size(340, 300);

    // The popup sits 4 pixels beside the anchor, centred on its height. First case: x is 100 + 20
    // + 4 = 124, and the anchor's middle 309 less half the popup's height, 150, gives y 159. Near
    // the top 19 - 150 is negative and becomes 0; near the bottom 749 - 150 = 599 is too low and
    // becomes 760 - 300 = 460. Before the anchor, x is 1000 - 4 - 340 = 656. With neither side
    // free, x is 1200 - 340 = 860.
    const struct
    {
        const char* what;
        QRect anchor;
        QPoint expected;
    } cases[] = {
        {"room after the button", {100, 300, 20, 20}, {124, 159}},
        {"near the top", {100, 10, 20, 20}, {124, 0}},
        {"near the bottom", {100, 740, 20, 20}, {124, 460}},
        {"no room after it: before it", {1000, 300, 20, 20}, {656, 159}},
        {"no room on either side: pushed in", {200, 300, 800, 20}, {860, 159}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ServerInfo::placement(c.anchor, size, screen), c.expected);
    }
    // The limits are the screen's own edges, not 0 and its width: 3090 + 20 + 4 + 340 = 3454
    // passes the right edge at 1200 + 1920 = 3120, so x is 3090 - 4 - 340 = 2746. y stops at 1400
    // - 300 = 1100.
    EXPECT_EQ(ServerInfo::placement({3090, 1300, 20, 20}, size, {1200, 0, 1920, 1400}),
              QPoint(2746, 1100))
        << "a second screen to the right";
}

TEST_F(ConnectionsSettingsViewTest, ClaudeDesktopRegistrationTurnsAIAccessOn)
{
    session->setAllowsAIAccess(false);
    auto view = shown();
    EXPECT_FALSE(view->claudeButton()->isVisible());
    view->localToggle()->click();
    EXPECT_TRUE(session->allowsAIAccess());
    ASSERT_TRUE(view->claudeButton()->isVisible());
    EXPECT_TRUE(view->claudeButton()->isEnabled());
    EXPECT_EQ(view->helperWarning(), nullptr);

    // The program counts as missing while there is no Claude folder under the config folder; the
    // empty folder made below is enough to register.
    view->claudeButton()->click();
    EXPECT_EQ(view->claudeMessage(),
              "Hittade inte Claude Desktop. Installera det från https://claude.ai/download och "
              "försök igen.");
    EXPECT_TRUE(view->claudeMessageLabel()->isVisible());

    // Switched off past the tab, so that the access found on afterwards comes from registering and
    // not from the earlier click on the toggle.
    session->setAllowsAIAccess(false);
    fs::create_directories(temp / "config" / "Claude");
    view->claudeButton()->click();
    EXPECT_EQ(view->claudeMessage(),
              "Klart. Starta om Claude Desktop, så finns Varnolt bland dess verktyg.");
    EXPECT_TRUE(session->allowsAIAccess());
    EXPECT_TRUE(fs::is_regular_file(temp / "config" / "Claude" / "claude_desktop_config.json"));

    // A refused file leaves AI access as it was.
    session->setAllowsAIAccess(true);
    // Valid JSON, but an array and not an object, which counts as unreadable. Opening the stream
    // empties the file written above, and the temporary closes at the end of the statement, so the
    // text is on disk before the click.
    std::ofstream(temp / "config" / "Claude" / "claude_desktop_config.json") << "[]";
    view->localToggle()->click();
    view->localToggle()->click();
    view->claudeButton()->click();
    EXPECT_EQ(view->claudeMessage(),
              "Claude Desktops inställningsfil gick inte att läsa. Lägg till Varnolt för hand med "
              "texten under Andra AI-program.");
}

TEST_F(ConnectionsSettingsViewTest, SnippetsCopyAndTheLastCopiedSaysSo)
{
    session->setAllowsAIAccess(true);
    // A missing helper blocks registering but not the snippets, which can still be copied with the
    // path where the helper would be.
    auto view = shown(local(false));
    ASSERT_NE(view->helperWarning(), nullptr);
    EXPECT_TRUE(view->helperWarning()->isVisible());
    EXPECT_EQ(
        view->helperWarning()->text(),
        QStringLiteral("Hittade inte programmet varnolt-mcp bredvid Varnolt i mappen /opt/Mina "
                       "program. AI-programmen startar det för att nå bokföringen: "
                       "installera Varnolt på nytt, så att båda programmen ligger i samma "
                       "mapp."));
    EXPECT_FALSE(view->claudeButton()->isEnabled());
    EXPECT_FALSE(view->copyButton("code")->isVisible()) << "collapsed at first";
    view->otherProgramsToggle()->click();
    ASSERT_TRUE(view->copyButton("code")->isVisible());
    screenshot(view.get(), QStringLiteral("tab-local-programs"));

    // This command is for a shell, so the path with its space is in single quotes; the JSON
    // snippet further down carries the path as it is.
    view->copyButton("code")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("claude mcp add varnolt -- '/opt/Mina program/varnolt-mcp'"));
    EXPECT_EQ(view->copyButton("code")->text(), QStringLiteral("Kopierat"));
    EXPECT_EQ(view->copyButton("config")->text(), QStringLiteral("Kopiera"));
    view->copyButton("config")->click();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(
        QStringLiteral("\"command\": \"/opt/Mina program/varnolt-mcp\"")));
    // Copying the second text resets the first button, so of these two the one that matches the
    // clipboard says Kopierat.
    EXPECT_EQ(view->copyButton("code")->text(), QStringLiteral("Kopiera"));
    EXPECT_EQ(view->copyButton("config")->text(), QStringLiteral("Kopierat"));
    EXPECT_EQ(view->copied(), "config");
}

TEST_F(ConnectionsSettingsViewTest, WithoutASessionTheTabIsEmpty)
{
    // Without a session the tab builds no checkboxes and the relay toggle is null, so reload() has
    // to cope with both missing.
    ConnectionsSettingsView view(nullptr, local());
    view.show();
    settle();
    EXPECT_EQ(view.relayToggle(), nullptr);
    EXPECT_TRUE(view.findChildren<QCheckBox*>().isEmpty());
    view.reload();
}

} // namespace
} // namespace varnolt

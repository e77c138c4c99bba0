/*
 * Exercises RelayConnection against a fake relay: the switch that makes and drops the client,
 * pairing and revoking, and the audit rows these leave in each company's database. A test builds
 * its connection over the fixture's library, so what it stores there beforehand is what the
 * connection starts from. The fake records what reaches it in relayLog, which tests read for
 * counts and also use to inject a status or a refusal. Audit rows are written in the background,
 * so tests wait for a future, for the change signal or for the background work to end before they
 * compare summaries.
 */
#include "features/Support/RelayConnection.h"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "ShellFixture.h"
#include "database/AppDatabase.h"
#include "database/UserMessage.h"
#include "platform/ChangeNotifier.h"
#include "support/qt/WidgetTesting.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::FakeRelay;
using testing::LibraryFixture;

using testing::waitMs;
// The relay is never asked, and the refusal says why.
const std::string relayOffMessage = "Anslutningen till reläet är avstängd. Slå på ”Anslut till "
                                    "Varnolts server” (Inställningar → Anslutningar).";

// Blocks until the future ends and returns its failure as text, or an empty string when it ended
// without one. The wait does not run this thread's event loop, so a future that needs the loop to
// finish has to be awaited with qWaitFor first.
template <typename T>
std::string failureOf(QFuture<T> future)
{
    try {
        future.waitForFinished(); // rethrows the failure
        // A QFuture<void> has no result to fetch, so the call is compiled only for futures that
        // carry a value.
        if constexpr (!std::is_void_v<T>)
            future.result();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

class RelayConnectionTest : public ::testing::Test, protected LibraryFixture
{
protected:
    // Called by each test itself, after it has put the switches and companies it needs into the
    // library.
    std::unique_ptr<RelayConnection> connection()
    {
        return std::make_unique<RelayConnection>(library, FakeRelay::factory(relayLog));
    }

    // Waits for the change signal that a log ends with.
    bool announced(const std::function<void()>& action)
    {
        // The flag is atomic so that it can be set from whichever thread delivers the signal.
        std::atomic<bool> seen = false;
        // Registered before the action runs, so a signal sent during the action is not missed. The
        // callback gets no details: it tells that something was written, not which row or company.
        auto observation = AppDatabase::observeExternalChange([&] { seen = true; });
        action();
        return QTest::qWaitFor([&] { return seen.load(); }, waitMs);
    }
};

TEST_F(RelayConnectionTest, TheSwitchPersistsAndRunsExactlyOneClient)
{
    auto relay = connection();
    EXPECT_EQ(relay->client(), nullptr);
    relay->setEnabled(false); // off while off: nothing
    EXPECT_EQ(relayLog->created, 0);

    relay->setEnabled(true);
    EXPECT_TRUE(library.usesRelay());
    ASSERT_NE(relay->client(), nullptr);
    EXPECT_FALSE(relay->status().has_value()); // until the client reports
    // On while already on must keep the running client: the count of created clients stays at 1.
    relay->setEnabled(true);
    EXPECT_EQ(relayLog->created, 1);
    // The client exists as soon as the switch is on, but its start is waited for with the event
    // loop running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return relayLog->started == 1; }, waitMs));

    // A report from the client's own thread lands on the main thread.
    std::thread([log = relayLog] { log->onStatus(RelayClient::Connected{}); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return relay->status().has_value(); }, waitMs));
    EXPECT_EQ(*relay->status(), RelayClient::Status(RelayClient::Connected{}));

    // Switching off clears the client and its status before the call returns, while the stop of
    // the old client may come later and is waited for.
    relay->setEnabled(false);
    EXPECT_FALSE(library.usesRelay());
    EXPECT_EQ(relay->client(), nullptr);
    EXPECT_FALSE(relay->status().has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return relayLog->stopped == 1; }, waitMs));
}

TEST_F(RelayConnectionTest, AStartWithTheSwitchOnMakesTheClientAtOnceAndStartsItLater)
{
    // Both switches are stored before the connection is made, so they can reach it only through
    // its constructor.
    library.setUsesRelay(true);
    library.setRelayAllowsPhone(true);
    auto relay = connection();
    EXPECT_EQ(relayLog->created, 1);
    // No event loop has run since the constructor, so a start made inside it would already show
    // here as 1.
    EXPECT_EQ(relayLog->started, 0);
    EXPECT_TRUE(relay->allowsPhone());
    EXPECT_TRUE(QTest::qWaitFor([&] { return relayLog->started == 1; }, waitMs));
}

TEST_F(RelayConnectionTest, SettingASwitchToItsValueStillWritesItAndTellsTheClient)
{
    auto relay = connection();
    relay->setEnabled(true);
    QSignalSpy changed(relay.get(), &RelayConnection::allowsPhoneChanged);
    relay->setAllowsPhone(false);
    // Changes the stored value behind the connection's back: the library now says true while the
    // connection still holds false. The next call is therefore no change to the connection, hence
    // no signal, yet it has to write false over the stored true.
    library.setRelayAllowsPhone(true);
    relay->setAllowsPhone(false);
    EXPECT_FALSE(library.relayAllowsPhone());
    EXPECT_EQ(changed.count(), 0);
    relay->setAllowsAI(true);
    EXPECT_TRUE(library.relayAllowsAI());
    // Three updates for three calls: two of setAllowsPhone and one of setAllowsAI. The last pair
    // reads AI first, then phone: (true, false).
    EXPECT_TRUE(QTest::qWaitFor([&] { return relayLog->updates.size() == 3; }, waitMs));
    EXPECT_EQ(relayLog->updates.back(), std::make_pair(true, false));
}

TEST_F(RelayConnectionTest, WithTheRelayOffPairingAndRevokingFailAndLogNothing)
{
    const std::string company = setUpCompany("Alfa AB");
    const auto before = auditSummaries(company);
    auto relay = connection();
    EXPECT_EQ(failureOf(relay->pairingCode({company}, true)), relayOffMessage);
    EXPECT_EQ(failureOf(relay->revoke({"c1", "Claude", {company}, "read", std::nullopt})),
              relayOffMessage);
    EXPECT_EQ(failureOf(relay->revokeCameraLink({"l1", "iPhone", company, std::nullopt})),
              relayOffMessage);
    EXPECT_TRUE(testing::waitForBackgroundWork()); // an audit write would have ended by now
    EXPECT_EQ(auditSummaries(company), before);
}

TEST_F(RelayConnectionTest, PairingAsksForTheRightsAndRevokingLogsInTheListedCompaniesOnly)
{
    const std::string alfa = setUpCompany("Alfa AB");
    const std::string unknown = "0F7E2C1A-0000-4000-8000-0000000000AA";
    auto relay = connection();
    relay->setEnabled(true);

    relay->pairingCode({alfa}, true).waitForFinished();
    relay->pairingCode({alfa}, false).waitForFinished();
    // The flag picks the right that is asked for: true gives "drafts", false gives "read".
    EXPECT_EQ(relayLog->permissions, (std::vector<std::string>{"drafts", "read"}));

    // The inner wait ends the revocation itself, the outer one sees the signal of its audit row;
    // after both, Alfa's last summary can be read.
    EXPECT_TRUE(announced([&] {
        auto revoked = relay->revoke({"c1", "Assistent", {alfa, unknown}, "read", std::nullopt});
        EXPECT_TRUE(QTest::qWaitFor([&] { return revoked.isFinished(); }, waitMs));
    }));
    EXPECT_EQ(auditSummaries(alfa).back(), "Kopplade från Assistent");
    EXPECT_FALSE(fs::exists(library.folder(unknown))); // nothing created for an unlisted id

    // The relay refuses: passed on, nothing logged.
    relayLog->refusal = std::make_exception_ptr(RelayError(RelayError::Server{503}));
    const auto before = auditSummaries(alfa);
    EXPECT_EQ(failureOf(relay->revokeCameraLink({"l1", "iPhone", alfa, std::nullopt})),
              "Reläet svarade med fel 503. Försök igen om en stund.");
    EXPECT_TRUE(testing::waitForBackgroundWork()); // an audit write would have ended by now
    EXPECT_EQ(auditSummaries(alfa), before);
    // The fake notes a request before it refuses it, so l1 is here although its revocation failed
    // and left no row.
    EXPECT_EQ(relayLog->revoked, (std::vector<std::string>{"c1", "l1"}));
}

// What the relay reports goes into the permanent history only as far as it is a fact this app
// knows of: a pairing once per code it asked for, for that code's companies.
TEST_F(RelayConnectionTest, ClientEventsAreLoggedWithTheirSummaries)
{
    const std::string alfa = setUpCompany("Alfa AB");
    const std::string beta = setUpCompany("Beta AB");
    auto relay = connection();
    relay->setEnabled(true);
    // Two codes for Alfa alone, so two pairings may be logged there. The cases below use them up
    // in order, which leaves none for the third pairing.
    for (bool canWrite : {false, true}) {
        QFuture<RelayClient::Pairing> code = relay->pairingCode({alfa}, canWrite);
        ASSERT_TRUE(QTest::qWaitFor([&] { return code.isFinished(); }, waitMs));
    }

    struct Case
    {
        const char* name;
        RelayClient::Event event;
        std::optional<std::string> expected; // the new last entry of Alfa's log
        // The signal is expected even for the queued failure without a company, though Alfa gets
        // no row from it. The pairing that has no code left is the one case without a signal.
        bool announced = true;
    } cases[] = {
        {"paired to read",
         RelayClient::Paired{"Assistent", {alfa}, "read"},
         "Kopplade Assistent (läsa)"},
        {"paired to write",
         RelayClient::Paired{"Assistent", {beta, alfa}, "drafts"},
         "Kopplade Assistent (läsa, skicka underlag och skapa utkast)"},
        {"paired again with every code redeemed",
         RelayClient::Paired{"Assistent", {alfa}, "drafts"},
         std::nullopt,
         false},
        {"queued failure",
         RelayClient::QueuedFailed{"Telefon", alfa, "Ett underlag", "Filen är tom."},
         "Ett underlag från Telefon kunde inte sparas: Filen är tom."},
        {"queued failure without company",
         RelayClient::QueuedFailed{"Telefon", std::nullopt, "Ett utkast", "Fel."},
         std::nullopt},
    };

    // The second case names Beta too, but both codes were asked for Alfa only, so Beta's log has
    // to stay as it is here.
    const auto betaBefore = auditSummaries(beta);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = auditSummaries(alfa);
        if (c.announced) {
            EXPECT_TRUE(announced([&] { relay->handle(c.event); }));
        } else {
            // A signal that should not come cannot be waited for, so the background work is run to
            // its end instead.
            relay->handle(c.event);
            EXPECT_TRUE(testing::waitForBackgroundWork());
        }
        const auto after = auditSummaries(alfa);
        if (c.expected) {
            ASSERT_EQ(after.size(), before.size() + 1);
            EXPECT_EQ(after.back(), *c.expected);
        } else {
            EXPECT_EQ(after, before);
        }
    }
    EXPECT_EQ(auditSummaries(beta), betaBefore) << "no code was asked for Beta";
    // Three Paired events were handled: two were logged, the third had no code left but is counted
    // too.
    EXPECT_EQ(relay->pairedCount(), 3) << "every pairing still counts for the sheet";

    // A flood of pairings writes at most one entry per code asked for.
    QFuture<RelayClient::Pairing> code = relay->pairingCode({alfa, beta}, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return code.isFinished(); }, waitMs));
    const auto alfaBefore = auditSummaries(alfa);
    // The single code covers both companies and is used up by the first event, i = 0. Each log
    // thus grows by one row, naming Assistent 0, and the other 199 add nothing. The row says
    // "läsa", the right the event reports, although the code was asked for with writing allowed.
    for (int i = 0; i < 200; ++i)
        relay->handle(RelayClient::Paired{"Assistent " + std::to_string(i), {alfa, beta}, "read"});
    EXPECT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(auditSummaries(alfa).size(), alfaBefore.size() + 1);
    EXPECT_EQ(auditSummaries(beta).size(), betaBefore.size() + 1);
    EXPECT_EQ(auditSummaries(beta).back(), "Kopplade Assistent 0 (läsa)");
}

// An audit entry that cannot be written is no silent loss: the log and a revocation fail with its
// reason, and the other companies still get theirs.
TEST_F(RelayConnectionTest, AnEntryThatCannotBeWrittenFailsTheLogAndTheRevocation)
{
    const std::string alfa = setUpCompany("Alfa AB");
    const std::string broken = setUpCompany("Beta AB");
    // Plain text in place of the database makes the company impossible to open. Opening it
    // directly gives the message that the futures below must fail with.
    testing::writeFile(library.folder(broken) / "varnolt.sqlite", "inte en databas");
    std::string reason;
    try {
        (void)library.open(broken);
    } catch (const std::exception& error) {
        reason = userMessage(error);
    }
    // Had the opening succeeded, the reason would be empty, and so would failureOf for a future
    // that did not fail: the comparison below would then prove nothing.
    ASSERT_FALSE(reason.empty());

    auto relay = connection();
    relay->setEnabled(true);
    const auto before = auditSummaries(alfa);

    struct Case
    {
        const char* name;
        std::function<QFuture<void>()> action;
        // The broken company stands first in both id lists, so giving up at the first failure
        // would leave Alfa without this row.
        std::string written;
    } cases[] = {
        {"log",
         [&] {
             return relay->log("Kopplade Assistent (läsa)", {broken, alfa});
         },
         "Kopplade Assistent (läsa)"},
        {"revocation",
         [&] {
             return relay->revoke({"c1", "Assistent", {broken, alfa}, "read", std::nullopt});
         },
         "Kopplade från Assistent"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFuture<void> done = c.action();
        // Runs the event loop until the future has ended, since failureOf would block without
        // running it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, waitMs));
        EXPECT_EQ(failureOf(done), reason);
        EXPECT_EQ(auditSummaries(alfa).back(), c.written);
    }
    // One row from the log and one from the revocation.
    EXPECT_EQ(auditSummaries(alfa).size(), before.size() + 2);
}

// The entries are the connection's own work: one it does not live to deliver still ends its
// future (cancelled), so nobody waits on it for ever, and the entry is written all the same.
TEST_F(RelayConnectionTest, ALogWhoseConnectionGoesFirstEndsCancelled)
{
    const std::string alfa = setUpCompany("Alfa AB");
    auto relay = connection();
    QFuture<void> logged;
    // The connection is destroyed right after log() returns, before the event loop runs again, so
    // it cannot deliver the outcome. The write still goes on, and its signal is what announced()
    // waits for.
    EXPECT_TRUE(announced([&] {
        logged = relay->log("Kopplade Assistent (läsa)", {alfa});
        relay.reset();
    }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged.isFinished(); }, waitMs));
    EXPECT_TRUE(logged.isCanceled());
    EXPECT_EQ(auditSummaries(alfa).back(), "Kopplade Assistent (läsa)");
}

TEST_F(RelayConnectionTest, TheRelayAddressComesFromTheEnvironmentWhenItReadsAsAnAddress)
{
    // A value that does not read as an address falls back to the built-in one, just as an unset
    // variable does; an accepted one is returned unchanged, with its path or closing slash.
    struct Case
    {
        std::optional<std::string> value;
        std::string expected;
    } cases[] = {
        {std::nullopt, RelayConnection::builtInAddress()},
        {"http://127.0.0.1:8080/relay", "http://127.0.0.1:8080/relay"},
        {"https://relä.example.se/", "https://relä.example.se/"},
        {"inte en adress", RelayConnection::builtInAddress()},
        {"", RelayConnection::builtInAddress()},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        std::map<std::string, std::string, std::less<>> values;
        // Without a value the key is left out of the map altogether, which is how an unset
        // variable looks to the environment.
        if (c.value)
            values["VARNOLT_RELAY_URL"] = *c.value;
        EXPECT_EQ(RelayConnection::baseURL(Environment::fromValues(values)), c.expected);
    }
}

} // namespace
} // namespace varnolt

/*
 * Checks that one data root has one running app: the first start on it claims a local socket, and
 * a later start gets that first one raised instead. The fixture points XDG_RUNTIME_DIR at a
 * temporary folder, so the socket paths land there and not in the real session. Both starts live
 * in the same process, so the tests run the event loop with qWaitFor until the raise callback has
 * counted.
 */
#include "ui/RunningApp.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QTest>

#include "support/TestSupport.h"
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace varnolt {
namespace {

// The user's runtime folder, a temporary one for the test.
class RunningAppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The XDG base directory specification wants the runtime folder to be accessible to its
        // owner alone, mode 0700.
        std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path().string()));
    }

    void TearDown() override { qputenv("XDG_RUNTIME_DIR", saved); }

    // Read while the fixture is constructed, before SetUp overwrites the variable.
    QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    testing::TempDir runtime;
    testing::TempDir roots;
};

TEST_F(RunningAppTest, ALaterStartOnTheSameDataRootRaisesTheFirstAndNothingElseDoes)
{
    int raised = 0;
    RunningApp first(roots / "data");
    ASSERT_EQ(first.start([&] { ++raised; }), RunningApp::Start::first);
    // The same root however it is written.
    EXPECT_EQ(RunningApp::serverName(roots / "data"),
              RunningApp::serverName(roots / "data" / ".." / "data"));
    EXPECT_TRUE(RunningApp::serverName(roots / "data")
                    .startsWith(QString::fromStdString(runtime.path().string())));

    RunningApp second(roots / "data");
    EXPECT_EQ(second.start([] { FAIL() << "the second start was asked to raise"; }),
              RunningApp::Start::raised);
    ASSERT_TRUE(QTest::qWaitFor([&] { return raised == 1; }, 10000));

    // Another data root runs beside it.
    RunningApp other(roots / "andra");
    EXPECT_EQ(other.start([] {}), RunningApp::Start::first);

    // A caller that says anything but the request raises nothing.
    QLocalSocket stranger;
    stranger.connectToServer(RunningApp::serverName(roots / "data"));
    ASSERT_TRUE(stranger.waitForConnected(5000));
    stranger.write("öppna /etc/passwd\n");
    ASSERT_TRUE(stranger.waitForBytesWritten(5000));
    // Waiting for the connection to end keeps the count below from being read while the message
    // may still be unhandled.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return stranger.state() == QLocalSocket::UnconnectedState; }, 10000));
    EXPECT_EQ(raised, 1);
}

// An app that crashed left its socket behind: the next start takes it over.
TEST_F(RunningAppTest, ASocketLeftBehindIsTakenOver)
{
    const std::string path = RunningApp::serverName(roots / "data").toStdString();
    const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    // Strictly less leaves room for the closing zero, which the zeroed struct already holds after
    // the copied bytes.
    ASSERT_LT(path.size(), sizeof(name.sun_path));
    path.copy(name.sun_path, path.size());
    // Binding creates the socket file and closing the descriptor does not remove it, so the path
    // remains with nobody listening on it.
    ASSERT_EQ(::bind(left, reinterpret_cast<const sockaddr*>(&name), sizeof(name)), 0);
    ::close(left);
    ASSERT_TRUE(std::filesystem::exists(path));

    int raised = 0;
    RunningApp first(roots / "data");
    ASSERT_EQ(first.start([&] { ++raised; }), RunningApp::Start::first);
    // A second start that raises shows that the first is really reachable at the path it took
    // over.
    RunningApp second(roots / "data");
    EXPECT_EQ(second.start([] {}), RunningApp::Start::raised);
    ASSERT_TRUE(QTest::qWaitFor([&] { return raised == 1; }, 10000));
}

} // namespace
} // namespace varnolt

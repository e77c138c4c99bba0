/*
 * Tests change signals that travel through a folder: posting a name leaves an empty file there,
 * and observers of the folder filter events by name and call back on a thread of their own. The
 * fixture gives each test a folder below its own temporary directory, and Deliveries carries the
 * callback count over to the test thread. A test observes first, then posts, then waits for a
 * count, since a callback may run at any time after the post. One test posts from a spawned
 * process, which shares nothing with the observer but the folder path and the signal name.
 */
#include "platform/ChangeNotifier.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/PlatformError.h"
#include "support/TestSupport.h"
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

// POSIX leaves it to the program to declare this variable. It is handed to posix_spawn so that the
// helper runs with the same environment as the test.
extern char** environ;

namespace varnolt {
namespace {

using ::varnolt::testing::TempDir;
using ::varnolt::testing::ThrowsCase;
using ::varnolt::testing::ThrowsMessage;
namespace fs = std::filesystem;

constexpr const char* databaseChanged = "com.tumre.varnolt.databaseChanged";

// Counts deliveries; tests wait for a count with a generous limit instead of sleeping.
class Deliveries
{
public:
    // Runs on the observer's thread. The count changes under the mutex, so a waiter cannot check
    // the old count and then sleep through the notification.
    void operator()()
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }

    // Returns true as soon as the count has reached the wanted number and false after 30 seconds
    // without it. Extra deliveries also satisfy it, so a test that needs an exact number compares
    // count() afterwards.
    bool waitFor(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_count >= count; });
    }

    int count()
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

    // The function holds a plain pointer to this object, so the object must outlive the
    // observation. The tests declare it before the handle, and reverse destruction then ends the
    // observation first.
    std::function<void()> callback()
    {
        return [this] {
            (*this)();
        };
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

// lstat describes a link itself instead of its target. The mask 07777 keeps the set-ID and sticky
// bits as well, so a comparison with 0700 also shows that those are clear.
mode_t permissions(const fs::path& path)
{
    // The word struct is needed because stat is also the name of a function.
    struct stat status
    {};

    if (::lstat(path.c_str(), &status) != 0)
        throw std::runtime_error("cannot stat " + path.string());
    return status.st_mode & 07777;
}

class ChangeNotifierTest : public ::testing::Test
{
protected:
    TempDir temp;
    // Must stay below temp, because its folder path is built from it. The folder itself does not
    // exist until a test posts or observes.
    ChangeNotifier notifier{temp / "signals"};
};

TEST_F(ChangeNotifierTest, PostReachesAnObserverInTheSameProcess)
{
    Deliveries deliveries;
    auto observation = notifier.observe(databaseChanged, deliveries.callback());
    EXPECT_TRUE(observation.isActive());

    EXPECT_TRUE(notifier.post(databaseChanged));
    // Waiting here keeps the two posts apart, so the final count does not depend on how posts in
    // quick succession are delivered.
    ASSERT_TRUE(deliveries.waitFor(1));
    // A second post to the now existing file is a signal of its own.
    EXPECT_TRUE(notifier.post(databaseChanged));
    ASSERT_TRUE(deliveries.waitFor(2));

    // Cancelled before the exact comparison, so that no later event can add to the count.
    observation.cancel();
    EXPECT_EQ(deliveries.count(), 2);
}

TEST_F(ChangeNotifierTest, NamesAreIndependent)
{
    Deliveries first, second;
    auto firstObservation = notifier.observe("first", first.callback());
    auto secondObservation = notifier.observe("second", second.callback());

    // Each observation reads every event of the folder in order, so once both have seen their
    // last post, every earlier event has been through their filter.
    EXPECT_TRUE(notifier.post("first"));
    EXPECT_TRUE(notifier.post("second"));
    EXPECT_TRUE(notifier.post("first"));
    ASSERT_TRUE(first.waitFor(2));
    ASSERT_TRUE(second.waitFor(1));
    firstObservation.cancel();
    secondObservation.cancel();

    // Three posts were made: the first and third carry one name and the second the other, which
    // gives 2 and 1. Without the filter both counts could reach 3.
    EXPECT_EQ(first.count(), 2);
    EXPECT_EQ(second.count(), 1);
}

TEST_F(ChangeNotifierTest, EndingTheObservationStopsDelivery)
{
    Deliveries deliveries;
    {
        // The block ends the observation through the destructor of the moved handle, without a
        // call to cancel().
        auto observation = notifier.observe(databaseChanged, deliveries.callback());
        // A moved handle keeps the observation running; the emptied one ends nothing.
        ChangeNotifier::Observation moved = std::move(observation);
        // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move): on purpose
        EXPECT_FALSE(observation.isActive());
        EXPECT_TRUE(moved.isActive());
        EXPECT_TRUE(notifier.post(databaseChanged));
        ASSERT_TRUE(deliveries.waitFor(1));
    }
    // The thread has been joined: nothing can count any more.
    EXPECT_TRUE(notifier.post(databaseChanged));
    EXPECT_EQ(deliveries.count(), 1);

    // Assigning over a running observation ends it.
    Deliveries replaced;
    auto observation = notifier.observe(databaseChanged, replaced.callback());
    observation = ChangeNotifier::Observation();
    EXPECT_FALSE(observation.isActive());
    EXPECT_TRUE(notifier.post(databaseChanged));
    EXPECT_EQ(replaced.count(), 0);
}

TEST_F(ChangeNotifierTest, AnObservationCanEndItselfFromItsCallback)
{
    Deliveries deliveries;
    ChangeNotifier::Observation observation;
    // The handle is declared first and assigned here so that the lambda can refer to it. The post
    // comes after the assignment, so the callback finds the running observation in it.
    observation = notifier.observe(databaseChanged, [&] {
        // Cancel comes before the count. Once waitFor returns, the handle has already been
        // emptied, and the test thread can read isActive() without racing the callback.
        observation.cancel();
        deliveries();
    });
    EXPECT_TRUE(notifier.post(databaseChanged));
    ASSERT_TRUE(deliveries.waitFor(1));
    EXPECT_FALSE(observation.isActive());
}

TEST_F(ChangeNotifierTest, ACallbackThatThrowsDoesNotEndTheObservation)
{
    Deliveries deliveries;
    auto observation = notifier.observe(databaseChanged, [&] {
        // Counted before the throw, otherwise the delivery would leave no trace.
        deliveries();
        throw std::runtime_error("the receiver failed");
    });
    EXPECT_TRUE(notifier.post(databaseChanged));
    ASSERT_TRUE(deliveries.waitFor(1));
    EXPECT_TRUE(notifier.post(databaseChanged));
    // The second delivery is the proof: it can only arrive if the observer's thread survived the
    // first exception.
    ASSERT_TRUE(deliveries.waitFor(2));
}

TEST_F(ChangeNotifierTest, ReachesAnObserverInAnotherProcess)
{
    Deliveries deliveries;
    auto observation = notifier.observe(databaseChanged, deliveries.callback());

    const std::string program = VARNOLT_NOTIFY_POST;
    const std::string folder = notifier.folder().string();
    std::string name = databaseChanged;
    // The array becomes the helper's argv: program, folder, name and the closing null pointer, so
    // it sees an argc of 3. posix_spawn wants pointers to non-const char, hence the casts.
    char* arguments[] = {const_cast<char*>(program.c_str()),
                         const_cast<char*>(folder.c_str()),
                         name.data(),
                         nullptr};
    pid_t child = 0;
    // posix_spawn returns the error number itself and does not report through errno, so 0 is the
    // only success.
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ), 0);
    int status = 0;
    // Waiting reaps the child and makes sure that its post is over before the status is read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status means something only after a normal exit, so this has to hold first. The
    // helper then gives 0 for a written signal, 1 for a post that returned false and 2 for an
    // exception or wrong use.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_TRUE(deliveries.waitFor(1));
}

TEST_F(ChangeNotifierTest, RefusesNamesThatAreNotOneSafeFileName)
{
    // The explicit length 3 keeps the zero byte inside the name; a plain literal would end after
    // "a" and be valid. 256 bytes is one more than the longest accepted name, which is tested
    // below with 255.
    const std::string names[] = {"",
                                 ".",
                                 "..",
                                 "a/b",
                                 "/",
                                 "../databaseChanged",
                                 std::string("a\0b", 3),
                                 std::string(256, 'x')};
    Deliveries deliveries;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ChangeNotifier::isValidName(name));
        // A bad name throws from post() as well, unlike a folder that cannot be used, where post()
        // only returns false.
        const auto refused = ThrowsCase<PlatformError>(PlatformError::InvalidSignalName{name});
        EXPECT_THAT([&] { notifier.post(name); }, refused);
        EXPECT_THAT([&] { (void)notifier.observe(name, deliveries.callback()); }, refused);
    }
    EXPECT_THAT([&] { notifier.post("a/b"); },
                ThrowsMessage<PlatformError>("Ogiltigt signalnamn: \"a/b\"."));
    EXPECT_FALSE(fs::exists(temp / "b"));

    // Dots are refused only when the whole name is "." or "..". Three dots, a leading dot, a space
    // and letters outside ASCII are all accepted.
    for (const std::string name : {"com.tumre.varnolt.databaseChanged", "...", ".hidden", "ä ö"})
        EXPECT_TRUE(ChangeNotifier::isValidName(name)) << name;
    EXPECT_TRUE(ChangeNotifier::isValidName(std::string(255, 'x')));
}

TEST_F(ChangeNotifierTest, KeepsItsFolderPrivate)
{
    // Made on first use, closed to others; the signal is an empty file.
    EXPECT_TRUE(notifier.post(databaseChanged));
    EXPECT_EQ(permissions(notifier.folder()), 0700);
    EXPECT_EQ(fs::file_size(notifier.folder() / databaseChanged), 0u);

    // A folder of ours that others may read or write is closed again.
    fs::permissions(notifier.folder(), fs::perms(0777));
    Deliveries deliveries;
    // Observing is enough to close the folder: its mode goes from 0777 back to 0700 without a
    // post.
    auto observation = notifier.observe(databaseChanged, deliveries.callback());
    EXPECT_EQ(permissions(notifier.folder()), 0700);

    // The user's notifier lies in the runtime folder.
    const auto forUser = ChangeNotifier::forUser(
        Environment::fromValues({{"XDG_RUNTIME_DIR", temp.path().string()}}));
    EXPECT_TRUE(forUser.post(databaseChanged));
    EXPECT_TRUE(fs::exists(temp / "varnolt" / databaseChanged));
}

TEST_F(ChangeNotifierTest, RefusesALinkedFolderAndFailsQuietlyWhenItCannotPost)
{
    fs::create_directory(temp / "elsewhere");
    // The link leads to a real, usable folder, so the link itself is the only reason left to
    // refuse it.
    fs::create_directory_symlink(temp / "elsewhere", temp / "linked");
    ChangeNotifier linked(temp / "linked");
    Deliveries deliveries;
    EXPECT_THAT([&] { (void)linked.observe(databaseChanged, deliveries.callback()); },
                ThrowsCase<PlatformError>(PlatformError::UnsafeFolder{(temp / "linked").string()}));
    // The same refusal that observe() throws becomes a plain false here, and nothing is written
    // through the link.
    EXPECT_FALSE(linked.post(databaseChanged));
    EXPECT_FALSE(fs::exists(temp / "elsewhere" / databaseChanged));

    // Announcing a change never fails, even where no folder can be made.
    ChangeNotifier unreachable(temp / "missing" / "signals");
    EXPECT_FALSE(unreachable.post(databaseChanged));
    // Two levels are missing here. Where post() returns false, observe() throws, so its caller
    // learns that no signals will come.
    EXPECT_THROW((void)unreachable.observe(databaseChanged, deliveries.callback()),
                 fs::filesystem_error);

    // A file where the folder should be is no folder.
    ::varnolt::testing::writeFile(temp / "file", "");
    ChangeNotifier onFile(temp / "file");
    EXPECT_FALSE(onFile.post(databaseChanged));
}

} // namespace
} // namespace varnolt

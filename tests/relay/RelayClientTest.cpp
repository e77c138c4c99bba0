/*
 * Runs RelayClient against a loopback server that plays the relay, over real HTTP and WebSocket
 * connections, and checks what crosses the wire, what is reported and what is left on disk. The
 * fixture holds a temporary library, the tool server, the timing and one client at a time, so a
 * test sets timing before it calls client(). A test then awaits single operations, or starts the
 * session, exchanges JSON frames and reads the statuses and events collected by Reports. Work
 * happens on other threads, hence the locks and the bounded waits. The last tests cut bursts of
 * calls and compare answers with stored drafts.
 */
#include "relay/RelayClient.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "HostileRelay.h"
#include "RelayTesting.h"
#include "database/AppDatabase.h"
#include "mcp/ToolError.h"
#include "mcp/VarnoltTools.h"
#include "relay/DeviceToken.h"
#include "relay/RelayFrames.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"
#include "support/UserMessageCases.h"
#include "support/qt/LoopbackServer.h"
#include <sys/stat.h>

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackServer;
using testing::TempDir;
using testing::ThrowsCase;
using testing::ThrowsMessage;
using Status = RelayClient::Status;
using Event = RelayClient::Event;

using testing::json;

// Waits for a future without hanging the test run when it never finishes.
template <typename T>
T await(QFuture<T> future)
{
    // QFuture's own wait has no time-out, so the state is polled until a deadline of 20 seconds.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!future.isFinished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    if (!future.isFinished())
        throw std::runtime_error("the relay operation did not finish");
    // Both branches rethrow an exception stored in the future. That is how a RelayError from the
    // client's thread reaches the EXPECT_THAT and catch blocks of the tests.
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

// What the client reported through its callbacks, from its own thread.
class Reports
{
public:
    // The lock is released before the notification, so that a woken waiter does not run straight
    // into a mutex still held here.
    void status(const Status& status)
    {
        {
            std::lock_guard lock(m_mutex);
            m_statuses.push_back(status);
        }
        m_changed.notify_all();
    }

    void event(const Event& event)
    {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back(event);
        }
        m_changed.notify_all();
    }

    // Returns a copy made under the lock, so a test can walk through it while the client goes on
    // reporting.
    std::vector<Status> statuses() const
    {
        std::lock_guard lock(m_mutex);
        return m_statuses;
    }

    std::vector<Event> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    // Waits until `count` statuses of the kind have been reported.
    template <typename Kind>
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = 10s) const
    {
        // The count covers the whole history, not just what arrives after the call: a status
        // reported before the wait began satisfies it at once, and statuses of other kinds in
        // between do not matter.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            return static_cast<std::size_t>(std::count_if(
                       m_statuses.begin(),
                       m_statuses.end(),
                       [](const Status& s) { return std::holds_alternative<Kind>(s); }))
                   >= count;
        });
    }

    // Counts events of both kinds together, from the start of the test. A test that runs several
    // clients therefore waits for the earlier number plus one.
    bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout = 10s) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    // Both lists are only appended to, under m_mutex, and outlive each client of a test. Their
    // order is the order in which the client reported.
    std::vector<Status> m_statuses;
    std::vector<Event> m_events;
};

// The token is made from this answer: the device id, a dot and the secret. The same text is
// expected in the token file and after "Bearer" in the requests.
constexpr const char* registered = R"({"deviceId":"enhet-1","secret":"hemligt"})";
constexpr const char* token = "enhet-1.hemligt";

// Members are destroyed in reverse order, so the client, declared last, goes first, while the
// server, the reports, the tools and the library it was given still exist. The temporary folder,
// declared first, is removed after the library in it is done. A new member that the client uses
// has to be declared before m_client.
class RelayClientTest : public ::testing::Test
{
protected:
    RelayClientTest() { library.setRelayAllowsAI(true); }

    // The fixture's limited company, with its chart and templates, set up in the library under
    // another name.
    std::string setUpCompany(const std::string& name)
    {
        // This id is the library's: it names the folder and serves as company_id in calls. The
        // company inside gets a separate random id, since the example company would otherwise
        // bring the same one into each company a test sets up.
        std::string id = library.create();
        Company company = testing::exampleCompany();
        company.id = Uuid::random();
        company.name = name;
        library.open(id).setUp(company, FiscalYear::calendarYear(2026));
        return id;
    }

    // An empty base means the loopback server, and a null `mcp` the real tool set. Calling this
    // again replaces the client: the new one is built first, then the assignment destroys the old
    // one, so a reference returned earlier is no longer valid. The timing is read here, so changes
    // to it belong before the call.
    RelayClient& client(std::string base = {},
                        bool allowsAI = true,
                        bool allowsPhone = true,
                        std::shared_ptr<const MCPServer> mcp = {})
    {
        m_client = std::make_unique<RelayClient>(
            base.empty() ? relay.url("/") : base,
            mcp ? mcp : server,
            library,
            allowsAI,
            allowsPhone,
            [this](const Status& status) { reports.status(status); },
            [this](const Event& event) { reports.event(event); },
            timing);
        return *m_client;
    }

    // Answers registration, the blob routes and everything else with 404; counts nothing itself
    // (the server records every request).
    void answerRegistration()
    {
        relay.onHttp([](const HttpRequest& request) -> HttpResponse {
            if (request.method == "POST" && request.target == "/device/register")
                return {200, registered, {}};
            return {404, {}, {}};
        });
    }

    // Connects and waits for the hello; returns its text.
    std::string connect(RelayClient& relayClient)
    {
        // Serves the first session of a test only, as it looks at session 0. Both conditions are
        // awaited, because the hello reaching the server and the Connected status reaching the
        // reports happen on different threads in no fixed order.
        relayClient.start();
        EXPECT_TRUE(relay.waitForReceived(0, 1));
        EXPECT_TRUE(reports.waitFor<RelayClient::Connected>(1));
        return relay.received(0).at(0);
    }

    // Sends frames to session 0 and waits for `count` more frames from the client; returns the
    // new ones.
    std::vector<std::string> exchange(const std::vector<std::string>& frames, std::size_t count)
    {
        // The number of frames already there is taken before anything is sent, so a quick answer
        // cannot be counted as an old one. Sending two frames with five already received means
        // waiting for the sixth and seventh when `count` is 2.
        std::size_t before = relay.received(0).size();
        for (const std::string& frame : frames)
            relay.sendText(0, frame);
        bool arrived = relay.waitForReceived(0, before + count, 20s);
        std::vector<std::string> all = relay.received(0);
        EXPECT_TRUE(arrived) << "received: " << ::testing::PrintToString(all);
        // Everything after the mark is returned, which can be more than `count` if the client sent
        // more, or less after a time-out, which has then been recorded as a failure.
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }

    // The answers of the client's "result" frames, by their id.
    static std::map<std::string, JSONValue> resultsById(const std::vector<std::string>& frames)
    {
        // The key is the id's JSON text, since an id may be any JSON value: the text r1 is found
        // under "r1" with its quotes, the number 3 under 3 and an object under {"n":2}. Frames
        // without a "message", such as queued results, are passed over.
        std::map<std::string, JSONValue> results;
        for (const std::string& text : frames) {
            JSONValue frame = json(text);
            if (frame["id"] != nullptr && frame["message"] != nullptr)
                results.emplace(frame["id"]->jsonString(), *frame["message"]);
        }
        return results;
    }

    static std::string errorText(const JSONValue& answer)
    {
        // A tool's failure comes as an ordinary result marked isError, with its sentence in the
        // first content item, and not as a JSON-RPC error. The answer must have that form: an
        // answer with an "error" member has no "result" to dereference here.
        EXPECT_EQ(*answer["result"]->operator[]("isError"), JSONValue(true));
        return *(*(*answer["result"])["content"]->array())[0]["text"]->string();
    }

    // The name holds the host but no port, so the file is the same for each loopback server,
    // whichever port it got.
    fs::path tokenFile() const { return temp / "Varnolt" / "relä-127.0.0.1.nyckel"; }

    std::vector<HttpRequest> requestsTo(std::string_view method, std::string_view target) const
    {
        // The target is compared whole and as sent, percent escapes included: a blob called "blob
        // 1" is found as blob%201.
        std::vector<HttpRequest> found;
        for (const HttpRequest& request : relay.httpRequests())
            if (request.method == method && request.target == target)
                found.push_back(request);
        return found;
    }

    TempDir temp;
    CompanyLibrary library{temp / "Varnolt"};
    std::shared_ptr<VarnoltTools> tools = VarnoltTools::create(library);
    std::shared_ptr<const MCPServer> server =
        std::make_shared<MCPServer>("varnolt", "1", VarnoltTools::instructions(), tools->tools());
    // Short enough that the waits of 100, 200, 400 and then 800 ms can be measured in a test,
    // while the 30 s between pings keeps pings out of the frames that tests count.
    RelayClient::Timing timing{
        .firstDelay = 100ms, .longestDelay = 800ms, .keepAlive = 30s, .requestTimeout = 10s};
    Reports reports;
    LoopbackServer relay;

    // The app quits: the client goes.
    void quit() { m_client.reset(); }

private:
    // Last, so the client goes before the server it talks to.
    std::unique_ptr<RelayClient> m_client;
};

// Device registration and the token file.

TEST_F(RelayClientTest, RegistersOnceAndSendsTheTokenWithEveryRequest)
{
    // Whatever is not the registration gets an empty list, which both readers take as nothing to
    // show.
    relay.onHttp([](const HttpRequest& request) -> HttpResponse {
        if (request.target == "/device/register")
            return {200, registered, {}};
        return {200, "[]", {}};
    });
    RelayClient& relayClient = client();

    // No token file exists yet, so this first operation has to register before it can ask for the
    // connections. The second one finds the token and goes straight to its route, which makes
    // three requests in all.
    EXPECT_TRUE(await(relayClient.connections()).empty());
    EXPECT_TRUE(await(relayClient.cameraLinks()).empty());

    std::vector<HttpRequest> requests = relay.httpRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/device/register");
    // The registration is what yields the token, so it is the one request that has none to send.
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].target, "/device/connections");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer enhet-1.hemligt");
    EXPECT_EQ(requests[2].target, "/device/captures");
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer enhet-1.hemligt");

    EXPECT_EQ(testing::readFile(tokenFile()), token);

    struct stat status
    {};

    ASSERT_EQ(::stat(tokenFile().c_str(), &status), 0);
    // The file holds a secret in plain text: its owner may read and write it, and nobody else may
    // do either.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(RelayClientTest, AnAnswer401DeletesTheTokenAndTheNextOperationRegistersAgain)
{
    // A token from an earlier registration, which the relay no longer knows.
    testing::writeFile(tokenFile(), "gammal.nyckel");
    relay.onHttp([](const HttpRequest& request) -> HttpResponse {
        if (request.target == "/device/register")
            return {200, registered, {}};
        if (request.header("Authorization") == "Bearer gammal.nyckel")
            return {401, {}, {}};
        return {200, R"([{"id":"c1"}])", {}};
    });
    RelayClient& relayClient = client();

    // The refused operation itself fails with 401; it neither registers nor repeats itself behind
    // the caller's back. It only removes the token file, and the absence of a file is what makes
    // the next operation register.
    EXPECT_THAT([&] { await(relayClient.connections()); },
                ThrowsCase<RelayError>(RelayError::Server{401}));
    EXPECT_FALSE(fs::exists(tokenFile()));
    EXPECT_TRUE(requestsTo("POST", "/device/register").empty());

    // With the file gone the client registers, stores the new token and asks again with it, and
    // this time gets the list.
    EXPECT_EQ(await(relayClient.connections()).size(), 1u);
    EXPECT_EQ(testing::readFile(tokenFile()), token);
    EXPECT_EQ(requestsTo("POST", "/device/register").size(), 1u);
    EXPECT_EQ(RelayError::server(401).errorDescription(),
              "Reläet svarade med fel 401. Försök igen om en stund.");
}

TEST_F(RelayClientTest, AnUnusableRegistrationWritesNoToken)
{
    struct Case
    {
        HttpResponse answer;
        RelayErrorCase expected;
    };

    // Status 0 marks an answer of 200 whose contents cannot be used: a missing secret, or one that
    // is a number. The last two have a perfectly good body, but only 200 counts as success, so 201
    // is refused as well.
    const Case cases[] = {
        {{200, R"({"deviceId":"enhet-1"})", {}}, RelayError::Server{0}},
        {{200, R"({"deviceId":"enhet-1","secret":42})", {}}, RelayError::Server{0}},
        {{201, registered, {}}, RelayError::Server{201}},
        {{503, registered, {}}, RelayError::Server{503}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.status);
        // The handler refers to the case of this pass, and is replaced before the next one. A
        // fresh client per case keeps the cases independent.
        relay.onHttp([&](const HttpRequest&) { return c.answer; });
        RelayClient& relayClient = client();
        EXPECT_THAT([&] { await(relayClient.connections()); }, ThrowsCase<RelayError>(c.expected));
        EXPECT_FALSE(fs::exists(tokenFile()));
    }

    // Text that is not JSON is told apart from JSON that lacks a field: the first is an unreadable
    // answer, the second an unusable one, and the user sees different sentences.
    relay.onHttp([](const HttpRequest&) { return HttpResponse{200, "<html>", {}}; });
    RelayClient& relayClient = client();
    try {
        await(relayClient.connections());
        ADD_FAILURE() << "an answer that is not JSON was taken";
    } catch (const RelayError& error) {
        EXPECT_TRUE(error.is<RelayError::UnreadableAnswer>());
        EXPECT_STREQ(error.what(), "Reläet skickade ett svar som inte går att läsa.");
    }
    EXPECT_FALSE(fs::exists(tokenFile()));
    EXPECT_EQ(RelayError::server(0).errorDescription(),
              "Reläet gav inget svar som går att använda. Försök igen om en stund.");
}

TEST_F(RelayClientTest, AnEmptyTokenFileIsUsedAsItIs)
{
    // That the file exists is what counts, not what it holds: with an empty one no registration is
    // made, so the list is the single request, and nothing follows "Bearer" in its header.
    testing::writeFile(tokenFile(), "");
    relay.onHttp([](const HttpRequest&) { return HttpResponse{200, "[]", {}}; });
    await(client().connections());
    ASSERT_EQ(relay.httpRequests().size(), 1u);
    EXPECT_EQ(relay.httpRequests()[0].header("Authorization"), "Bearer");
}

TEST_F(RelayClientTest, AnAnswerAbove4MiBIsDroppedWithAClearError)
{
    // The limit is 4,194,304 bytes, and an answer of exactly that size is still taken.
    constexpr std::size_t limit = 4 * 1024 * 1024;
    // Valid JSON whatever its length: an empty list padded with spaces.
    const auto emptyList = [](std::size_t size) {
        // The two brackets count towards the size, so that many spaces fewer are needed; `size`
        // must be at least 2.
        return "[" + std::string(size - 2, ' ') + "]";
    };

    // The registration is valid JSON followed by padding, so its size alone can make it fail. The
    // list in that case is never asked for, because the operation ends with the registration.
    const struct
    {
        const char* what;
        std::string registration;
        std::string list;
        bool taken;
    } cases[] = {
        {"a list at the limit", registered, emptyList(limit), true},
        {"a list one byte above", registered, emptyList(limit + 1), false},
        {"a registration above",
         R"({"deviceId":"a","secret":"b"})" + std::string(limit, ' '),
         "[]",
         false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the token left by the previous case would let the client skip the
        // registration, and the last case would test nothing.
        fs::remove(tokenFile());
        relay.onHttp([&](const HttpRequest& request) -> HttpResponse {
            if (request.target == "/device/register")
                return {200, c.registration, {}};
            return {200, c.list, {}};
        });
        RelayClient& relayClient = client();
        if (c.taken) {
            EXPECT_TRUE(await(relayClient.connections()).empty());
            continue;
        }
        try {
            await(relayClient.connections());
            ADD_FAILURE() << "the answer was taken";
        } catch (const RelayError& error) {
            // The error carries the bound, which the sentence shows as 4 MiB.
            EXPECT_EQ(error.errorCase(),
                      RelayErrorCase(RelayError::AnswerTooLarge{RelayClient::largestAnswer}));
            EXPECT_STREQ(error.what(), "Reläet skickade ett för stort svar (mer än 4 MiB).");
        }
    }
    EXPECT_FALSE(fs::exists(tokenFile())) << "a registration too large to read leaves no token";
}

TEST_F(RelayClientTest, AnUnreachableRelayIsANetworkFailure)
{
    // Starting a server and letting it go yields an address on this computer where nothing
    // listens, so the connection is refused at once and no time-out is involved.
    std::string closed;
    {
        LoopbackServer gone; // its port is free again afterwards
        closed = gone.url("/");
    }
    try {
        await(client(closed).connections());
        ADD_FAILURE() << "no failure";
    } catch (const RelayError& error) {
        ASSERT_TRUE(error.is<RelayError::Network>());
        EXPECT_EQ(error.getIf<RelayError::Network>()->failure, NetworkFailure::unreachable);
        EXPECT_STREQ(error.what(), "Kunde inte nå reläet. Kontrollera internetanslutningen.");
    }
}

// The token never travels in clear to another computer.
TEST_F(RelayClientTest, APlainHttpAddressOfAnotherComputerIsRefused)
{
    // Building the client with such an address does not fail; the refusal comes from each
    // operation, and from the session loop as a status.
    RelayClient& relayClient = client("http://relay.example.se/");
    const std::string message =
        "Reläets adress måste börja med https:// (http går bara till den här datorn).";
    EXPECT_THAT([&] { await(relayClient.pairingCode({"A"}, "read")); },
                ThrowsMessage<RelayError>(message));
    EXPECT_THAT([&] { await(relayClient.connections()); },
                ThrowsCase<RelayError>(RelayError::InsecureAddress{"http://relay.example.se/"}));

    // Offline is the first status: the address is checked before anything is tried, so there is no
    // Connecting. The loop tells the reason with the same sentence as the operations.
    relayClient.start();
    ASSERT_TRUE(reports.waitFor<RelayClient::Offline>(1));
    EXPECT_EQ(reports.statuses().front(), Status(RelayClient::Offline{message}));
    // No token was stored for that host, which a registration over plain http would have led to.
    EXPECT_FALSE(fs::exists(temp / "Varnolt" / "relä-relay.example.se.nyckel"));
}

// Pairings, connections and camera links.

TEST_F(RelayClientTest, DeviceRoutesFollowTheBasePathAndCarryTheirBodies)
{
    // With a token in place there is no registration, so the five requests checked below are
    // exactly the five operations, in the order they were awaited.
    testing::writeFile(tokenFile(), token);
    relay.onHttp([](const HttpRequest& request) -> HttpResponse {
        if (request.target == "/relay/device/pairing")
            return {
                200,
                R"({"code":"K7P-2QX","connectorUrl":"https://r.example/mcp","expiresIn":"300"})",
                {}};
        if (request.target == "/relay/device/captures" && request.method == "POST")
            return {200, R"({"id":"l1","url":"https://r.example/c/l1"})", {}};
        if (request.target == "/relay/device/captures")
            return {200, R"([{"id":"l1","companyId":"A"}])", {}};
        if (request.method == "DELETE")
            return {204, {}, {}};
        return {404, {}, {}};
    });
    RelayClient& relayClient = client(relay.url("/relay"));

    // The lifetime comes as the text "300" and is read as a number. The companies B and A go out
    // in the order the caller gave them, as the body checked below shows.
    EXPECT_EQ(await(relayClient.pairingCode({"B", "A"}, "drafts")),
              (RelayClient::Pairing{"K7P-2QX", "https://r.example/mcp", 300}));
    EXPECT_EQ(await(relayClient.createCameraLink("A", "Alfa AB", "Kontorets telefon")),
              (RelayClient::NewCameraLink{"l1", "https://r.example/c/l1"}));
    EXPECT_EQ(await(relayClient.cameraLinks()),
              (std::vector<RelayClient::CameraLink>{{"l1", "iPhone", "A", std::nullopt}}));
    // The space in this id is escaped in the route. The relay answers a deletion with 204 and no
    // body, which has to count as success.
    await(relayClient.revoke("anslutning 1"));
    await(relayClient.revokeCameraLink("l1"));

    std::vector<HttpRequest> requests = relay.httpRequests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"companies":["B","A"],"permission":"drafts"})");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].body,
              R"({"companyId":"A","companyName":"Alfa AB","label":"Kontorets telefon"})");
    // A request without a body does not claim to carry JSON.
    EXPECT_FALSE(requests[2].hasHeader("Content-Type"));
    EXPECT_EQ(requests[3].method, "DELETE");
    EXPECT_EQ(requests[3].target, "/relay/device/connections/anslutning%201");
    EXPECT_EQ(requests[4].target, "/relay/device/captures/l1");
    for (const HttpRequest& request : requests)
        EXPECT_EQ(request.header("Authorization"), "Bearer enhet-1.hemligt");
}

TEST_F(RelayClientTest, AnIdThatIsNotPlainNeverBecomesARoute)
{
    testing::writeFile(tokenFile(), token);
    relay.onHttp([](const HttpRequest&) { return HttpResponse{204, {}, {}}; });
    RelayClient& relayClient = client();
    // Joined to the route unchecked, the first of these would turn revoking a connection into
    // deleting the blob b1. Such ids are refused, not escaped, and both ways of revoking behave
    // alike.
    for (const char* id : {"../blobs/b1", "a/b", "..", "x?y", "%2F"}) {
        SCOPED_TRACE(id);
        EXPECT_THAT([&] { await(relayClient.revoke(id)); },
                    ThrowsCase<RelayError>(RelayError::InvalidId{id}));
        EXPECT_THAT([&] { await(relayClient.revokeCameraLink(id)); },
                    ThrowsMessage<RelayError>("Reläet skickade ett ogiltigt id."));
    }
    // The check comes before any traffic: the server saw no request at all, although it would have
    // answered each with success.
    EXPECT_TRUE(relay.httpRequests().empty());
}

TEST_F(RelayClientTest, OtherStatusesFailAndKeepTheToken)
{
    // Only a 401 speaks against the token. After a server error it is still good, and registering
    // anew would make this computer a different device to the relay.
    testing::writeFile(tokenFile(), token);
    relay.onHttp([](const HttpRequest&) { return HttpResponse{500, "{}", {}}; });
    EXPECT_THAT([&] { await(client().createCameraLink("A", "Alfa", "Telefon")); },
                ThrowsCase<RelayError>(RelayError::Server{500}));
    EXPECT_EQ(testing::readFile(tokenFile()), token);
}

// A relay that sends megabytes where a code or a name belongs: the code is refused without being
// quoted, names arrive cut, so no window ever lays them out whole.
TEST_F(RelayClientTest, AHugeCodeOrNameFromTheRelayIsBounded)
{
    testing::writeFile(tokenFile(), token);
    // 3 MiB stays under the 4 MiB limit of a whole answer, so what is tested here are the bounds
    // of the single texts and not that of the answer.
    const std::string huge(3 * 1024 * 1024, 'K');
    relay.onHttp([&](const HttpRequest& request) -> HttpResponse {
        if (request.target == "/device/pairing")
            return {
                200, R"({"code":")" + huge + R"(","connectorUrl":"https://r.example/mcp"})", {}};
        if (request.target == "/device/connections")
            return {200, R"([{"id":"c1","client":")" + huge + R"(","permission":"read"}])", {}};
        if (request.target == "/device/captures")
            return {200, R"([{"id":"l1","label":")" + huge + R"(","companyId":"A"}])", {}};
        return {404, {}, {}};
    });
    RelayClient& relayClient = client();
    EXPECT_THAT(
        [&] { await(relayClient.pairingCode({"A"}, "drafts")); },
        ThrowsMessage<RelayError>("Reläet skickade för lång text i code (högst 32 tecken)."));
    // A name is cut to 100 characters and an ellipsis, while everything else in the entry is kept.
    // A code cut short would be a wrong code, which is why it was refused above.
    const std::string cut = std::string(100, 'K') + "…";
    EXPECT_EQ(await(relayClient.connections()),
              (std::vector<RelayClient::Connection>{{"c1", cut, {}, "read", std::nullopt}}));
    EXPECT_EQ(await(relayClient.cameraLinks()),
              (std::vector<RelayClient::CameraLink>{{"l1", cut, "A", std::nullopt}}));
}

// The session.

TEST_F(RelayClientTest, HelloAnnouncesRemoteToolsInstructionsCompaniesAndSwitches)
{
    // Beta is created first and yet expected after Alfa, so the hello does not list companies in
    // the order they were set up. The folder created below has no company in it and must not
    // appear.
    std::string beta = setUpCompany("Beta AB");
    std::string alfa = setUpCompany("Alfa AB");
    library.create(); // a company folder never set up
    answerRegistration();
    RelayClient& relayClient = client({}, true, false);

    std::string hello = connect(relayClient);

    // The whole text is compared, so the order of the keys matters: the encoder writes them
    // alphabetically, from "allows" to "type". Instructions and tools are taken from the same
    // sources the client has, so rewording a tool does not break this test.
    EXPECT_EQ(hello,
              R"({"allows":{"ai":true,"phone":false},"companies":[{"id":")" + alfa
                  + R"(","name":"Alfa AB"},{"id":")" + beta + R"(","name":"Beta AB"}],)"
                  + R"("instructions":)" + JSONValue(VarnoltTools::instructions()).jsonString()
                  + R"(,"tools":)" + server->toolList(false).jsonString() + R"(,"type":"hello"})");
    std::vector<std::string> names;
    JSONValue announced = json(hello);
    for (const JSONValue& tool : *announced["tools"]->array())
        names.push_back(*tool["name"]->string());
    // The number and the missing find_files pin down which tools are offered over the relay. A new
    // remote tool has to be counted here and in the relayed tools/list further down.
    EXPECT_EQ(names.size(), 11u);
    EXPECT_THAT(names, ::testing::Not(::testing::Contains("find_files")));

    ASSERT_EQ(relay.handshakes().size(), 1u);
    EXPECT_EQ(relay.handshakes()[0].request.target, "/device/connect");
    EXPECT_EQ(relay.handshakes()[0].request.header("Authorization"), "Bearer enhet-1.hemligt");
    // Registration, which came first here, shows no status of its own; Connecting is reported once
    // there is a token to open the session with.
    EXPECT_EQ(reports.statuses(),
              (std::vector<Status>{RelayClient::Connecting{}, RelayClient::Connected{}}));
}

TEST_F(RelayClientTest, SwitchesGoOutAsSettingsWhileConnectedAndIntoTheNextHelloOtherwise)
{
    answerRegistration();
    RelayClient& relayClient = client({}, true, true);
    // Nothing is sent for this call, as there is no session yet. The hello then has the changed
    // values, AI off and phone on, and not the two given to the constructor.
    relayClient.update(false, true); // before the session: only the fields change
    std::string hello = connect(relayClient);
    EXPECT_EQ(*json(hello)["allows"], json(R"({"ai":false,"phone":true})"));

    // Within a session a change travels at once in a frame of its own, with both switches, so the
    // relay need not remember the one that stayed the same.
    relayClient.update(true, false);
    ASSERT_TRUE(relay.waitForReceived(0, 2));
    EXPECT_EQ(relay.received(0)[1], R"({"ai":true,"phone":false,"type":"settings"})");
    EXPECT_EQ(reports.statuses().size(), 2u) << "settings change no status";
}

TEST_F(RelayClientTest, KeepsTheSessionAliveWithPings)
{
    answerRegistration();
    // Has to be set before client() is called. The hello is frame 0, so the two pings are frames 1
    // and 2, about 50 ms apart.
    timing.keepAlive = 50ms;
    connect(client());
    ASSERT_TRUE(relay.waitForReceived(0, 3));
    EXPECT_EQ(relay.received(0)[1], R"({"type":"ping"})");
    EXPECT_EQ(relay.received(0)[2], R"({"type":"ping"})");
}

TEST_F(RelayClientTest, StartingTwiceRunsOneLoop)
{
    answerRegistration();
    RelayClient& relayClient = client();
    // The second call must find the loop already running. A second loop would show as a second
    // handshake or a second registration.
    relayClient.start();
    relayClient.start();
    ASSERT_TRUE(reports.waitFor<RelayClient::Connected>(1));
    // What must not happen has no moment to wait for: give a second loop time to connect.
    std::this_thread::sleep_for(3 * timing.firstDelay);
    EXPECT_EQ(relay.handshakes().size(), 1u);
    EXPECT_EQ(requestsTo("POST", "/device/register").size(), 1u);
}

TEST_F(RelayClientTest, StopClosesWithGoingAwayAndReportsNothing)
{
    answerRegistration();
    RelayClient& relayClient = client();
    connect(relayClient);

    // Code 1001 means going away. A stop that was asked for is no failure, so no Offline status
    // follows and the list of statuses stays as it was.
    relayClient.stop();
    ASSERT_TRUE(relay.waitForClosed(0));
    EXPECT_EQ(relay.closeCodeFromClient(0), 1001);
    // Time for a reconnect that must not come.
    std::this_thread::sleep_for(3 * timing.firstDelay);
    EXPECT_EQ(reports.statuses(),
              (std::vector<Status>{RelayClient::Connecting{}, RelayClient::Connected{}}));
    EXPECT_EQ(relay.handshakes().size(), 1u);

    // Session numbers go on counting, so the new start gives the second session.
    relayClient.start(); // and a stopped client can start again
    ASSERT_TRUE(relay.waitForSessions(2));
}

TEST_F(RelayClientTest, StopDuringTheBackOffEndsTheLoop)
{
    // Registration fails with 503, so each attempt of the loop is one HTTP request and one Offline
    // status. That makes both counts below a count of attempts.
    relay.onHttp([](const HttpRequest&) { return HttpResponse{503, {}, {}}; });
    // Longer than the fixture's delay, so that stop() surely falls within the wait and not after
    // it. The pause below is twice as long.
    timing.firstDelay = 300ms;
    RelayClient& relayClient = client();
    relayClient.start();
    ASSERT_TRUE(reports.waitFor<RelayClient::Offline>(1));
    relayClient.stop();
    // Past the back-off, when a loop still running would ask again.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(relay.httpRequests().size(), 1u);
    EXPECT_EQ(reports.statuses().size(), 1u);
}

// Expected waits before each new attempt; the measured ones are at least as long, and late by
// less than half a wait plus a margin for a loaded machine (which still tells a capped wait of
// 800 ms from a doubled one).
void expectWaits(const std::vector<std::chrono::steady_clock::time_point>& attempts,
                 const std::vector<std::chrono::milliseconds>& waits)
{
    // Between n + 1 attempts lie n waits. With too few attempts the loop below would read past the
    // end, so the check ends this function.
    ASSERT_GE(attempts.size(), waits.size() + 1);
    for (std::size_t i = 0; i < waits.size(); ++i) {
        auto measured =
            std::chrono::duration_cast<std::chrono::milliseconds>(attempts[i + 1] - attempts[i]);
        SCOPED_TRACE("wait " + std::to_string(i) + ": " + std::to_string(measured.count()) + " ms");
        EXPECT_GE(measured, waits[i]);
        // For a wait of 800 ms the limit is 1,450 ms, which still shuts out a doubled wait of
        // 1,600 ms.
        EXPECT_LT(measured, waits[i] * 3 / 2 + std::chrono::milliseconds(250));
    }
}

TEST_F(RelayClientTest, AnUnreachableRelayIsRetriedWithDoublingWaitsUpToTheLongest)
{
    // The handler runs on the server's side while the test reads the list, and the client goes on
    // trying until the fixture is destroyed; hence the lock in both places.
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> attempts;
    relay.onHttp([&](const HttpRequest&) {
        std::lock_guard lock(mutex);
        attempts.push_back(std::chrono::steady_clock::now());
        return HttpResponse{503, {}, {}};
    });
    client().start();
    // Seven requests give six waits: 100, 200, 400 and then three times the longest, 800 ms.
    // Together they take a little over 3 seconds, far from the 20 allowed.
    ASSERT_TRUE(relay.waitForHttpRequests(7, 20s));

    std::lock_guard lock(mutex);
    expectWaits(attempts, {100ms, 200ms, 400ms, 800ms, 800ms, 800ms});
    // Each attempt failed at the registration, so there is never a Connecting among the statuses.
    for (const Status& status : reports.statuses())
        EXPECT_EQ(
            status,
            Status(RelayClient::Offline{"Reläet svarade med fel 503. Försök igen om en stund."}));
}

TEST_F(RelayClientTest, ASessionThatSentItsHelloStartsTheWaitsAgain)
{
    // Registration fails twice, then the session opens and the relay closes it.
    std::atomic<int> registrations = 0;
    // Two failures use up the waits of 100 and 200 ms, so the next in the series would be 400 ms.
    // The third registration succeeds and its token is used from then on.
    relay.onHttp([&](const HttpRequest&) {
        if (++registrations <= 2)
            return HttpResponse{503, {}, {}};
        return HttpResponse{200, registered, {}};
    });
    client().start();
    ASSERT_TRUE(relay.waitForSessions(1));
    // The wait is reset by a session that got as far as its hello, so the hello has to arrive
    // before the relay closes.
    ASSERT_TRUE(relay.waitForReceived(0, 1));
    // Taken before the close is sent, so the measured time is never shorter than the client's own
    // wait.
    auto closed = std::chrono::steady_clock::now(); // the wait starts after this
    relay.close(0, 1011);
    ASSERT_TRUE(relay.waitForHandshakes(2));
    ASSERT_TRUE(relay.waitForReceived(1, 1));
    relay.close(1, 1011);
    ASSERT_TRUE(relay.waitForHandshakes(3));

    std::vector<std::chrono::steady_clock::time_point> attempts = {closed,
                                                                   relay.handshakes()[1].arrival};
    // For 100 ms the upper limit is 100 * 3 / 2 + 250 = 400 ms. A series that simply went on would
    // wait at least that long and fail the check.
    expectWaits(attempts, {100ms});
    std::vector<Status> statuses = reports.statuses();
    ASSERT_GE(statuses.size(), 6u);
    // The two failed registrations report Offline with no Connecting before them. Then come the
    // session's Connecting and Connected, Offline when the relay closes it, and Connecting once
    // more for the next attempt.
    EXPECT_TRUE(std::holds_alternative<RelayClient::Offline>(statuses[0]));
    EXPECT_TRUE(std::holds_alternative<RelayClient::Offline>(statuses[1]));
    EXPECT_EQ(statuses[2], Status(RelayClient::Connecting{}));
    EXPECT_EQ(statuses[3], Status(RelayClient::Connected{}));
    EXPECT_EQ(
        statuses[4],
        Status(RelayClient::Offline{"Förbindelsen med reläet bröts. Försök igen om en stund."}));
    EXPECT_EQ(statuses[5], Status(RelayClient::Connecting{}));
}

TEST_F(RelayClientTest, ARefusedHandshakeIsAFailureThatKeepsTheToken)
{
    testing::writeFile(tokenFile(), token);
    // Only the upgrade is refused; the stored token makes a registration unnecessary. Unlike on
    // the device routes, a 401 here leaves the token where it is.
    relay.onUpgrade([](const HttpRequest&) { return HttpResponse{401, {}, {}}; });
    client().start();
    // Waiting for a second Offline shows that the loop went on to another attempt after the
    // refusal.
    ASSERT_TRUE(reports.waitFor<RelayClient::Offline>(2));
    std::vector<Status> statuses = reports.statuses();
    EXPECT_EQ(statuses[0], Status(RelayClient::Connecting{}));
    EXPECT_EQ(statuses[1],
              Status(RelayClient::Offline{"Reläet svarade med fel 401. Försök igen om en stund."}));
    EXPECT_EQ(testing::readFile(tokenFile()), token);
}

TEST_F(RelayClientTest, AMessageAbove4MiBEndsTheSession)
{
    answerRegistration();
    connect(client());
    relay.sendBinary(0, "binärt"); // dropped
    // At the size limit, past the bound outside strings: refused.
    relay.sendText(0, std::string(4 * 1024 * 1024, ' '));
    // Known types without anything to do for the client: they are taken in silence.
    relay.sendText(0, R"({"type":"ping"})");
    relay.sendText(0, R"({"type":"hello"})");
    // Without an id to answer: nothing goes back.
    std::vector<std::string> answered = exchange(
        {R"({"type":"rpc","id":1,"message":{"jsonrpc":"2.0","id":1,"method":"ping"}})"}, 1);
    // A call sent after those frames is still answered, and no status was added, so none of them
    // ended the session.
    EXPECT_EQ(answered,
              (std::vector<std::string>{
                  R"({"id":1,"message":{"id":1,"jsonrpc":"2.0","result":{}},"type":"result"})"}));
    EXPECT_EQ(reports.statuses().size(), 2u);

    // One byte more than the message limit. The session goes down with an Offline status, and the
    // loop opens a second one.
    relay.sendText(0, std::string(4 * 1024 * 1024 + 1, ' '));
    ASSERT_TRUE(reports.waitFor<RelayClient::Offline>(1));
    ASSERT_TRUE(relay.waitForSessions(2));
}

// A relay that sends more than the client takes, or sends it ever so slowly, costs the client
// neither memory nor an endless wait: each bound holds while the answer arrives, not after, and
// whatever the size of the pieces it comes in.
TEST_F(RelayClientTest, AHostileRelayIsCutOffWhileItSends)
{
    using testing::HostileRelay;
    // Far above the 4 MiB the client takes, yet only a quarter of what HostileRelay sends at most.
    // Buffers on both sides of the socket fit in between, so the figure tells a client that stops
    // from one that reads on.
    constexpr std::uint64_t bound = std::uint64_t{64} * 1024 * 1024;
    // Each request's own rise of the peak (the sanitizers keep freed memory a while, so the rises
    // of a series add up).
    bool measured = false;
    std::uint64_t before = 0;
    const auto startMeasuring = [&] {
        // Where the peak cannot be reset the memory check is left out, since the figure would
        // include earlier peaks. The bytes sent are checked in any case.
        measured = testing::resetPeakMemory();
        before = testing::peakMemory();
    };
    const auto expectBoundedMemory = [&] {
        // The kernel's counts lag by a few pages, so a peak may read a little under its start.
        const std::uint64_t peak = testing::peakMemory();
        if (measured) {
            // The values are unsigned: without the comparison, a peak slightly below the start
            // would wrap round to an enormous rise.
            EXPECT_LT(peak > before ? peak - before : 0, bound) << "peak memory rose by that much";
        }
    };
    const RelayErrorCase tooLarge = RelayError::AnswerTooLarge{RelayClient::largestAnswer};

    // The announced length is refused as too large, with the deadline of 20 s far off. The trickle
    // sends a byte about every 5 ms, so the 10 s limit on silence never applies and only the
    // deadline, here 300 ms, can end it.
    const struct
    {
        const char* what;
        HostileRelay::Answer answer;
        std::chrono::milliseconds deadline;
        RelayErrorCase failure;
    } answers[] = {
        {"a body announced far too large", HostileRelay::Answer::announcedHugeBody, 20s, tooLarge},
        {"a body trickling, never silent for long",
         HostileRelay::Answer::trickle,
         300ms,
         RelayError::Network{NetworkFailure::timedOut, "request deadline passed"}},
    };

    // With a token on disk the pairing is the first request, so the hostile answer meets the
    // pairing and not a registration.
    DeviceToken::save(token, library.root(), "127.0.0.1");
    for (const auto& c : answers) {
        SCOPED_TRACE(c.what);
        HostileRelay hostile(c.answer);
        // Set before client(), which hands the timing on.
        timing.requestDeadline = c.deadline;
        startMeasuring();
        // The measuring starts after the relay is up and before the client is built, so the rise
        // belongs to this one request.
        EXPECT_THAT([&] { await(client(hostile.url()).pairingCode({"x"}, "drafts")); },
                    ThrowsCase<RelayError>(c.failure));
        EXPECT_LT(hostile.bytesSent(), bound);
        expectBoundedMemory();
    }

    // An endless body in pieces of 64 KiB on every route: cut at its bound by the bytes received,
    // not at the deadline (the silence limit of 10 s would end a stalled reader as timed out).
    const struct
    {
        const char* what;
        bool hasToken;
        std::function<void(RelayClient&)> call;
    } routes[] = {
        {"registration",
         false,
         [](RelayClient& c) {
             await(c.connections());
         }},
        {"pairing",
         true,
         [](RelayClient& c) {
             await(c.pairingCode({"x"}, "drafts"));
         }},
        {"camera link",
         true,
         [](RelayClient& c) {
             await(c.createCameraLink("A", "Alfa AB", "Telefon"));
         }},
        {"connections",
         true,
         [](RelayClient& c) {
             await(c.connections());
         }},
        {"camera links",
         true,
         [](RelayClient& c) {
             await(c.cameraLinks());
         }},
        {"revoking a connection",
         true,
         [](RelayClient& c) {
             await(c.revoke("c1"));
         }},
        {"revoking a camera link",
         true,
         [](RelayClient& c) {
             await(c.revokeCameraLink("l1"));
         }},
    };

    // Longer than the 20 s that await allows. Were the size not what ends the request, await would
    // throw an error of another type, and the check on the message would fail.
    timing.requestDeadline = 60s;
    for (const auto& route : routes) {
        SCOPED_TRACE(route.what);
        if (route.hasToken)
            DeviceToken::save(token, library.root(), "127.0.0.1");
        else
            fs::remove(tokenFile());
        HostileRelay hostile(HostileRelay::Answer::endlessBody);
        RelayClient& relayClient = client(hostile.url());
        startMeasuring();
        // The same sentence on each route, those that expect no body included: the bound belongs
        // to reading an answer, whatever the request was.
        EXPECT_THAT(
            [&] { route.call(relayClient); },
            ThrowsMessage<RelayError>("Reläet skickade ett för stort svar (mer än 4 MiB)."));
        EXPECT_LT(hostile.bytesSent(), bound);
        expectBoundedMemory();
    }

    // A frame announcing a gibibyte: refused by its header, the session closed with 1009 (too
    // much data), its payload never read.
    HostileRelay hostile(HostileRelay::Answer::oversizedFrame);
    startMeasuring();
    // The token saved for the last route is still there, so the session opens without a
    // registration, which this relay could not answer.
    client(hostile.url()).start();
    ASSERT_TRUE(reports.waitFor<RelayClient::Offline>(1));
    // The close frame travels on its own after the status was reported, so it is awaited
    // separately.
    EXPECT_EQ(hostile.waitForCloseCode(10s), std::optional<std::uint16_t>(1009));
    EXPECT_LT(hostile.bytesSent(), bound);
    expectBoundedMemory();
}

// Relayed calls.

// Whether the real tool set runs this tool already (its handler may still be missing).
bool toolIsBuilt(const MCPServer& mcp, const std::string& name, const JSONValue& grant)
{
    // The tool is really called, without arguments. Only the one sentence for a missing handler
    // counts as not built, so a tool that complains about its arguments is taken as there.
    std::optional<JSONValue> answer = mcp.handle(
        JSONValue::Object{
            {"id", 1}, {"method", "tools/call"}, {"params", JSONValue::Object{{"name", name}}}},
        AccessContext::remote(grant));
    return answer->jsonString().find("Verktyget finns inte än.") == std::string::npos;
}

TEST_F(RelayClientTest, ARelayedCallRunsThroughTheToolSetWithThePairingsRights)
{
    std::string alfa = setUpCompany("Alfa AB");
    std::string beta = setUpCompany("Beta AB");
    answerRegistration();
    connect(client());

    // The pairing may read and sees Beta alone. Each call below has this grant in its frame, and
    // it is what the client must go by, not the companies in the library.
    JSONValue grant = JSONValue::Object{
        {"client", "Assistent"}, {"companies", JSONValue::Array{beta}}, {"permission", "read"}};
    JSONValue listCompanies = json(
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"list_companies"}})");
    JSONValue toolsList = json(R"({"jsonrpc":"2.0","id":"t/1","method":"tools/list"})");
    JSONValue draft = json(
        R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"create_voucher_draft","arguments":{}}})");
    JSONValue notification = json(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    // The frame's id and the message's id are independent. The frame's is what the relay matches
    // answers by, and may be any JSON value.
    auto rpc = [&](const JSONValue& id, const JSONValue& message) {
        return JSONValue(JSONValue::Object{
                             {"type", "rpc"}, {"id", id}, {"message", message}, {"grant", grant}})
            .jsonString();
    };

    // A text, an object and two numbers as ids. The four calls may be answered in any order, so
    // the answers are looked up by id.
    std::vector<std::string> frames = exchange({rpc("r1", listCompanies),
                                                rpc(JSONValue::Object{{"n", 2}}, toolsList),
                                                rpc(3, draft),
                                                rpc(4, notification)},
                                               4);

    // The same rights as the client derives from the grant. The tool server called directly with
    // them gives the answer expected over the relay.
    AccessContext access = AccessContext::remote(grant);
    std::map<std::string, JSONValue> results = resultsById(frames);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results.at(R"("r1")"), *server->handle(listCompanies, access));
    // A pairing that may only read is still shown the same 11 tools; the limit shows when a tool
    // is called, as in the next check.
    EXPECT_EQ((*results.at(R"({"n":2})")["result"])["tools"]->array()->size(), 11u);
    EXPECT_EQ(errorText(results.at("3")), "Den här kopplingen får bara läsa i Varnolt.");
    EXPECT_EQ(results.at("4"), JSONValue()) << "a notification is answered with null";
    // Besides the parsed values, the exact text of one frame is compared, so that nothing is added
    // to the message or lost from it on the way.
    EXPECT_THAT(frames,
                ::testing::Contains(R"({"id":"r1","message":)"
                                    + server->handle(listCompanies, access)->jsonString()
                                    + R"(,"type":"result"})"));
    // Only a finished tool can list companies. Then Beta is named and Alfa, which the grant leaves
    // out, is not.
    if (toolIsBuilt(*server, "list_companies", grant)) {
        EXPECT_NE(results.at(R"("r1")").jsonString().find("Beta AB"), std::string::npos);
        EXPECT_EQ(results.at(R"("r1")").jsonString().find("Alfa AB"), std::string::npos);
    }
}

// The company open in the app cannot be opened: a relayed call without company_id is refused with
// its folder and why, never answered by another company the pairing may see; one naming it, or
// naming books whose file went empty, is told why too.
TEST_F(RelayClientTest, ARelayedCallNeverGoesToAnotherCompanyThanTheOneOpenInTheApp)
{
    std::string alfa = setUpCompany("Alfa AB");
    std::string beta = setUpCompany("Beta AB");
    std::string gamma = setUpCompany("Gamma AB");
    // Beta is the one open in the app, and its database file is overwritten with text, so it
    // exists but is no database. Gamma's file is cut to nothing, a different fault with a sentence
    // of its own. Alfa stays whole, as the company a call could wrongly fall back to.
    library.setActiveId(beta);
    testing::writeFile(library.folder(beta) / "varnolt.sqlite", std::string(8192, 'x'));
    std::filesystem::resize_file(library.folder(gamma) / "varnolt.sqlite", 0);
    answerRegistration();
    connect(client());

    // The pairing may see all three, so the refusals below cannot come from missing rights.
    JSONValue grant = JSONValue::Object{{"client", "Assistent"},
                                        {"companies", JSONValue::Array{alfa, beta, gamma}},
                                        {"permission", "drafts"}};
    auto rpc = [&](int id, const std::string& tool, JSONValue arguments) {
        return JSONValue(JSONValue::Object{
                             {"type", "rpc"},
                             {"id", id},
                             {"message",
                              JSONValue::Object{
                                  {"jsonrpc", "2.0"},
                                  {"id", id},
                                  {"method", "tools/call"},
                                  {"params",
                                   JSONValue::Object{{"name", tool},
                                                     {"arguments", std::move(arguments)}}}}},
                             {"grant", grant}})
            .jsonString();
    };
    // A balanced voucher, 100 against -100, that Alfa's books could hold; it fails for no reason
    // but the company.
    const JSONValue draft = JSONValue::Object{
        {"date", "2026-03-01"},
        {"text", "Pennor"},
        {"counterparty", "Butiken"},
        {"lines",
         JSONValue::Array{JSONValue::Object{{"account", 6110}, {"amount", "100"}},
                          JSONValue::Object{{"account", 1930}, {"amount", "-100"}}}}};
    // Calls 1 and 2 name no company and so mean the open one, once reading and once writing. Calls
    // 3 and 4 name the damaged and the empty books.
    std::map<std::string, JSONValue> results =
        resultsById(exchange({rpc(1, "get_company", JSONValue::Object{}),
                              rpc(2, "create_voucher_draft", draft),
                              rpc(3, "get_company", JSONValue::Object{{"company_id", beta}}),
                              rpc(4, "get_company", JSONValue::Object{{"company_id", gamma}})},
                             4));
    ASSERT_EQ(results.size(), 4u);
    // Only the beginning is compared for the damaged file.
    const std::string openInApp = "Företaget som är öppet i Varnolt (mappen "
                                  + library.folder(beta).string()
                                  + ") kan inte öppnas. Företagets databas är skadad";
    EXPECT_TRUE(errorText(results.at("1")).starts_with(openInApp)) << errorText(results.at("1"));
    EXPECT_TRUE(errorText(results.at("2")).starts_with(openInApp)) << errorText(results.at("2"));
    EXPECT_TRUE(errorText(results.at("3"))
                    .starts_with("Företaget med id " + beta
                                 + " kan inte öppnas. Företagets databas "
                                   "är skadad"))
        << errorText(results.at("3"));
    EXPECT_EQ(errorText(results.at("4")),
              "Företaget med id " + gamma
                  + " kan inte öppnas. Databasfilen varnolt.sqlite i "
                    "företagets mapp ("
                  + library.folder(gamma).string()
                  + ") är tom (0 byte): bokföringen finns inte i den. Lägg tillbaka en "
                    "säkerhetskopia av den.");
    // Alfa was within reach for both calls without company_id. Its first fiscal year has no
    // voucher, so the draft did not land there.
    const AppDatabase books = library.open(alfa);
    EXPECT_EQ(
        books.observeVouchers(books.observeFiscalYears().current().front().id).current().size(),
        0u);
}

// What a paired client reads of a failing tool is the same Swedish sentence as in the app.
TEST_F(RelayClientTest, ARelayedCallThatFailsIsAnsweredInSwedish)
{
    // A shared table of errors, each with its name and the sentence the user should read. The tool
    // below throws the one whose index it is given.
    const auto cases = testing::userMessageCases();
    MCPTool failing{
        "fail",
        "Fails with the case its argument names.",
        json(R"({"type":"object"})"),
        true,
        false,
        [&](const JSONValue& arguments, const AccessContext&) -> JSONValue::Array {
            // Throws the stored exception with its original type, as a real tool would, so the
            // client's translation of types into sentences is what is tested.
            std::rethrow_exception(
                cases.at(static_cast<std::size_t>(*arguments["case"]->integer())).error);
        }};
    answerRegistration();
    connect(client(
        {}, true, true, std::make_shared<MCPServer>("varnolt", "1", "", std::vector{failing})));

    std::vector<std::string> frames;
    // The index serves both as the argument and as the frame's id. The message's id is always 1,
    // which does no harm since the answers are told apart by the frame's.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        JSONValue call = JSONValue::Object{
            {"jsonrpc", "2.0"},
            {"id", 1},
            {"method", "tools/call"},
            {"params",
             JSONValue::Object{
                 {"name", "fail"},
                 {"arguments", JSONValue::Object{{"case", static_cast<std::int64_t>(i)}}}}}};
        frames.push_back(
            JSONValue(JSONValue::Object{{"type", "rpc"},
                                        {"id", static_cast<std::int64_t>(i)},
                                        {"message", std::move(call)},
                                        {"grant", JSONValue::Object{{"permission", "read"}}}})
                .jsonString());
    }
    const std::map<std::string, JSONValue> results = resultsById(exchange(frames, cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(results.contains(std::to_string(i)));
        EXPECT_EQ(errorText(results.at(std::to_string(i))), cases[i].expected);
    }
}

// An MCP server whose add_attachment records every call and answers as the test says.
struct RecordingServer
{
    struct Call
    {
        JSONValue arguments;
        AccessContext access;
    };

    explicit RecordingServer(std::function<JSONValue::Array(const JSONValue&)> answer)
        : state(std::make_shared<State>())
    {
        MCPTool tool{
            "add_attachment",
            "Records.",
            JSONValue::parse(R"({"type":"object","properties":{},"required":[]})"),
            false,
            false,
            [state = state, answer](const JSONValue& arguments, const AccessContext& access) {
                {
                    std::lock_guard lock(state->mutex);
                    state->calls.push_back({arguments, access});
                }
                // Called with the lock released, so a slow or throwing answer holds up neither
                // another call nor the test. The call has been recorded by then, even if the
                // answer throws.
                return answer(arguments);
            }};
        server = std::make_shared<MCPServer>("varnolt", "1", "", std::vector<MCPTool>{tool});
    }

    std::vector<Call> calls() const
    {
        // A copy under the lock, for the same reason as in Reports: calls may still be coming in.
        std::lock_guard lock(state->mutex);
        return state->calls;
    }

    struct State
    {
        std::mutex mutex;
        std::vector<Call> calls;
    };

    std::shared_ptr<State> state;
    std::shared_ptr<const MCPServer> server;
};

JSONValue addAttachmentCall(JSONValue::Object arguments)
{
    // The message's id is the same each time. Tests tell uploads apart by the id of the frame
    // around it.
    return JSONValue::Object{
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"method", "tools/call"},
        {"params",
         JSONValue::Object{{"name", "add_attachment"}, {"arguments", std::move(arguments)}}}};
}

TEST_F(RelayClientTest, AnUploadIsFetchedHandedOnAsBase64AndDeletedAfterwards)
{
    std::string company = setUpCompany("Alfa AB");
    RecordingServer recording([](const JSONValue&) {
        return MCPTool::text(JSONValue::Object{{"id", "A-1"}});
    });
    // Each blob stands for one source of the file name: b1's kind gives it in the header, escaped;
    // b2 has one in the header and another in the call; b3 has none; b4, b5 and b6 need cleaning
    // or shortening.
    relay.onHttp([&](const HttpRequest& request) -> HttpResponse {
        if (request.target == "/device/register")
            return {200, registered, {}};
        if (request.method == "GET" && request.target == "/device/blobs/blob%201")
            return {
                200, std::string("%PDF-1.4\n\x00\xff", 11), {{"X-Filename", "kvitto%20maj.pdf"}}};
        if (request.method == "GET" && request.target == "/device/blobs/b2")
            return {200, "två", {{"X-Filename", "från-reläet.pdf"}}};
        if (request.method == "GET" && request.target == "/device/blobs/b3")
            return {200, "tre", {}};
        // "faktura", a right-to-left override, "gnp.exe": would read as "fakturaexe.png".
        if (request.method == "GET" && request.target == "/device/blobs/b4")
            return {200, "fyra", {{"X-Filename", "faktura%E2%80%AEgnp.exe"}}};
        if (request.method == "GET" && request.target == "/device/blobs/b5")
            return {200, "fem", {}};
        // Longer than the tool takes a name: shortened, not refused as an argument never sent.
        if (request.method == "GET" && request.target == "/device/blobs/b6")
            return {200, "sex", {{"X-Filename", std::string(1200, 'k') + ".pdf"}}};
        if (request.method == "DELETE")
            return {204, {}, {}};
        return {404, {}, {}};
    });
    // AI is off and the phone is on, so the uploads below also show that the two switches are
    // independent.
    connect(client({}, false, true, recording.server));

    // The source "phone" is what puts these calls under the phone switch.
    JSONValue phone = JSONValue::Object{{"source", "phone"},
                                        {"client", "Telefon"},
                                        {"companies", JSONValue::Array{company}},
                                        {"permission", "drafts"}};
    auto queued = [&](const char* id, JSONValue::Object arguments) {
        arguments.insert_or_assign("company_id", company);
        return JSONValue(JSONValue::Object{{"type", "queued"},
                                           {"id", id},
                                           {"grant", phone},
                                           {"message", addAttachmentCall(std::move(arguments))}})
            .jsonString();
    };
    // Sent alone, so that the requests it causes are the last ones on the server and its call is
    // the first one recorded.
    EXPECT_EQ(exchange({queued("q1", {{"blob_id", "blob 1"}})}, 1).at(0),
              R"({"id":"q1","ok":true,"type":"queuedResult"})");
    // The blob is deleted before the answer goes out.
    std::vector<HttpRequest> requests = relay.httpRequests();
    ASSERT_GE(requests.size(), 3u);
    // First the download, then the deletion, with the token on the download as on any other route.
    EXPECT_EQ(requests[requests.size() - 2].method, "GET");
    EXPECT_EQ(requests[requests.size() - 2].header("Authorization"), "Bearer enhet-1.hemligt");
    EXPECT_EQ(requests.back().method, "DELETE");
    EXPECT_EQ(requests.back().target, "/device/blobs/blob%201");

    // Sent together, so they may be run and answered in any order; answers and names are therefore
    // compared without regard to order. In q2 the call's own name should win over the header's,
    // and in q3 the number is no name.
    std::vector<std::string> answers =
        exchange({queued("q2", {{"blob_id", "b2"}, {"filename", "eget namn.pdf"}}),
                  queued("q3", {{"blob_id", "b3"}, {"filename", 5}}),
                  queued("q4", {{"blob_id", "b4"}}),
                  queued("q5", {{"blob_id", "b5"}, {"filename", " \u202Dkvitto\u202C\n.pdf"}}),
                  queued("q6", {{"blob_id", "b6"}})},
                 5);
    EXPECT_THAT(answers,
                ::testing::UnorderedElementsAre(R"({"id":"q2","ok":true,"type":"queuedResult"})",
                                                R"({"id":"q3","ok":true,"type":"queuedResult"})",
                                                R"({"id":"q4","ok":true,"type":"queuedResult"})",
                                                R"({"id":"q5","ok":true,"type":"queuedResult"})",
                                                R"({"id":"q6","ok":true,"type":"queuedResult"})"));
    EXPECT_EQ(requestsTo("DELETE", "/device/blobs/b2").size(), 1u);
    EXPECT_EQ(requestsTo("DELETE", "/device/blobs/b3").size(), 1u);

    std::vector<RecordingServer::Call> calls = recording.calls();
    ASSERT_EQ(calls.size(), 6u);
    // The tool sees no blob_id: it has been replaced by the contents in base64 and a file name.
    // The zero byte and 0xff at the end of the file survive, as the last characters of the base64
    // show.
    EXPECT_EQ(calls[0].arguments,
              (JSONValue::Object{{"company_id", company},
                                 {"content_base64", "JVBERi0xLjQKAP8="},
                                 {"filename", "kvitto maj.pdf"}}));
    EXPECT_EQ(calls[0].access, AccessContext::remote(phone));
    std::multiset<std::string> names;
    for (const auto& call : calls)
        names.insert(*call.arguments["content_base64"]->string() + " "
                     + *call.arguments["filename"]->string());
    // Names reach the tool without control and direction characters.
    EXPECT_EQ(names,
              (std::multiset<std::string>{"JVBERi0xLjQKAP8= kvitto maj.pdf",
                                          "dHbDpQ== eget namn.pdf",
                                          "ZmVt kvitto.pdf",
                                          "dHJl underlag",
                                          "ZnlyYQ== fakturagnp.exe",
                                          "c2V4 " + std::string(995, 'k') + "….pdf"}));
    // A queued call that succeeds makes no event.
    EXPECT_TRUE(reports.events().empty());
}

// A phone's file stays on the relay unless the tool has stored it: a download that is cut, runs
// out of time or falls silent, or a file the tool refuses, is never deleted, and the failure is
// told in Swedish (to the phone in the answer, to the app in the event).
TEST_F(RelayClientTest, AnUploadLeavesTheRelayOnlyOnceStored)
{
    using Flow = HttpResponse::Flow;
    std::string company = setUpCompany("Alfa AB");
    const std::string fetchFailed = "Kunde inte hämta filen från reläet: ";
    const std::string kept = " Filen ligger kvar på reläet.";
    const std::string late = "Reläet svarade inte i tid. Försök igen om en stund." + kept;
    // A download however steady is cut at its deadline, a minute unless a test shortens it.
    EXPECT_EQ(RelayClient::Timing{}.uploadDeadline, 60s);

    // The two time limits are set so that one at a time can end a download: 60 s of total time
    // leaves the size to stop the endless one, 300 ms of total time stops the steady trickle, and
    // 300 ms of silence stops the stalled one. The last three end by themselves and use the
    // default timing.
    const struct
    {
        const char* what;
        HttpResponse blob;
        RelayClient::Timing timing;
        std::string reason;
    } cases[] = {
        {"an endless download",
         {200, "%PDF-1.4\n", {}, Flow::endless},
         {.requestTimeout = 10s, .uploadDeadline = 60s},
         fetchFailed + "Reläet skickade ett för stort svar (mer än 64 MiB)." + kept},
        {"a download past its deadline",
         {200, "%PDF-1.4\n", {}, Flow::trickle},
         {.requestTimeout = 10s, .uploadDeadline = 300ms},
         fetchFailed + late},
        {"a download that falls silent",
         {200, "%PDF-1.4\n", {}, Flow::stalled},
         {.requestTimeout = 300ms, .uploadDeadline = 60s},
         fetchFailed + late},
        // Gone for good: never told to try again.
        {"a missing file", {404, {}, {}}, {}, fetchFailed + "den finns inte längre där (fel 404)."},
        // The phone sent a file, never an argument: the refusal says the file is empty.
        {"an empty file", {200, {}, {}}, {}, "Filen som skickades är tom. Inget sparades."},
        {"a file the tool refuses", {200, "inte ett kvitto", {}}, {}, "Filen är inget kvitto."},
    };

    // Refuses one file by its contents and takes any other. It would take an empty one too, so the
    // refusal of the empty file comes from the client.
    RecordingServer recording([](const JSONValue& arguments) -> JSONValue::Array {
        if (*arguments["content_base64"]->string()
            == QByteArray("inte ett kvitto").toBase64().toStdString())
            throw ToolError("Filen är inget kvitto.");
        return MCPTool::text(JSONValue::Object{{"id", "A-1"}});
    });
    JSONValue phone = JSONValue::Object{{"source", "phone"},
                                        {"client", "Telefon"},
                                        {"companies", JSONValue::Array{company}},
                                        {"permission", "drafts"}};
    // The server counts over its whole life, so the sum for this test is the difference from here.
    const std::uint64_t streamedBefore = relay.streamedBytes();
    std::size_t session = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Anything else, a deletion above all, would succeed and be on record, so its absence
        // below means that it was never sent.
        relay.onHttp([&](const HttpRequest& request) -> HttpResponse {
            if (request.target == "/device/register")
                return {200, registered, {}};
            if (request.method == "GET" && request.target == "/device/blobs/b1")
                return c.blob;
            return {204, {}, {}};
        });
        // client() is called anew in each pass and takes these values. Each new client opens one
        // session, which is why `session` goes up with the cases.
        timing.requestTimeout = c.timing.requestTimeout;
        timing.uploadDeadline = c.timing.uploadDeadline;
        // The reports are kept from case to case, so the new event is the one after those already
        // there.
        const std::size_t events = reports.events().size();
        client({}, false, true, recording.server).start();
        ASSERT_TRUE(relay.waitForReceived(session, 1)) << "no hello";
        JSONValue frame = JSONValue::Object{
            {"type", "queued"},
            {"id", "q1"},
            {"grant", phone},
            {"message", addAttachmentCall({{"blob_id", "b1"}, {"company_id", company}})}};
        relay.sendText(session, frame.jsonString());
        ASSERT_TRUE(relay.waitForReceived(session, 2, 30s));
        // The phone is told only that it failed; the reason goes to the app in the event below.
        EXPECT_EQ(relay.received(session).at(1), R"({"id":"q1","ok":false,"type":"queuedResult"})");
        ASSERT_TRUE(reports.waitForEvents(events + 1));
        EXPECT_EQ(reports.events().back(),
                  Event(RelayClient::QueuedFailed{"Telefon", company, "Ett underlag", c.reason}));
        // The server keeps its record over the cases, so this also covers the earlier ones.
        EXPECT_TRUE(requestsTo("DELETE", "/device/blobs/b1").empty()) << "the file was deleted";
        ++session;
    }
    // Twice the 64 MiB a file may have, over all the cases together. The endless download uses
    // about half of that when it is cut, and the rest leaves room for what was under way in
    // buffers.
    EXPECT_LT(relay.streamedBytes() - streamedBefore, std::uint64_t{128} * 1024 * 1024);
}

TEST_F(RelayClientTest, AQueuedPhoneUploadLandsInTheInbox)
{
    std::string company = setUpCompany("Alfa AB");
    JSONValue phone = JSONValue::Object{{"source", "phone"},
                                        {"client", "Telefon"},
                                        {"companies", JSONValue::Array{company}},
                                        {"permission", "drafts"}};
    // Asked of the real tool set, since the rest of the test is about a file that this tool has
    // stored.
    if (!toolIsBuilt(*server, "add_attachment", phone))
        GTEST_SKIP() << "add_attachment has no handler yet";
    relay.onHttp([&](const HttpRequest& request) -> HttpResponse {
        if (request.target == "/device/register")
            return {200, registered, {}};
        if (request.method == "GET" && request.target == "/device/blobs/b1")
            return {200, "%PDF-1.4\nkvitto 149 kr\n", {{"X-Filename", "kvitto%20maj.pdf"}}};
        return {204, {}, {}};
    });
    // No server is given, so the calls go to the real tools, with AI off as for a user who only
    // sends receipts.
    connect(client({}, false, true));

    JSONValue frame = JSONValue::Object{
        {"type", "queued"},
        {"id", "q1"},
        {"grant", phone},
        {"message", addAttachmentCall({{"blob_id", "b1"}, {"company_id", company}})}};
    EXPECT_EQ(exchange({frame.jsonString()}, 1).at(0),
              R"({"id":"q1","ok":true,"type":"queuedResult"})");

    // The inbox is read straight from the tool server, past the client, so it shows what was
    // stored and not what was answered. The name has its space back, as the header's escapes were
    // undone.
    JSONValue inbox = *server->handle(
        json(R"({"id":1,"method":"tools/call","params":{"name":"list_inbox"}})"),
        AccessContext::remote(JSONValue::Object{{"companies", JSONValue::Array{company}}}));
    EXPECT_NE(inbox.jsonString().find("kvitto maj.pdf"), std::string::npos) << inbox.jsonString();
}

TEST_F(RelayClientTest, RefusedCallsReachNothing)
{
    std::string company = setUpCompany("Alfa AB");
    // Requests that no refusal should let through would get a 204 here and show up in the record,
    // rather than fail for some other reason.
    relay.onHttp([&](const HttpRequest& request) -> HttpResponse {
        if (request.target == "/device/register")
            return {200, registered, {}};
        if (request.target == "/device/blobs/saknas")
            return {404, {}, {}};
        if (request.target == "/device/blobs/borta")
            return {410, {}, {}};
        if (request.target == "/device/blobs/obehorig")
            return {401, {}, {}};
        return {204, {}, {}};
    });
    // AI on and phone off: only the case whose grant says it comes from a phone is stopped by a
    // switch.
    RelayClient& relayClient = client({}, true, false);
    connect(relayClient);

    const std::string unknown = "11111111-2222-3333-4444-555555555555";

    struct Case
    {
        const char* id;
        const char* grant;
        std::string arguments;
        const char* tool;
        std::string refusal;
    };

    // Each call is stopped at a different point: at the switch, at the company, at the blob's id,
    // or at the download with three different statuses. A 404 and a 410 say that the file is gone;
    // after a 401 it is still there, and the sentence says so. The last case checks that an id of
    // 3 MB is cut to 60 characters in the answer.
    const Case cases[] = {
        {"phone off",
         R"({"source":"phone","permission":"drafts"})",
         R"({})",
         "add_attachment",
         "Kvitton från telefonen är avstängda i Varnolt (Inställningar → Anslutningar)."},
        {"unknown company",
         R"({"permission":"drafts"})",
         R"({"company_id":")" + unknown + R"("})",
         "list_accounts",
         "Hittade inget företag med id " + unknown + ". Se list_companies."},
        {"blob id with a route",
         R"({"permission":"drafts"})",
         R"({"blob_id":"../connections/c1"})",
         "add_attachment",
         "Kunde inte hämta filen från reläet: Reläet skickade ett ogiltigt id."},
        {"blob missing",
         R"({"permission":"drafts"})",
         R"({"blob_id":"saknas"})",
         "add_attachment",
         "Kunde inte hämta filen från reläet: den finns inte längre där (fel 404)."},
        {"blob gone",
         R"({"permission":"drafts"})",
         R"({"blob_id":"borta"})",
         "add_attachment",
         "Kunde inte hämta filen från reläet: den finns inte längre där (fel 410)."},
        {"blob refused",
         R"({"permission":"drafts"})",
         R"({"blob_id":"obehorig"})",
         "add_attachment",
         "Kunde inte hämta filen från reläet: Reläet svarade med fel 401. Försök igen om en "
         "stund. Filen ligger kvar på reläet."},
        {"a 3 MB company id, never quoted whole",
         R"({"permission":"drafts"})",
         R"({"company_id":")" + std::string(3 * 1024 * 1024, 'x') + R"("})",
         "list_accounts",
         "Hittade inget företag med id " + std::string(60, 'x') + "…. Se list_companies."},
    };
    // Put together as text so that grant and arguments appear exactly as the table has them. The
    // message's id is 9 in each, while the frame's id is the name of the case.
    std::vector<std::string> frames;
    for (const Case& c : cases)
        frames.push_back(R"({"type":"rpc","id":")" + std::string(c.id) + R"(","grant":)" + c.grant
                         + R"(,"message":{"id":9,"method":"tools/call","params":{"name":")" + c.tool
                         + R"(","arguments":)" + c.arguments + "}}}");
    std::map<std::string, JSONValue> results = resultsById(exchange(frames, std::size(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The ids are texts, so the lookup needs their JSON form with the quotes.
        const JSONValue& answer = results.at(JSONValue(c.id).jsonString());
        EXPECT_EQ(*answer["id"], JSONValue(9));
        EXPECT_EQ(errorText(answer), c.refusal);
    }

    // Asking for a company that does not exist must not create its folder.
    EXPECT_FALSE(fs::exists(library.folder(unknown)));
    EXPECT_TRUE(requestsTo("GET", "/device/blobs/..%2Fconnections%2Fc1").empty());
    // On the device routes a 401 does delete the token, as tested above, so the two paths must be
    // kept apart.
    EXPECT_EQ(testing::readFile(tokenFile()), token) << "a blob download never deletes the token";
    EXPECT_TRUE(requestsTo("DELETE", "/device/blobs/saknas").empty())
        << "a blob that was not fetched stays";

    // The AI switch goes off while connected.
    std::size_t sent = relay.received(0).size();
    // The settings frame is awaited before the next call, so the switch is known to be off when
    // the call arrives.
    relayClient.update(false, false);
    ASSERT_TRUE(relay.waitForReceived(0, sent + 1));
    EXPECT_EQ(relay.received(0).back(), R"({"ai":false,"phone":false,"type":"settings"})");
    // Without a grant the call does not come from a phone and counts as one from an AI service.
    // Even "initialize" is refused, and the refusal has the form of a failed tool call, so a
    // client can show its text.
    std::map<std::string, JSONValue> off = resultsById(exchange(
        {R"({"type":"rpc","id":"init","message":{"jsonrpc":"2.0","id":"i","method":"initialize"}})"},
        1));
    EXPECT_EQ(errorText(off.at(R"("init")")),
              "AI-tjänster är avstängda i Varnolt (Inställningar → Anslutningar).");
}

TEST_F(RelayClientTest, QueuedFailuresAndPairingsAreReportedAsEvents)
{
    std::string company = setUpCompany("Alfa AB");
    // Throws the way a real tool does when its arguments do not do.
    RecordingServer failing([](const JSONValue&) -> JSONValue::Array {
        throw ToolError("Ange content_base64 (med filename) eller path.");
    });
    answerRegistration();
    connect(client({}, true, true, failing.server));

    // Of these eight frames four are queued calls with an id, and each of them gets an answer,
    // whether it fails, runs or has no message. The pairing is a notice. The last three have no id
    // that could be answered, so they must pass without a trace and without ending the session.
    std::vector<std::string> answers = exchange(
        {R"({"type":"queued","id":5,"grant":{"client":"Assistent","permission":"drafts"},"message":{"id":1,"method":"tools/call","params":{"name":"add_attachment","arguments":{"company_id":")"
             + company + R"("}}}})",
         R"({"type":"queued","id":6,"message":{"id":2,"method":"nothing"}})",
         R"({"type":"queued","id":7,"message":{"id":3,"method":"ping"}})",
         R"({"type":"paired","client":"Assistent","companies":[")" + company
             + R"(","11111111-2222-3333-4444-555555555555"],"permission":"read"})",
         R"({"type":"queued","id":8})",
         R"({"type":"rpc","message":{}})",
         R"({"type":42})",
         "inte json"},
        4);
    // A queued call without its message is answered too, as a failure.
    EXPECT_THAT(answers,
                ::testing::UnorderedElementsAre(R"({"id":5,"ok":false,"type":"queuedResult"})",
                                                R"({"id":6,"ok":false,"type":"queuedResult"})",
                                                R"({"id":7,"ok":true,"type":"queuedResult"})",
                                                R"({"id":8,"ok":false,"type":"queuedResult"})"));
    // Three failures and the pairing make four events; call 7, the ping, succeeded and makes none.
    ASSERT_TRUE(reports.waitForEvents(4));
    // Calls 6 and 8 tell nothing about their client, their company or what went wrong, so both
    // take the same defaults. The event is listed twice below because the matcher counts equal
    // elements.
    const Event unknownFailure =
        RelayClient::QueuedFailed{"AI-tjänst", std::nullopt, "Ett utkast", "okänt fel"};
    // Call 5 is reported with the tool's own sentence and as an attachment, by the tool it named.
    // The pairing named two companies, and the one that is not in the library has been left out.
    EXPECT_THAT(
        reports.events(),
        ::testing::UnorderedElementsAre(
            Event(RelayClient::QueuedFailed{"Assistent",
                                            company,
                                            "Ett underlag",
                                            "Ange content_base64 (med filename) eller path."}),
            unknownFailure,
            unknownFailure,
            Event(RelayClient::Paired{"Assistent", {company}, "read"})));
}

// A tool whose answer is `length` characters of text.
std::shared_ptr<const MCPServer> serverWithLongAnswer(std::size_t length)
{
    // Marked as a tool that only reads, so a call without a permission in its grant can still run
    // it.
    MCPTool tool{"long",
                 "A long answer.",
                 JSONValue::parse(R"({"type":"object","properties":{},"required":[]})"),
                 true,
                 false,
                 [length](const JSONValue&, const AccessContext&) {
                     return JSONValue::Array{
                         JSONValue::Object{{"type", "text"}, {"text", std::string(length, 'a')}}};
                 }};
    return std::make_shared<MCPServer>("varnolt", "1", "", std::vector<MCPTool>{tool});
}

TEST_F(RelayClientTest, ALargeResultGoesOutInParts)
{
    answerRegistration();
    // The text alone has 900,000 characters, more than goes out in one frame. The whole answer is
    // split into three.
    auto longServer = serverWithLongAnswer(900'000);
    connect(client({}, true, true, longServer));
    JSONValue call =
        json(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"long"}})");
    // The frame has no grant, which must equal an empty one: the comparison at the end computes
    // the expected answer with {}.
    std::vector<std::string> parts =
        exchange({R"({"type":"rpc","id":"big","message":)" + call.jsonString() + "}"}, 3);

    std::string joined;
    // The parts have to arrive in order, as each one's index must equal its place. Each also
    // repeats the id and the count, so a receiver knows from any part how many to wait for.
    for (std::size_t index = 0; index < parts.size(); ++index) {
        JSONValue part = json(parts[index]);
        EXPECT_EQ(*part["type"], JSONValue("part"));
        EXPECT_EQ(*part["id"], JSONValue("big"));
        EXPECT_EQ(*part["index"], JSONValue(static_cast<std::int64_t>(index)));
        EXPECT_EQ(*part["count"], JSONValue(3));
        joined += *part["data"]->string();
    }
    // What was split is the JSON text of the answer, so the pieces mean nothing singly and must be
    // joined before they are parsed.
    EXPECT_EQ(joined, longServer->handle(call, AccessContext::remote(json("{}")))->jsonString());
}

// A frame is held to the bounds of a line on standard input while it is read: past one it is
// refused, nothing of it built, and the session goes on. A refused frame, or one that is not JSON,
// is still answered in Swedish whenever its id can be read.
TEST_F(RelayClientTest, AFramePastItsBoundsIsRefusedAndTheSessionGoesOn)
{
    // The frame's id and the message's id are both 1 in the calls built below, and both must be
    // found in the refusal. In JSON-RPC -32600 is an invalid request and -32700 text that could
    // not be parsed.
    const auto refusedWith = [](std::int64_t code, const std::string& text) {
        return R"({"id":1,"message":{"error":{"code":)" + std::to_string(code) + R"(,"message":")"
               + text + R"("},"id":1,"jsonrpc":"2.0"},"type":"result"})";
    };
    const std::string tooLarge = refusedWith(-32600, "Meddelandet är för stort.");
    const std::string tooDeep = refusedWith(-32600, "Meddelandet är för djupt nästlat.");
    const std::string pong =
        R"({"id":1,"message":{"id":1,"jsonrpc":"2.0","result":{}},"type":"result"})";
    // The extra text goes in as it is, valid JSON or not, in a field that ping ignores. An answer
    // to the ping therefore means that the frame was accepted whole.
    auto ping = [](const std::string& extra) {
        return R"({"type":"rpc","id":1,"message":{"jsonrpc":"2.0","id":1,"method":"ping","x":)"
               + extra + "}}";
    };
    // 600,001 small values in about 1.2 MB: no single one is long, so only a bound on the
    // structure as a whole can refuse them. The frame is well under the 4 MiB for a message.
    std::string manyValues = "[";
    for (int i = 0; i < 600'000; ++i)
        manyValues += "0,";
    manyValues += "0]";
    const std::string nested = std::string(10'000, '[') + std::string(10'000, ']');

    // "0." and 1,022 digits make 1,024 characters, the longest number taken. For nesting the frame
    // and its message count as two levels, so 126 arrays reach 128 and pass while 127 do not. Text
    // inside quotes does not count as structure; the long one ends in an escaped quote, which must
    // not be mistaken for its end. 1e400 is within the lengths but larger than a double can hold,
    // so it is refused as invalid JSON.
    const struct
    {
        const char* what;
        std::string frame;
        std::string answer;
    } cases[] = {
        {"a number at its bound", ping("0." + std::string(1022, '7')), pong},
        {"a number past its bound", ping(std::string(1025, '7')), tooLarge},
        {"a literal past its bound", ping(std::string(1025, 't')), tooLarge},
        {"structure past its bound, many small values", ping(manyValues), tooLarge},
        {"10,000 nested arrays", ping(nested), tooDeep},
        {"nesting at its bound", ping(std::string(126, '[') + std::string(126, ']')), pong},
        {"nesting one past it", ping(std::string(127, '[') + std::string(127, ']')), tooDeep},
        {"the ids after the nesting",
         R"({"type":"rpc","message":{"x":)" + nested + R"(,"id":"m"},"id":{"n":2}})",
         R"({"id":{"n":2},"message":{"error":{"code":-32600,"message":"Meddelandet är för djupt nästlat."},"id":"m","jsonrpc":"2.0"},"type":"result"})"},
        {"a queued call past its bounds",
         R"({"type":"queued","id":"q","message":{"id":3,"method":"tools/call","x":)" + nested
             + "}}",
         R"({"id":"q","ok":false,"type":"queuedResult"})"},
        {"a number beyond any double",
         ping("1e400"),
         refusedWith(-32700, "Meddelandet är inte giltig JSON.")},
        {"a long text is no structure", ping('"' + std::string(3'000'000, 'a') + "\\\"\""), pong},
        {"line breaks between values", ping("[\n" + std::string(2000, '\n') + "0]"), pong},
    };

    answerRegistration();
    connect(client());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One frame at a time on one session, so each answer belongs to its case, and each case
        // shows that the refusals before it did no harm.
        EXPECT_EQ(exchange({c.frame}, 1), std::vector<std::string>{c.answer});
    }
    EXPECT_EQ(reports.statuses().size(), 2u) << "the session stayed up";
    // Of all the refused frames only the queued one is reported to the app; for a live call the
    // caller has the answer.
    ASSERT_EQ(reports.events().size(), 1u);
    EXPECT_EQ(reports.events().front(),
              Event(RelayClient::QueuedFailed{
                  "AI-tjänst", std::nullopt, "Ett utkast", "Meddelandet är för djupt nästlat."}));
}

// A call frame whose id can be read is answered, in Swedish, whatever its message lacks: the caller
// hears why instead of waiting for nothing.
TEST_F(RelayClientTest, EveryCallWithAReadableIdIsAnsweredInSwedish)
{
    // The message part of an expected answer, built by the server's own function so that codes and
    // encoding match.
    const auto error = [](const std::string& id, std::int64_t code, const std::string& text) {
        return MCPServer::error(json(id), code, text).encoded();
    };
    // Wraps a message that is already JSON text into the frame that should come back; `id` is JSON
    // text too.
    const auto result = [](const std::string& id, const std::string& message) {
        return R"({"id":)" + id + R"(,"message":)" + message + R"(,"type":"result"})";
    };
    const std::string notARequest = std::string(RelayFrames::notARequestText);
    const std::string longMethod(1'000'000, 'm');

    // Two ids are at work: the frame's is always repeated, while the inner one is null when the
    // message has none that can be read. A frame without a type, or with one that is no text, is
    // treated as a live call. In the batch each entry is answered in its place, the bad one with
    // an error. Names are quoted in full when short and cut at 100 characters when not.
    const struct
    {
        const char* what;
        std::string frame;
        std::string answer;
    } cases[] = {
        {"no message", R"({"type":"rpc","id":1})", result("1", error("null", -32600, notARequest))},
        {"a message that is a text",
         R"({"type":"rpc","id":2,"message":"ping"})",
         result("2", error("null", -32600, notARequest))},
        {"a message without a method",
         R"({"type":"rpc","id":3,"message":{"jsonrpc":"2.0","id":"m"}})",
         result("3", error(R"("m")", -32600, notARequest))},
        {"an unknown method",
         R"({"type":"rpc","id":4,"message":{"jsonrpc":"2.0","id":"m","method":"resources/list"}})",
         result("4",
                error(R"("m")",
                      -32601,
                      "Varnolt har ingen metod som heter \"resources/list\". Varnolt svarar på "
                      "initialize, ping, tools/list och tools/call."))},
        {"a method of a megabyte, never quoted whole",
         R"({"type":"rpc","id":5,"message":{"jsonrpc":"2.0","id":"m","method":")" + longMethod
             + R"("}})",
         result("5",
                error(R"("m")",
                      -32601,
                      "Varnolt har ingen metod som heter \"" + std::string(100, 'm')
                          + "…\". Varnolt svarar på initialize, ping, tools/list och "
                            "tools/call."))},
        {"an unknown tool",
         R"({"type":"rpc","id":6,"message":{"id":"m","method":"tools/call","params":{"name":"post"}}})",
         result("6",
                error(R"("m")",
                      -32602,
                      "Varnolt har inget verktyg som heter \"post\". Se tools/list."))},
        {"a batch with a text in it",
         R"({"type":"rpc","id":7,"message":[{"id":"p","method":"ping"},"x"]})",
         result("7",
                R"([{"id":"p","jsonrpc":"2.0","result":{}},)" + error("null", -32600, notARequest)
                    + "]")},
        {"a notification is still answered with null",
         R"({"type":"rpc","id":8,"message":{"method":"notifications/initialized"}})",
         result("8", "null")},
        {"a frame without its type",
         R"({"id":10,"message":{"id":1,"method":"ping"}})",
         result("10", R"({"id":1,"jsonrpc":"2.0","result":{}})")},
        {"a type that is no text",
         R"({"type":5,"id":11})",
         result("11", error("null", -32600, notARequest))},
        {"a queued call without its message",
         R"({"type":"queued","id":"q"})",
         R"({"id":"q","ok":false,"type":"queuedResult"})"},
    };

    answerRegistration();
    connect(client());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exchange({c.frame}, 1), std::vector<std::string>{c.answer});
    }
    // Frames whose id cannot be read have nobody to answer, nor have other kinds of frame.
    EXPECT_EQ(exchange({R"({"type":"rpc","message":{"id":1,"method":"ping"}})",
                        R"({"type":"hello","id":1,"message":{"id":1,"method":"ping"}})",
                        R"({"type":"rpc","id":9,"message":{"id":1,"method":"ping"}})"},
                       1),
              std::vector<std::string>{result("9", R"({"id":1,"jsonrpc":"2.0","result":{}})")});
}

// Calls past the backlog are answered at once as busy (a queued one with "ok" false, and no
// event: it did not run), the others all run once the backlog drains, and nothing is lost.
TEST_F(RelayClientTest, CallsPastTheBacklogAreAnsweredBusyAndNoneIsLost)
{
    // Holds the calls in place until the test has filled the backlog. The calls and the test share
    // it by shared pointer, since the tool may outlive the test's own variables.
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };

    auto gate = std::make_shared<Gate>();
    MCPTool waiting{
        "wait",
        "Waits for the gate.",
        json(R"({"type":"object"})"),
        true,
        false,
        [gate](const JSONValue&, const AccessContext&) {
            std::unique_lock lock(gate->mutex);
            // The condition is checked before waiting, so a call that starts after the gate was
            // opened passes straight through.
            gate->opened.wait(lock, [&] { return gate->open; });
            return JSONValue::Array{JSONValue::Object{{"type", "text"}, {"text", "klar"}}};
        }};
    auto openGate = [gate] {
        {
            std::lock_guard lock(gate->mutex);
            gate->open = true;
        }
        gate->opened.notify_all();
    };
    // Opened whatever the test's outcome, so that no call thread waits at the end.
    std::shared_ptr<void> opensAtTheEnd(nullptr, [openGate](void*) { openGate(); });

    answerRegistration();
    // The tool holds its thread until the gate opens, so no call can finish and make room while
    // the frames below are being sent.
    connect(client(
        {}, true, true, std::make_shared<MCPServer>("varnolt", "1", "", std::vector{waiting})));
    // The number is both the frame's and the message's id, which is why a refusal shows it twice.
    auto call = [](const char* type, std::int64_t id) {
        JSONValue message =
            json(R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"wait"}})");
        JSONValue::Object object = *message.object();
        object.insert_or_assign("id", id);
        return JSONValue(JSONValue::Object{{"type", type}, {"id", id}, {"message", object}})
            .jsonString();
    };

    // Calls that have started still count towards the backlog: with the gate shut, the call just
    // past this number is already refused. Two live calls and one queued one go beyond it.
    constexpr std::int64_t taken = RelayClient::largestBacklog;
    std::vector<std::string> frames;
    for (std::int64_t id = 1; id <= taken + 2; ++id)
        frames.push_back(call("rpc", id));
    frames.push_back(call("queued", taken + 3));
    // The three refusals are the only answers possible here, as each call that was taken waits at
    // the gate.
    const std::vector<std::string> refused = exchange(frames, 3);
    const auto busy = [](std::int64_t id) {
        return R"({"id":)" + std::to_string(id)
               + R"(,"message":{"error":{"code":-32000,"message":"Varnolt är upptaget. Försök igen om en stund."},"id":)"
               + std::to_string(id) + R"(,"jsonrpc":"2.0"},"type":"result"})";
    };
    // The refusals come in the order of the calls, since they are sent as the frames are read and
    // not by a call thread.
    EXPECT_EQ(refused,
              (std::vector<std::string>{busy(taken + 1),
                                        busy(taken + 2),
                                        R"({"id":)" + std::to_string(taken + 3)
                                            + R"(,"ok":false,"type":"queuedResult"})"}));

    // Taken before the gate opens, so the refusals stay out of the count and each answer of a
    // taken call is in it.
    const std::size_t before = relay.received(0).size();
    openGate();
    ASSERT_TRUE(relay.waitForReceived(0, before + static_cast<std::size_t>(taken), 20s));
    const std::vector<std::string> all = relay.received(0);
    std::map<std::string, JSONValue> results = resultsById(
        std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()));
    // Each call that was taken gives one result, and none is missing or doubled. isError false
    // shows that the tool really ran.
    ASSERT_EQ(results.size(), static_cast<std::size_t>(taken));
    for (std::int64_t id = 1; id <= taken; ++id) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(results.contains(std::to_string(id)));
        EXPECT_EQ(*(*results.at(std::to_string(id))["result"])["isError"], JSONValue(false));
    }
    // The backlog drained: the next call runs.
    EXPECT_EQ(resultsById(exchange({call("rpc", 1000)}, 1)).count("1000"), 1u);
    // The queued call was refused and did not run. The relay has its "ok" false, and the app is
    // not told of a failure.
    EXPECT_TRUE(reports.events().empty());
}

// Relayed bursts cut by the connection going.

// A draft call for `company` whose draft's text names the call: "anrop <n>". Odd numbers come
// queued, even ones live.
std::string draftFrame(const std::string& company, std::int64_t n)
{
    // Account 6110 with 100 against 1930 with -100: balanced, so a call fails only for a reason
    // the tests bring about.
    JSONValue::Array lines{JSONValue::Object{{"account", 6110}, {"amount", "100"}},
                           JSONValue::Object{{"account", 1930}, {"amount", "-100"}}};
    // The number stands in the message's id, the frame's id and the draft's text. That is what
    // lets a draft in the file be matched with its answer.
    JSONValue message = JSONValue::Object{
        {"jsonrpc", "2.0"},
        {"id", n},
        {"method", "tools/call"},
        {"params",
         JSONValue::Object{{"name", "create_voucher_draft"},
                           {"arguments",
                            JSONValue::Object{{"company_id", company},
                                              {"date", "2026-03-10"},
                                              {"text", "anrop " + std::to_string(n)},
                                              {"counterparty", "Kontorsvaruhuset"},
                                              {"lines", std::move(lines)}}}}}};
    JSONValue grant = JSONValue::Object{{"client", "Assistent"},
                                        {"companies", JSONValue::Array{company}},
                                        {"permission", "drafts"}};
    return JSONValue(JSONValue::Object{{"type", n % 2 == 1 ? "queued" : "rpc"},
                                       {"id", n},
                                       {"message", std::move(message)},
                                       {"grant", std::move(grant)}})
        .jsonString();
}

// The calls whose drafts are in the company's file, by number.
std::set<std::int64_t> draftedCalls(CompanyLibrary& library, const std::string& company)
{
    // Reads the company's file itself, apart from the client, so it shows what was stored whatever
    // was answered.
    AppDatabase database = library.open(company);
    std::set<std::int64_t> drafted;
    // The prefix "anrop " has 6 characters, so "anrop 12" gives 12. Vouchers with other texts are
    // skipped.
    for (const FiscalYear& year : database.observeFiscalYears().current())
        for (const VoucherDetail& detail : database.observeVouchers(year.id).current())
            if (detail.voucher.text.starts_with("anrop "))
                drafted.insert(std::stoll(detail.voucher.text.substr(6)));
    return drafted;
}

// What the client answered, over every session: for each call number, whether it was answered as
// done (a result that is no error, a queued result "ok" true) or as not done.
std::map<std::int64_t, bool> answeredCalls(const std::vector<std::string>& frames)
{
    std::map<std::int64_t, bool> answered;
    for (const std::string& text : frames) {
        JSONValue frame = json(text);
        const std::string type = *frame["type"]->string();
        // The frames of a session also hold its hello and may hold pings, which answer nothing.
        if (type != "result" && type != "queuedResult")
            continue;
        const std::int64_t n = *frame["id"]->integer();
        // The frames may come from several sessions, so this also catches a call answered before
        // the connection went and again after it.
        EXPECT_FALSE(answered.contains(n)) << "answered twice: " << n;
        if (type == "queuedResult") {
            answered[n] = *frame["ok"] == JSONValue(true);
        } else {
            const JSONValue* result = (*frame["message"])["result"];
            // A JSON-RPC error, such as busy, has no "result" and counts as not done, and so does
            // a result marked isError.
            answered[n] = result != nullptr && *(*result)["isError"] == JSONValue(false);
        }
    }
    return answered;
}

// Every draft in the file was answered as done, and nothing was answered as done that is not
// there.
void expectEveryDraftAnswered(const std::set<std::int64_t>& drafted,
                              const std::map<std::int64_t, bool>& answered)
{
    // A stored draft without an answer is the worst outcome: the caller would send the call again
    // and get the draft twice.
    for (std::int64_t n : drafted) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(answered.contains(n)) << "a draft nobody was told of";
        EXPECT_TRUE(answered.at(n));
    }
    // The other direction as well: a call answered as done must have its draft, and one answered
    // as not done must have none.
    for (const auto& [n, done] : answered)
        EXPECT_EQ(done, drafted.contains(n)) << n;
}

TEST_F(RelayClientTest, ABurstCutByAQuitLeavesNoDraftUnanswered)
{
    const std::string company = setUpCompany("Alfa AB");
    answerRegistration();
    connect(client());
    // Enough calls that the quit falls in the middle of them: the first answer is awaited, and
    // then the client goes with most still to do.
    constexpr std::int64_t calls = 200;
    for (std::int64_t n = 1; n <= calls; ++n)
        relay.sendText(0, draftFrame(company, n));
    // Cut while the burst is under way: some calls have answered, most still wait.
    ASSERT_TRUE(relay.waitForReceived(0, 2, 20s));
    // Destroys the client. Calls that are running must end and be answered, and the close frame
    // must follow those answers, which is why everything is read from session 0 after it has
    // closed.
    quit();
    ASSERT_TRUE(relay.waitForClosed(0));
    EXPECT_EQ(relay.closeCodeFromClient(0), std::optional<std::uint16_t>(1001));

    // Read when the client is gone, so no further draft can be added between reading the file and
    // comparing.
    const std::set<std::int64_t> drafted = draftedCalls(library, company);
    const std::map<std::int64_t, bool> answered = answeredCalls(relay.received(0));
    expectEveryDraftAnswered(drafted, answered);
    // Without at least one draft the comparison above would have compared nothing.
    EXPECT_FALSE(drafted.empty());
    // A queued call the quit left unstarted is told to the relay as not done before the close.
    for (std::int64_t n = 1; n <= calls; n += 2) {
        // Only calls that were answered are looked at, because frames the client had not read by
        // then can have no answer.
        if (!drafted.contains(n) && answered.contains(n)) {
            EXPECT_FALSE(answered.at(n)) << n;
        }
    }
}

TEST_F(RelayClientTest, ABurstCutByADroppedSocketIsAnsweredOnTheNextSession)
{
    const std::string company = setUpCompany("Alfa AB");

    // The draft tool of the tool set, behind a gate that holds every call that has started.
    struct Gate
    {
        // The mutex guards both the flag and the set. One condition variable serves two
        // directions: the calls tell the test that they have started, and the test tells the calls
        // that they may go on.
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        std::set<std::int64_t> started;
    };

    auto gate = std::make_shared<Gate>();
    // A copy of the real tools, of which one is changed, so drafts are still written by the real
    // code once a call is let through.
    std::vector<MCPTool> list = tools->tools();
    for (MCPTool& tool : list) {
        if (tool.name != "create_voucher_draft")
            continue;
        // The original function is copied into the lambda before the assignment replaces it;
        // calling tool.run from inside would call the wrapper again.
        tool.run = [gate, run = tool.run](const JSONValue& arguments, const AccessContext& access) {
            std::unique_lock lock(gate->mutex);
            gate->started.insert(std::stoll(arguments["text"]->string()->substr(6)));
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->open; });
            // Released before the real work, or the calls would run one after another and not side
            // by side as they do for a user.
            lock.unlock();
            return run(arguments, access);
        };
    }
    auto openGate = [gate] {
        {
            std::lock_guard lock(gate->mutex);
            gate->open = true;
        }
        gate->changed.notify_all();
    };
    // Opened whatever the test's outcome, so that no call thread waits at the end.
    std::shared_ptr<void> opensAtTheEnd(nullptr, [openGate](void*) { openGate(); });

    answerRegistration();
    connect(client({}, true, true, std::make_shared<MCPServer>("varnolt", "1", "", list)));
    // More than can run at once, half of them queued. The client should have some calls running
    // and others still waiting when the connection goes.
    constexpr std::int64_t calls = 16;
    for (std::int64_t n = 1; n <= calls; ++n)
        relay.sendText(0, draftFrame(company, n));
    {
        // Once as many calls have started as there are threads, each thread is held at the gate
        // and no other call can start. Which calls these are does not matter; the rest of the test
        // goes by the set.
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, 20s, [&] {
            return gate->started.size() == static_cast<std::size_t>(RelayClient::callThreads);
        }));
    }
    // The client must have noticed the loss before the gate opens. The running calls then finish
    // without a session to answer on, and the waiting ones must not be started any more.
    relay.close(0, 1001);
    ASSERT_TRUE(reports.waitFor<RelayClient::Offline>(1));
    openGate();

    // The calls that ran answer on the next session after its hello, and so do the queued
    // calls that were dropped unstarted, as not done; a dropped live call is not answered.
    std::size_t expected = gate->started.size();
    for (std::int64_t n = 1; n <= calls; n += 2)
        expected += gate->started.contains(n) ? 0 : 1;
    ASSERT_TRUE(relay.waitForSessions(2));
    // Frame 0 of the new session is its hello, hence the one extra.
    ASSERT_TRUE(relay.waitForReceived(1, 1 + expected, 20s));
    const std::set<std::int64_t> drafted = draftedCalls(library, company);
    // Each call that had started stored its draft, though its session was gone, and no other call
    // did.
    EXPECT_EQ(drafted, gate->started) << "no call started once its session had gone";
    std::vector<std::string> frames = relay.received(0);
    const std::vector<std::string> next = relay.received(1);
    EXPECT_EQ(*json(next.at(0))["type"]->string(), "hello");
    // Both sessions are taken together, so an answer given twice would be noticed.
    frames.insert(frames.end(), next.begin(), next.end());
    const std::map<std::int64_t, bool> answered = answeredCalls(frames);
    expectEveryDraftAnswered(drafted, answered);
    for (std::int64_t n = 1; n <= calls; ++n) {
        SCOPED_TRACE(n);
        // An even call that never started is left without an answer: it was live, and its caller
        // went with the session. A queued call is kept by the relay, so it has to hear that it was
        // not done.
        EXPECT_EQ(answered.contains(n), drafted.contains(n) || n % 2 == 1);
    }
}

} // namespace
} // namespace varnolt

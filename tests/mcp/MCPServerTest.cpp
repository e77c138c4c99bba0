/*
 * Drives MCPServer with JSON-RPC messages and compares its answers, mostly as exact text, and also
 * covers the AccessContext that decides what a caller may do. Most tests share a fixture whose
 * tools either record their arguments and context or throw, so a test can tell a refusal given
 * before the handler ran from a failure inside it. Two kinds of failure are kept apart: protocol
 * errors with a code, for bad requests and tools the caller cannot see, and ordinary results
 * marked isError, for tools that refuse or fail. A message without an id normally gets no answer
 * at all.
 */
#include "mcp/MCPServer.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/foundation/Error.h"
#include "mcp/ToolError.h"
#include "support/UserMessageCases.h"

namespace varnolt {
namespace {

using Array = JSONValue::Array;
using Object = JSONValue::Object;

// A server with one tool of each kind; every handler call is recorded.
class MCPServerTest : public ::testing::Test
{
protected:
    // makeTools() runs while server is being initialized, which is fine because calls and seen are
    // declared before it and already exist.
    MCPServerTest()
        : server("varnolt", "1.2.3", "Instruktioner", makeTools())
    {}

    // The two flags after the schema mark a tool as read-only and as available to local callers
    // only. The order of the list matters: tests index into it, and the second "read" must come
    // after the first to show that the first one wins.
    std::vector<MCPTool> makeTools()
    {
        // Records the call, then returns the arguments as text, so a test can check both what
        // reached the handler and what went back. It captures this, so the fixture must outlive
        // the tools.
        auto echo = [this](const JSONValue& arguments, const AccessContext& access) {
            calls.push_back(arguments);
            seen.push_back(access);
            return MCPTool::text(JSONValue(Object{{"arguments", arguments}}));
        };
        JSONValue schema(
            Object{{"type", "object"}, {"properties", Object{}}, {"required", Array{}}});
        return {
            MCPTool{"read", "Reads.", schema, true, false, echo},
            MCPTool{"write", "Writes.", schema, false, false, echo},
            MCPTool{"local", "Only here.", schema, true, true, echo},
            MCPTool{"refuse",
                    "Refuses.",
                    schema,
                    true,
                    false,
                    [](const JSONValue&, const AccessContext&) -> Array {
                        throw ToolError("Hittade inget räkenskapsår med det id:t. Se get_company.");
                    }},
            MCPTool{"overflow",
                    "Fails in the core.",
                    schema,
                    true,
                    false,
                    [](const JSONValue&, const AccessContext&) -> Array {
                        throw ArithmeticError();
                    }},
            MCPTool{"crash",
                    "Fails otherwise.",
                    schema,
                    true,
                    false,
                    [](const JSONValue&, const AccessContext&) -> Array {
                        throw std::runtime_error("disk I/O error");
                    }},
            MCPTool{"read",
                    "A second tool of the same name is never found.",
                    schema,
                    true,
                    false,
                    [](const JSONValue&, const AccessContext&) -> Array {
                        return {};
                    }},
        };
    }

    // Parsing happens here and not in the server, so text that is not JSON throws instead of
    // giving an answer. An empty optional means that nothing is to be sent back.
    std::optional<JSONValue> handle(std::string_view message,
                                    const AccessContext& access = AccessContext::local())
    {
        return server.handle(JSONValue::parse(message), access);
    }

    // "(none)" keeps a missing answer apart from an answer that is JSON null, which encodes as
    // "null". Keys are encoded in sorted order, so expected answers can be written as fixed text.
    std::string answer(std::string_view message,
                       const AccessContext& access = AccessContext::local())
    {
        std::optional<JSONValue> result = handle(message, access);
        return result ? result->encoded() : "(none)";
    }

    // A grant with a permission alone; its company list ends up empty and its label is the default
    // one.
    static AccessContext remote(std::string_view permission)
    {
        return AccessContext::remote(JSONValue(Object{{"permission", permission}}));
    }

    // Filled together by the echo handler, so the same index in calls and seen belongs to the same
    // call.
    std::vector<JSONValue> calls;
    std::vector<AccessContext> seen;
    // Declared last and thus destroyed first, before the vectors its handlers write to.
    MCPServer server;
};

TEST_F(MCPServerTest, NotificationsAreNeverAnswered)
{
    EXPECT_EQ(handle(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), std::nullopt);
    EXPECT_EQ(handle(R"({"jsonrpc":"2.0","method":"ping"})"), std::nullopt);
    // A real tool is named here, yet without an id it is not even run, which the empty call list
    // below confirms.
    EXPECT_EQ(handle(R"({"method":"tools/call","params":{"name":"read"}})"), std::nullopt);
    EXPECT_TRUE(calls.empty());
}

TEST_F(MCPServerTest, InitializeAnswersTheRequestedRevisionWhenSpokenElseTheNewest)
{
    struct Case
    {
        const char* params;
        const char* expected;
    };

    // A revision that is a number, a missing one and params that are not an object all fall back
    // to the newest instead of causing an error. A client can then decide for itself whether it
    // speaks the revision it was given.
    const Case cases[] = {
        {R"({"protocolVersion":"2025-11-25"})", "2025-11-25"},
        {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
        {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
        {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
        // Revisions this server does not speak, older or newer, get the newest it does.
        {R"({"protocolVersion":"2024-10-07"})", "2025-11-25"},
        {R"({"protocolVersion":"2026-07-28"})", "2025-11-25"},
        {R"({"protocolVersion":"2099-01-01"})", "2025-11-25"},
        {R"({"protocolVersion":20250618})", "2025-11-25"},
        {R"({})", "2025-11-25"},
        {R"("2025-06-18")", "2025-11-25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        std::optional<JSONValue> result =
            handle(std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)")
                   + c.params + "}");
        ASSERT_TRUE(result);
        EXPECT_EQ(*(*(*result)["result"])["protocolVersion"], JSONValue(c.expected));
    }

    // Params may be left out altogether, with the same fallback. The instructions and server info
    // are those given to the constructor.
    EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":7,"method":"initialize"})"),
              R"({"id":7,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},)"
              R"("instructions":"Instruktioner","protocolVersion":"2025-11-25",)"
              R"("serverInfo":{"name":"varnolt","version":"1.2.3"}}})");
}

TEST_F(MCPServerTest, EchoesTheIdUnchangedAndIgnoresTheVersionMember)
{
    // An id that is present but null still makes the message a request, unlike a missing id.
    // Objects are echoed as well, so the server must carry the id as a value and never interpret
    // it.
    for (const char* id : {"null", "\"abc\"", "1.5", "0", "-4", "{\"a\":[1]}"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(answer(std::string(R"({"method":"ping","id":)") + id + "}"),
                  std::string(R"({"id":)") + id + R"(,"jsonrpc":"2.0","result":{}})");
        // A request marked "1.0" is served all the same, and the answer says "2.0".
        EXPECT_EQ(answer(std::string(R"({"jsonrpc":"1.0","method":"ping","id":)") + id + "}"),
                  std::string(R"({"id":)") + id + R"(,"jsonrpc":"2.0","result":{}})");
    }
}

TEST_F(MCPServerTest, AnswersMalformedRequestsWithTheirJSONRPCErrors)
{
    struct Case
    {
        std::string message;
        std::string expected;
    };

    // -32601 is an unknown method and -32600 an invalid request. Method names are case-sensitive,
    // so "Ping" is unknown. In the long name, åäö and 97 m make exactly 100 characters but 103
    // bytes, so the cut has to count characters; the x after them must be gone and an ellipsis put
    // in its place.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})",
         R"({"error":{"code":-32601,"message":"Method not found: resources/list"},"id":3,"jsonrpc":"2.0"})"},
        {R"({"id":3,"method":"Ping"})",
         R"({"error":{"code":-32601,"message":"Method not found: Ping"},"id":3,"jsonrpc":"2.0"})"},
        // A method's name is quoted cut to a hundred characters, never whole.
        {R"({"id":3,"method":"åäö)" + std::string(97, 'm') + "x" + std::string(100'000, 'm')
             + R"("})",
         R"({"error":{"code":-32601,"message":"Method not found: åäö)" + std::string(97, 'm')
             + R"(…"},"id":3,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":"x"})",
         R"({"error":{"code":-32600,"message":"Invalid request"},"id":"x","jsonrpc":"2.0"})"},
        {R"({"id":null,"method":5})",
         R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})"},
        // Neither a request nor a notification: answered with null.
        {R"({})", "null"},
        {R"({"method":5})", "null"},
        {R"(42)", "null"},
        {R"("ping")", "null"},
    };
    for (const Case& c : cases) {
        // Cut short because one of the messages is over 100000 characters long.
        SCOPED_TRACE(c.message.substr(0, 80));
        EXPECT_EQ(answer(c.message), c.expected);
    }
}

TEST_F(MCPServerTest, ListsLocalOnlyToolsForLocalCallersOnly)
{
    // The cursor is ignored: the whole list comes in one answer.
    std::optional<JSONValue> local =
        handle(R"({"id":1,"method":"tools/list","params":{"cursor":"x"}})");
    ASSERT_TRUE(local);
    const Array& tools = *(*(*local)["result"])["tools"]->array();
    // Both tools named "read" are counted, as listing does not remove duplicates.
    ASSERT_EQ(tools.size(), 7u);
    EXPECT_EQ(*tools[2]["name"], JSONValue("local"));
    // readOnlyHint follows the tool's own flag, while the other two hints are false even for a
    // tool that writes. Nothing in the entry shows whether a tool is local-only.
    EXPECT_EQ(
        tools[1],
        JSONValue(Object{
            {"name", "write"},
            {"description", "Writes."},
            {"inputSchema",
             Object{{"type", "object"}, {"properties", Object{}}, {"required", Array{}}}},
            {"annotations",
             Object{{"readOnlyHint", false}, {"destructiveHint", false}, {"openWorldHint", false}}},
        }));

    // Six of the seven remain: "local" is left out and the others keep their order.
    std::optional<JSONValue> remoteList =
        handle(R"({"id":1,"method":"tools/list"})", remote("drafts"));
    ASSERT_TRUE(remoteList);
    std::vector<std::string> names;
    for (const JSONValue& tool : *(*(*remoteList)["result"])["tools"]->array())
        names.push_back(*tool["name"]->string());
    EXPECT_EQ(names,
              (std::vector<std::string>{"read", "write", "refuse", "overflow", "crash", "read"}));
}

TEST_F(MCPServerTest, CallsTheFirstToolOfTheNameWithItsArguments)
{
    // The tool's result is itself JSON carried as a text, which is why its quotes are escaped a
    // second time in the answer.
    EXPECT_EQ(
        answer(
            R"({"id":1,"method":"tools/call","params":{"name":"read","arguments":{"q":"a/b"}}})"),
        R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\"arguments\":{\"q\":\"a/b\"}}",)"
        R"("type":"text"}],"isError":false}})");
    // Without arguments the handler gets an empty object; other kinds pass as they are.
    handle(R"({"id":2,"method":"tools/call","params":{"name":"read"}})");
    handle(R"({"id":3,"method":"tools/call","params":{"name":"read","arguments":"text"}})");
    // An explicit null reaches the handler as null; only missing arguments are replaced by an
    // empty object.
    handle(R"({"id":4,"method":"tools/call","params":{"name":"read","arguments":null}})");
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1], JSONValue(Object{}));
    EXPECT_EQ(calls[2], JSONValue("text"));
    EXPECT_EQ(calls[3], JSONValue());
    // The caller's context is handed to the handler unchanged.
    EXPECT_EQ(seen[0], AccessContext::local());
}

TEST_F(MCPServerTest, AnUnknownOrHiddenToolIsAnInvalidParamsError)
{
    struct Case
    {
        std::string params;
        std::string message;
        // Chooses the caller: local, or remote with the "drafts" permission.
        bool local;
    };

    // A name that is missing or not a text is reported as an empty name, and params that are not
    // an object count as having none. The name is matched exactly, so "Read" does not find "read",
    // and a long one is quoted cut to 100 characters like a method's name.
    const Case cases[] = {
        {R"({"name":"nothing"})", "Unknown tool: nothing", true},
        {R"({"name":"Read"})", "Unknown tool: Read", true},
        {R"({"name":7})", "Unknown tool: ", true},
        {R"({})", "Unknown tool: ", true},
        {R"([])", "Unknown tool: ", true},
        // A remote caller cannot tell a local-only tool from a missing one.
        {R"({"name":"local"})", "Unknown tool: local", false},
        {R"({"name":")" + std::string(100'000, 't') + R"("})",
         "Unknown tool: " + std::string(100, 't') + "…",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.substr(0, 80));
        std::optional<JSONValue> result =
            handle(std::string(R"({"id":9,"method":"tools/call","params":)") + c.params + "}",
                   c.local ? AccessContext::local() : remote("drafts"));
        ASSERT_TRUE(result);
        // -32602 is the code for invalid params. The hidden tool gets exactly the message of a
        // nonexistent one, with its name filled in.
        EXPECT_EQ(*result, MCPServer::error(JSONValue(9), -32602, c.message));
    }
    // Shows that the local-only handler was not reached by the remote caller.
    EXPECT_TRUE(calls.empty());
}

TEST_F(MCPServerTest, AReadOnlyCallerGetsAnErrorResultFromAWriteToolWithoutRunningIt)
{
    // Only the exact text "drafts" gives the right to write; another case or an empty text leaves
    // the caller with reading only.
    for (const char* permission : {"read", "Drafts", ""}) {
        SCOPED_TRACE(permission);
        EXPECT_EQ(answer(R"({"id":1,"method":"tools/call","params":{"name":"write"}})",
                         remote(permission)),
                  R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"Den här kopplingen får )"
                  R"(bara läsa i Varnolt.","type":"text"}],"isError":true}})");
    }
    EXPECT_TRUE(calls.empty());
    // The same call with the right permission runs, so the refusals above came from the permission
    // and not from the tool.
    handle(R"({"id":1,"method":"tools/call","params":{"name":"write"}})", remote("drafts"));
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(MCPServerTest, AFailingToolIsAnErrorResultCarryingItsMessage)
{
    struct Case
    {
        const char* tool;
        const char* text;
    };

    // A ToolError's text is passed on as written, and the core's arithmetic error is given in
    // Swedish. Another exception gives a general sentence, so the wording "disk I/O error" does
    // not reach the client.
    const Case cases[] = {
        {"refuse", "Hittade inget räkenskapsår med det id:t. Se get_company."},
        {"overflow", "Beloppet är för stort."},
        {"crash", "Ett oväntat fel inträffade."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        std::optional<JSONValue> result = handle(
            std::string(R"({"id":1,"method":"tools/call","params":{"name":")") + c.tool + "\"}}");
        ASSERT_TRUE(result);
        EXPECT_EQ(
            *result,
            MCPServer::result(JSONValue(1),
                              Object{{"content", Array{Object{{"type", "text"}, {"text", c.text}}}},
                                     {"isError", true}}));
    }
}

// What an AI client reads of a failing tool: the Swedish sentence, never the engine's English form
// alone or an internal path.
TEST(MCPServerErrorTest, EveryFailureAUserCanMeetIsAnsweredInSwedish)
{
    // Must be declared before the tool and the server: the handler captures it by reference and
    // reads it on each call.
    const auto cases = testing::userMessageCases();
    MCPTool failing{
        "fail",
        "Fails with the case its argument names.",
        JSONValue(Object{{"type", "object"}}),
        true,
        false,
        [&](const JSONValue& arguments, const AccessContext&) -> Array {
            // The argument picks the case, whose stored exception is thrown again with its own
            // type, so the server meets it just as if the tool had failed that way. An index
            // outside the list would throw out_of_range and show up as a wrong message.
            std::rethrow_exception(
                cases.at(static_cast<std::size_t>(*arguments["case"]->integer())).error);
        }};
    const MCPServer server("varnolt", "1", "", {failing});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Built as a value and not parsed from text, so the case number goes in as an integer
        // without any formatting.
        const JSONValue call =
            Object{{"jsonrpc", "2.0"},
                   {"id", 1},
                   {"method", "tools/call"},
                   {"params",
                    Object{{"name", "fail"},
                           {"arguments", Object{{"case", static_cast<std::int64_t>(i)}}}}}};
        EXPECT_EQ(
            *server.handle(call, AccessContext::local()),
            MCPServer::result(
                JSONValue(1),
                Object{{"content", Array{Object{{"type", "text"}, {"text", cases[i].expected}}}},
                       {"isError", true}}));
    }
}

TEST_F(MCPServerTest, BatchesAreAnsweredInOrderWithoutTheNotifications)
{
    // A notification adds no element, so the answer can be shorter than the batch. If nothing is
    // left, as for an empty batch or one of notifications only, nothing is sent, not even an empty
    // array. An element that is neither, such as 7, gets null in its place.
    EXPECT_EQ(answer(R"([{"id":1,"method":"ping"},{"method":"ping"}])"),
              R"([{"id":1,"jsonrpc":"2.0","result":{}}])");
    EXPECT_EQ(answer(R"([])"), "(none)");
    EXPECT_EQ(answer(R"([{"method":"a"},{"method":"b"}])"), "(none)");
    EXPECT_EQ(
        answer(R"([{"id":2,"method":"ping"},{"id":1,"method":"nope"},7])"),
        R"([{"id":2,"jsonrpc":"2.0","result":{}},)"
        R"({"error":{"code":-32601,"message":"Method not found: nope"},"id":1,"jsonrpc":"2.0"},null])");
    // A batch inside a batch is answered as one element of the outer answer.
    EXPECT_EQ(answer(R"([{"id":1,"method":"ping"},[{"id":2,"method":"ping"}],[{"method":"x"}]])"),
              R"([{"id":1,"jsonrpc":"2.0","result":{}},[{"id":2,"jsonrpc":"2.0","result":{}}]])");
}

TEST_F(MCPServerTest, ABatchNestedBeyondTheLimitIsAnInvalidRequest)
{
    // Reading already refuses such a line; a value built in code meets the same bound.
    JSONValue batch(Array{Object{{"id", 1}, {"method", "ping"}}});
    // The batch starts as one array, so wrapping it maximumDepth times makes it one level deeper
    // than allowed.
    for (std::size_t i = 0; i < JSONValue::maximumDepth; ++i)
        batch = JSONValue(Array{batch});
    std::string text = server.handle(batch, AccessContext::local())->encoded();
    // The error is searched for within the text, so the arrays that may surround it do not matter.
    // Its id is null because no request's id can be echoed for a refused batch.
    EXPECT_NE(text.find(R"({"error":{"code":-32600,"message":"Invalid request"},"id":null)"),
              std::string::npos);
    // A "result" anywhere would mean that the innermost ping was answered after all.
    EXPECT_EQ(text.find("result"), std::string::npos);
}

TEST(AccessContextTest, LocalCallersMayDoEverything)
{
    // The first field is the company list, and nullopt there means no restriction, unlike an empty
    // list.
    EXPECT_EQ(AccessContext::local(),
              (AccessContext{std::nullopt, true, true, "AI-assistent på datorn", true}));
}

TEST(AccessContextTest, RemoteRightsComeFromTheGrant)
{
    using Companies = std::vector<std::string>;

    struct Case
    {
        std::string grant;
        AccessContext expected;
    };

    // Whatever is missing or of the wrong kind falls back to the narrowest right: no companies, no
    // writing and a default label. In the company list, entries that are not texts are dropped one
    // by one, so ["A",1,null,"C"] gives A and C, while "A" on its own is no list and gives none.
    const Case cases[] = {
        {R"({"companies":["A","B"],"permission":"drafts","client":"Chatt"})",
         {Companies{"A", "B"}, true, false, "Chatt", false}},
        // The label goes into every audit row of the caller's writes: cut, however long.
        {R"({"client":")" + std::string(3'000'000, 'c') + R"("})",
         {Companies{}, false, false, std::string(100, 'c') + "…", false}},
        {R"({"companies":["A",1,null,"C"],"permission":"read"})",
         {Companies{"A", "C"}, false, false, "AI-tjänst", false}},
        {R"({"companies":"A","permission":"DRAFTS","client":5})",
         {Companies{}, false, false, "AI-tjänst", false}},
        {R"({})", {Companies{}, false, false, "AI-tjänst", false}},
        {R"([{"companies":["A"]}])", {Companies{}, false, false, "AI-tjänst", false}},
        {R"(null)", {Companies{}, false, false, "AI-tjänst", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grant.substr(0, 80));
        EXPECT_EQ(AccessContext::remote(JSONValue::parse(c.grant)), c.expected);
    }
}

TEST(AccessContextTest, NoListMeansAllCompaniesAndAnEmptyListNone)
{
    AccessContext all = AccessContext::local();
    AccessContext none = all;
    // Everything else stays equal, so the comparison rests on this field alone. Were the two mixed
    // up, a caller granted no companies would reach all of them.
    none.companies = std::vector<std::string>{};
    EXPECT_NE(all, none);
    EXPECT_NE(std::hash<AccessContext>()(all), std::hash<AccessContext>()(none));
}

} // namespace
} // namespace varnolt

/*
 * Pins the exact texts and decisions of the RelayFrames functions, mostly by parsing small JSON
 * inputs and comparing the result with a literal. The tests follow a relayed call through its
 * stages: announcing tools and companies, refusing or editing the call, sending the answer whole
 * or in parts, and reporting queued calls and pairings. Key order in the expected texts matters
 * wherever jsonString() is compared, since the comparison is byte for byte. The tests are
 * independent of each other and share one constant set of company ids, against which company ids
 * in messages are checked.
 */
#include "relay/RelayFrames.h"

#include <gtest/gtest.h>

#include "RelayTesting.h"
#include "core/foundation/Text.h"
#include "mcp/protocol/OutsideText.h"
#include "mcp/tools/ToolArguments.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using Entry = CompanyLibrary::Entry;

using testing::json;

// The ids that count as known companies below; "C", "Z" and "../x" are used as ids outside it. The
// transparent comparator lets the set be searched with a string view without building a
// std::string first.
const std::set<std::string, std::less<>> library = {"A", "B"};

// Two things given here must be absent from the frame: the tool "local", whose last flag is true
// and which toolList(false) leaves out, and the company "U", which has no name. "B" shows that a
// missing number does not exclude a company, and the number of "A" is not sent at all.
TEST(RelayFramesTest, HelloAnnouncesRemoteToolsInstructionsNamedCompaniesAndSwitches)
{
    JSONValue schema = json(R"({"type":"object","properties":{},"required":[]})");
    MCPServer server("varnolt",
                     "1",
                     "Gör så här: använd verktygen.",
                     {
                         MCPTool{"echo", "Echo / repeat.", schema, true, false, {}},
                         MCPTool{"local", "Only here.", schema, true, true, {}},
                     });
    // The nameless entry stands between the two named ones, so the expected list also shows that
    // the rest keep their order.
    std::vector<Entry> entries = {
        Entry{"A", "Alfa AB", "5560000001"},
        Entry{"U", std::nullopt, std::nullopt},
        Entry{"B", "Beta HB", std::nullopt},
    };

    EXPECT_EQ(
        RelayFrames::hello(
            server.toolList(false), server.serverInstructions(), entries, true, false)
            .jsonString(),
        R"({"allows":{"ai":true,"phone":false},)"
        R"("companies":[{"id":"A","name":"Alfa AB"},{"id":"B","name":"Beta HB"}],)"
        R"("instructions":"Gör så här: använd verktygen.",)"
        R"("tools":[{"annotations":{"destructiveHint":false,"openWorldHint":false,"readOnlyHint":true},)"
        R"("description":"Echo / repeat.","inputSchema":{"properties":{},"required":[],"type":"object"},)"
        R"("name":"echo"}],"type":"hello"})");
}

// The two settings arguments are given different values, so swapping the AI and phone switches
// would be noticed.
TEST(RelayFramesTest, SettingsAndPingAreFixedTexts)
{
    EXPECT_EQ(RelayFrames::settings(false, true).jsonString(),
              R"({"ai":false,"phone":true,"type":"settings"})");
    EXPECT_EQ(RelayFrames::ping, R"({"type":"ping"})");
    // Counted by hand: two braces, a colon and two quoted words of six bytes each make 15, so no
    // terminating zero is included.
    EXPECT_EQ(RelayFrames::ping.size(), 15u);
}

// A result frame whose JSON text is `size` bytes long.
JSONValue resultFrame(std::size_t size)
{
    // The frame with an empty message, 37 bytes, is what the message text is added to. For a size
    // of 800,000 that leaves 799,963 letters. The size must be at least 37, as the unsigned
    // subtraction would otherwise wrap to a huge length. The letter x needs no escaping, so each
    // one adds exactly one byte.
    std::string overhead = R"({"id":1,"message":"","type":"result"})";
    return JSONValue::Object{
        {"type", "result"}, {"id", 1}, {"message", std::string(size - overhead.size(), 'x')}};
}

// The parts of a split frame, checked for their form; returns their data.
std::vector<std::string> partData(const std::vector<std::string>& messages, const JSONValue& id)
{
    // The pieces are returned in the order sent. Each must repeat the frame's id, carry its own
    // index counted from 0 and state the total count, which is what a receiver needs to put them
    // together again.
    std::vector<std::string> data;
    for (std::size_t index = 0; index < messages.size(); ++index) {
        JSONValue part = json(messages[index]);
        EXPECT_EQ(*part["type"], JSONValue("part"));
        EXPECT_EQ(*part["id"], id);
        EXPECT_EQ(*part["index"], JSONValue(static_cast<std::int64_t>(index)));
        EXPECT_EQ(*part["count"], JSONValue(static_cast<std::int64_t>(messages.size())));
        // Reading the string undoes the JSON escaping of the part itself, so joining the pieces
        // gives the JSON text of the message, quotation marks included, and not its plain value.
        data.push_back(*part["data"]->string());
    }
    return data;
}

TEST(RelayFramesTest, AResultUpTo800000BytesGoesWholeAndALargerOneInParts)
{
    // Exactly at the limit: the single message must be the frame's own JSON text, not a part with
    // a count of 1.
    JSONValue whole = resultFrame(800'000);
    ASSERT_EQ(whole.jsonString().size(), 800'000u);
    EXPECT_EQ(RelayFrames::messages(whole), std::vector<std::string>{whole.jsonString()});

    // One byte more and the frame is split. Only the message is cut up, not the frame around it:
    // 799,964 letters and two quotation marks are 799,966 characters, giving pieces of 400,000 and
    // 399,966.
    JSONValue large = resultFrame(800'001);
    std::vector<std::string> parts = RelayFrames::messages(large);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(text::joined(partData(parts, JSONValue(1)), ""), large["message"]->jsonString());
}

TEST(RelayFramesTest, PartsCountUserPerceivedCharactersNotBytes)
{
    // 1,000,000 characters of JSON text: the quotation marks and 999,998 letters.
    JSONValue ascii = JSONValue::Object{
        {"type", "result"}, {"id", "r-1"}, {"message", std::string(999'998, 'x')}};
    // The id is a string here and a number in the other cases; both must come back unchanged in
    // each part.
    std::vector<std::string> data = partData(RelayFrames::messages(ascii), JSONValue("r-1"));
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0].size(), 400'000u);
    EXPECT_EQ(data[1].size(), 400'000u);
    EXPECT_EQ(data[2].size(), 200'000u);

    // "å" is two bytes: the first piece, a quotation mark and 399,999 of them, is 799,999 bytes.
    std::string aring;
    for (int i = 0; i < 450'000; ++i)
        aring += "å";
    // The message is 450,002 characters but over 900,000 bytes. The byte size is what makes the
    // frame split, while the character count decides where, so the second piece holds the
    // remaining 50,002 characters.
    JSONValue wide = JSONValue::Object{{"type", "result"}, {"id", 2}, {"message", aring}};
    data = partData(RelayFrames::messages(wide), JSONValue(2));
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(text::graphemeCount(data[0]), 400'000u);
    EXPECT_EQ(data[0].size(), 799'999u);
    EXPECT_EQ(data[0] + data[1], wide["message"]->jsonString());

    // An e with a combining acute accent is one character of three bytes and is never cut.
    std::string accented;
    for (int i = 0; i < 450'000; ++i)
        accented += "e\xcc\x81";
    // The first piece is a quotation mark and 399,999 accented letters, 1,199,998 bytes. The size
    // of a part is thus bounded by characters and not by the 800,000 bytes that trigger the split.
    JSONValue combining = JSONValue::Object{{"type", "result"}, {"id", 3}, {"message", accented}};
    data = partData(RelayFrames::messages(combining), JSONValue(3));
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0] + data[1], combining["message"]->jsonString());
    EXPECT_EQ(text::graphemeCount(data[0]), 400'000u);
    // A cut between the e and its accent would leave the first piece ending in a bare e.
    EXPECT_TRUE(data[0].ends_with("e\xcc\x81"));
}

// Both frames are well over 800,000 bytes, so size alone does not lead to parts. The first has
// another type, and the second is a result without a message and so has nothing to cut up.
TEST(RelayFramesTest, OnlyAResultFrameIsSplit)
{
    JSONValue queued = JSONValue::Object{
        {"type", "queuedResult"}, {"id", std::string(900'000, 'q')}, {"ok", true}};
    EXPECT_EQ(RelayFrames::messages(queued).size(), 1u);
    JSONValue noMessage = JSONValue::Object{{"type", "result"}, {"id", std::string(900'000, 'q')}};
    EXPECT_EQ(RelayFrames::messages(noMessage).size(), 1u);
}

TEST(RelayFramesTest, ReplacingEditsTheCallArgumentsOnly)
{
    // Overwrites or adds a single key, which makes it visible whether the edit was given the
    // existing arguments or an empty object.
    auto setX = [](JSONValue::Object& arguments) {
        arguments.insert_or_assign("x", 1);
    };
    EXPECT_EQ(
        RelayFrames::replacing(json(R"({"id":1,"params":{"name":"t","arguments":{"a":2}}})"), setX),
        json(R"({"id":1,"params":{"name":"t","arguments":{"a":2,"x":1}}})"));
    // Arguments that are not an object are replaced by an empty one before the edit, and missing
    // arguments are created the same way, so the edit can rely on being given an object.
    EXPECT_EQ(RelayFrames::replacing(json(R"({"params":{"arguments":"text"}})"), setX),
              json(R"({"params":{"arguments":{"x":1}}})"));
    EXPECT_EQ(RelayFrames::replacing(json(R"({"params":{}})"), setX),
              json(R"({"params":{"arguments":{"x":1}}})"));
    // Without a params object there is nowhere to put arguments, so the edit must leave no trace.
    // A batch is also returned as it was, even though its element has params.
    for (const char* unchanged : {R"({"params":[1]})", R"({"id":1})", R"([{"params":{}}])", "7"}) {
        SCOPED_TRACE(unchanged);
        EXPECT_EQ(RelayFrames::replacing(json(unchanged), setX), json(unchanged));
    }
}

// An uploaded document's name is handed on without what would make it read as another name.
TEST(RelayFramesTest, AnAttachmentsFilenameIsCleanedAndNothingElse)
{
    const struct
    {
        const char* given;
        const char* handedOn;
    } cases[] = {
        {R"({"params":{"name":"add_attachment","arguments":{"filename":"faktura\u202egnp.exe"}}})",
         R"({"params":{"name":"add_attachment","arguments":{"filename":"fakturagnp.exe"}}})"},
        {R"({"params":{"name":"add_attachment","arguments":{"filename":" \u200f\n "}}})",
         R"({"params":{"name":"add_attachment","arguments":{"filename":"underlag"}}})"},
        {R"({"params":{"name":"add_attachment","arguments":{"filename":5}}})", nullptr},
        {R"({"params":{"name":"list_inbox","arguments":{"filename":"a\u202eb"}}})", nullptr},
        {R"([{"params":{"name":"add_attachment","arguments":{"filename":"a\u202eb"}}}])", nullptr},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(RelayFrames::withCleanedFilename(json(c.given)),
                  json(c.handedOn != nullptr ? c.handedOn : c.given));
    }
}

// The name in the relay's header is no argument the phone sent: one longer than the tool takes
// is shortened, its extension kept, never refused as "filename".
TEST(RelayFramesTest, AHeadersFileNameIsShortenedToWhatTheToolTakes)
{
    // Expected lengths are derived from the tool's own limit, so the cases follow if it changes,
    // as long as it stays below the 2000 characters of the shortest overlong name.
    const std::size_t most = detail::longestFilename;
    const std::string longStem(3000, 'k');
    // The fill constructor of std::string repeats a single byte, which cannot express "ö", two
    // bytes in UTF-8.
    const auto repeated = [](std::string_view text, std::size_t times) {
        std::string made;
        for (std::size_t i = 0; i < times; ++i)
            made += text;
        return made;
    };

    // The ellipsis and the extension are counted within the limit: "….pdf" takes 5 characters and
    // "….JPEG" takes 6, so the stem gets the rest. A name of exactly the limit is untouched. In
    // "a." with 3000 letters after it, the long tail is not treated as an extension; 2 characters,
    // most - 3 letters and the ellipsis fill the limit. The direction mark in the last case is
    // removed and takes up no room.
    const struct
    {
        std::string given;
        std::string handedOn;
    } cases[] = {
        {"kvitto maj.pdf", "kvitto maj.pdf"},
        {std::string(most, 'k'), std::string(most, 'k')},
        {longStem + ".pdf", std::string(most - 5, 'k') + "….pdf"},
        {repeated("ö", 2000) + ".JPEG", repeated("ö", most - 6) + "….JPEG"},
        // No extension, or a dot far into the name: the start is kept.
        {longStem, std::string(most - 1, 'k') + "…"},
        {"a." + longStem, "a." + std::string(most - 3, 'k') + "…"},
        {"\u202E" + longStem + ".pdf", std::string(most - 5, 'k') + "….pdf"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.substr(0, 20));
        const std::string shortened = RelayFrames::headerFilename(c.given);
        EXPECT_EQ(shortened, c.handedOn);
        // The length is measured with OutsideText::length and not size(), since "ö" and the
        // ellipsis take several bytes but count as one character each here.
        EXPECT_LE(OutsideText::length(shortened), most);
    }
}

// The refusal is sent as an ordinary result with isError set, not as a JSON-RPC error, and the
// text is placed in its content. The id is copied from the message so that the answer can be
// matched to the call.
TEST(RelayFramesTest, ARefusalIsAnErrorResultForTheMessagesId)
{
    EXPECT_EQ(
        RelayFrames::refusal(json(R"({"id":"x/1","method":"ping"})"), "Nej.").jsonString(),
        R"({"id":"x/1","jsonrpc":"2.0","result":{"content":[{"text":"Nej.","type":"text"}],"isError":true}})");
    // A batch has no id of its own, so the answer carries null.
    EXPECT_EQ(*RelayFrames::refusal(json(R"([1])"), "Nej.")["id"], JSONValue());
}

TEST(RelayFramesTest, RelayedCallsAreRefusedBySwitchSourceAndCompany)
{
    const std::string aiOff = "AI-tjänster är avstängda i Varnolt (Inställningar → Anslutningar).";
    const std::string phoneOff =
        "Kvitton från telefonen är avstängda i Varnolt (Inställningar → Anslutningar).";
    const std::string phoneOnly = "Telefonen kan bara lägga till underlag i inkorgen.";

    // An empty refusal means that the call is let through; otherwise the text must match exactly.
    struct Case
    {
        const char* name;
        const char* grant;
        const char* message;
        bool allowsAI;
        bool allowsPhone;
        std::optional<std::string> refusal;
    };

    // Only the source "phone" is governed by the phone switch; a missing or different source falls
    // under the AI switch. The phone cases that pass do so with AI switched off, which shows that
    // the switches do not affect each other. With its switch on, the phone gets through with the
    // handshake and with add_attachment, but not if voucher_id holds a value; null counts as not
    // given. A company id is looked up in each call of a batch too, while one that is not a string
    // is let through at this stage.
    const Case cases[] = {
        {"AI call", "{}", R"({"id":1,"method":"tools/list"})", true, false, std::nullopt},
        {"AI off, even initialize", "{}", R"({"id":1,"method":"initialize"})", false, true, aiOff},
        {"any other source is AI",
         R"({"source":"web"})",
         R"({"id":1,"method":"ping"})",
         false,
         true,
         aiOff},
        {"phone off",
         R"({"source":"phone"})",
         R"({"id":1,"method":"ping"})",
         true,
         false,
         phoneOff},
        {"phone initialize",
         R"({"source":"phone"})",
         R"({"id":1,"method":"initialize"})",
         false,
         true,
         std::nullopt},
        {"phone notification",
         R"({"source":"phone"})",
         R"({"method":"notifications/initialized"})",
         false,
         true,
         std::nullopt},
        {"phone upload",
         R"({"source":"phone"})",
         R"({"id":1,"method":"tools/call","params":{"name":"add_attachment","arguments":{"blob_id":"b","company_id":"A"}}})",
         false,
         true,
         std::nullopt},
        {"phone upload with a null draft",
         R"({"source":"phone"})",
         R"({"id":1,"method":"tools/call","params":{"name":"add_attachment","arguments":{"voucher_id":null}}})",
         false,
         true,
         std::nullopt},
        {"phone upload onto a draft",
         R"({"source":"phone"})",
         R"({"id":1,"method":"tools/call","params":{"name":"add_attachment","arguments":{"voucher_id":"V"}}})",
         true,
         true,
         phoneOnly},
        {"phone reading vouchers",
         R"({"source":"phone"})",
         R"({"id":1,"method":"tools/call","params":{"name":"list_vouchers"}})",
         true,
         true,
         phoneOnly},
        {"phone drafting",
         R"({"source":"phone"})",
         R"({"id":1,"method":"tools/call","params":{"name":"create_voucher_draft"}})",
         true,
         true,
         phoneOnly},
        {"phone batch",
         R"({"source":"phone"})",
         R"([{"id":1,"method":"ping"}])",
         true,
         true,
         phoneOnly},
        {"phone other notification",
         R"({"source":"phone"})",
         R"({"method":"tools/call"})",
         true,
         true,
         phoneOnly},
        {"unknown company",
         "{}",
         R"({"id":1,"method":"tools/call","params":{"name":"list_accounts","arguments":{"company_id":"C"}}})",
         true,
         true,
         "Hittade inget företag med id C. Se list_companies."},
        {"unknown company in a batch",
         "{}",
         R"([{"id":1,"method":"ping"},{"id":2,"method":"tools/call","params":{"arguments":{"company_id":"../x"}}}])",
         true,
         true,
         "Hittade inget företag med id ../x. Se list_companies."},
        {"known company",
         "{}",
         R"({"id":1,"method":"tools/call","params":{"name":"list_accounts","arguments":{"company_id":"B"}}})",
         true,
         true,
         std::nullopt},
        {"company id of another kind",
         "{}",
         R"({"id":1,"method":"tools/call","params":{"arguments":{"company_id":7}}})",
         true,
         true,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RelayFrames::refusalReason(
                      json(c.message), json(c.grant), c.allowsAI, c.allowsPhone, library),
                  c.refusal);
    }
}

TEST(RelayFramesTest, AQueuedCallFailsOnAnErrorResultOrAJsonRpcError)
{
    // A null answer stands for a call that gave no answer at all, which counts as success.
    struct Case
    {
        const char* answer;
        bool ok;
    };

    // A boolean isError decides by itself, even when an error member stands beside it. When it is
    // missing or of another type, as with "yes", the presence of error decides. An answer that is
    // an array is not searched for errors.
    const Case cases[] = {
        {nullptr, true},
        {R"({"result":{"isError":false}})", true},
        {R"({"result":{"isError":true}})", false},
        {R"({"result":{"isError":false},"error":{}})", true},
        {R"({"error":{"code":-32601}})", false},
        {R"({"result":{"isError":"yes"},"error":{}})", false},
        {R"({"result":{}})", true},
        {R"([{"error":{}}])", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer != nullptr ? c.answer : "none");
        std::optional<JSONValue> answer;
        if (c.answer != nullptr)
            answer = json(c.answer);
        EXPECT_EQ(RelayFrames::queuedOk(answer), c.ok);
    }
}

TEST(RelayFramesTest, AFailedQueuedCallNamesWhatFailedAndOnlyALibraryCompany)
{
    // Every field can be filled here: the client comes from the grant, the company is in the
    // library, the tool name gives "Ett underlag" and the reason is the text of the tool's error
    // result.
    JSONValue upload = json(
        R"({"id":1,"method":"tools/call","params":{"name":"add_attachment","arguments":{"company_id":"A"}}})");
    JSONValue toolFailure = json(
        R"({"result":{"content":[{"type":"text","text":"Ange content_base64."}],"isError":true}})");
    EXPECT_EQ(
        RelayFrames::queuedFailed(upload, json(R"({"client":"Telefon"})"), toolFailure, library),
        (RelayClient::QueuedFailed{"Telefon", "A", "Ett underlag", "Ange content_base64."}));

    // The opposite case, where each field falls back: a grant without a client gives "AI-tjänst",
    // "Z" is not in the library and is left out, and an error without a message gives "okänt fel".
    // The label still follows the tool name.
    JSONValue draft = json(
        R"({"id":1,"method":"tools/call","params":{"name":"create_voucher_draft","arguments":{"company_id":"Z"}}})");
    EXPECT_EQ(
        RelayFrames::queuedFailed(draft, json("{}"), json(R"({"error":{"code":-32602}})"), library),
        (RelayClient::QueuedFailed{"AI-tjänst", std::nullopt, "Ett utkast", "okänt fel"}));
}

// What is read of a refused frame: its ids and the call's fields, wherever they stand and however
// they are written, and nothing that is not whole.
TEST(RelayFramesTest, ARefusedFrameIsAnsweredWithWhatCanBeReadOfIt)
{
    // 300 arrays inside one another, with the brackets balanced. The reader has to step over the
    // whole value to find what comes after it.
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    // Both ids are inserted as raw JSON text, so a string id must be passed with its quotation
    // marks. The keys are in the alphabetical order that jsonString() is expected to write.
    const auto answer = [](const std::string& id, const std::string& messageId) {
        return R"({"id":)" + id
               + R"(,"message":{"error":{"code":-32600,"message":"För stort."},"id":)" + messageId
               + R"(,"jsonrpc":"2.0"},"type":"result"})";
    };

    const struct
    {
        const char* what;
        std::string frame;
        std::optional<std::string> answer;
    } cases[] = {
        {"ids before the deep part",
         R"({"type":"rpc","id":7,"message":{"id":"m","x":)" + deep + "}}",
         answer("7", R"("m")")},
        {"ids after it, keys in any order",
         R"({"message":{"x":)" + deep + R"(,"id":1.5},"id":"r","type":"rpc"})",
         answer(R"("r")", "1.5")},
        {"an id of any JSON, spaced and escaped",
         R"( { "id" : {"a":[1,"}\"]"]} , "type":"rpc" , "message" : { "\u0069d" : null } )",
         answer(R"({"a":[1,"}\"]"]})", "null")},
        {"the id written last counts",
         R"({"type":"rpc","id":1,"message":{"id":2,"id":3},"id":4})",
         answer("4", "3")},
        {"a message id too long to answer with",
         R"({"type":"rpc","id":1,"message":{"id":")" + std::string(5000, 'x') + R"("}})",
         answer("1", "null")},
        {"an id in a batch is no message id",
         R"({"type":"rpc","id":1,"message":[{"id":2}]})",
         answer("1", "null")},
        {"ids nested deeper are not the frame's",
         R"({"type":"rpc","x":{"id":5},"message":{"params":{"id":6}}})",
         std::nullopt},
        {"an id cut off", R"({"type":"rpc","id":12)", std::nullopt},
        {"an id that is not JSON", R"({"type":"rpc","id":tru,"message":{}})", std::nullopt},
        {"a type that cannot be read still answers",
         R"({"type":rpc,"id":1,"message":{"id":1}})",
         answer("1", "1")},
        {"a frame that is no call", R"({"type":"ping","id":1})", std::nullopt},
        {"not an object", R"([{"id":1}])", std::nullopt},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<RelayFrames::RefusedFrame> refused =
            RelayFrames::refusedFrame(c.frame, -32600, "För stort.", [] { return library; });
        // Stops the test on a mismatch, since the expected answer is dereferenced below whenever a
        // frame was returned.
        ASSERT_EQ(refused.has_value(), c.answer.has_value());
        if (refused) {
            EXPECT_EQ(refused->frame.jsonString(), *c.answer);
            // These frames are no queued calls, so there is no failure to report besides the
            // answer itself.
            EXPECT_FALSE(refused->event);
        }
    }

    // A queued call gets a queuedResult with ok set to false instead of an error message, and the
    // reason goes into the event. The client, tool name and company all stand before the deep
    // value and must be read although the frame as a whole is refused.
    std::optional<RelayFrames::RefusedFrame> queued = RelayFrames::refusedFrame(
        R"({"type":"queued","id":"q","grant":{"client":"Telefon","source":"phone"},)"
        R"("message":{"params":{"name":"add_attachment","arguments":{"company_id":"A","x":)"
            + deep + "}}}}",
        -32600,
        "För djupt.",
        [] { return library; });
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->frame.jsonString(), R"({"id":"q","ok":false,"type":"queuedResult"})");
    EXPECT_EQ(queued->event,
              (RelayClient::QueuedFailed{"Telefon", "A", "Ett underlag", "För djupt."}));
}

TEST(RelayFramesTest, APairingEventKeepsOnlyCompaniesOfTheLibrary)
{
    // The number 1 and the unknown "Z" are dropped without rejecting the pairing, and the
    // remaining companies keep their order.
    EXPECT_EQ(
        RelayFrames::paired(
            json(
                R"({"type":"paired","client":"Assistent","companies":["A",1,"Z","B"],"permission":"read"})"),
            library),
        (RelayClient::Paired{"Assistent", {"A", "B"}, "read"}));
    // Missing fields have defaults: the general name "AI-tjänst", no companies and the permission
    // "drafts".
    EXPECT_EQ(RelayFrames::paired(json(R"({"type":"paired"})"), library),
              (RelayClient::Paired{"AI-tjänst", {}, "drafts"}));
    // The name goes into the history of each company: cut, however long.
    const std::string huge(3'000'000, 'n');
    // Here 100 characters are kept and the ellipsis is added after them, giving 101, unlike the
    // file names above, where it counts within the limit. The permission is cut in the same way as
    // the name.
    EXPECT_EQ(RelayFrames::paired(json(R"({"type":"paired","client":")" + huge
                                       + R"(","permission":")" + huge + R"("})"),
                                  library),
              (RelayClient::Paired{std::string(100, 'n') + "…", {}, std::string(100, 'n') + "…"}));

    // Nothing in the name may turn its history row around or break it (JSON escapes).
    const struct
    {
        const char* given;
        const char* stored;
    } names[] = {
        {R"(Assistent\u202Egnp.exe)", "Assistentgnp.exe"},
        {R"(\u2067Assistent\u2069 \u200F)", "Assistent"},
        {R"(Ass\u0007is\u0085tent\n)", "Assistent"},
        {R"(\u202E\u202D\u0001 )", "AI-tjänst"},
        {R"(Assis\u200Btent\uFEFF\u2060)", "Assistent"},
    };

    for (const auto& c : names) {
        SCOPED_TRACE(c.stored);
        const std::string frame = std::string(R"({"type":"paired","client":")") + c.given + R"("})";
        EXPECT_EQ(RelayFrames::paired(json(frame), library).client, c.stored);
    }
}

} // namespace
} // namespace varnolt

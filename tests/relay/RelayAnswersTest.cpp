/*
 * Checks how the relay's JSON answers become the client's values and how relay errors read in
 * Swedish. The readers are lenient with lists and pairings, where a missing or wrongly typed field
 * takes a default, and strict where a wrong value would be useless, as with a new camera link's id
 * and address. Text lengths are bounded and names cleaned during the same reading, so what the
 * readers return can be shown as it is. No network is involved: each test feeds parsed JSON or an
 * error straight in.
 */
#include "relay/RelayAnswers.h"

#include <functional>

#include <gtest/gtest.h>

#include "RelayTesting.h"
#include "relay/RelayError.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::ThrowsCase;
using testing::utc;
using Connection = RelayClient::Connection;
using CameraLink = RelayClient::CameraLink;

using testing::json;

TEST(RelayAnswersTest, APairingTakesDefaultsForWhatIsMissing)
{
    struct Case
    {
        const char* answer;
        RelayClient::Pairing expected;
    };

    // Whole seconds are taken as a number, as 90.0 or as the text "120"; 90.5 and "1 h" are not
    // whole numbers and fall back to 600. An answer that is no object gives the defaults too, not
    // an error.
    const Case cases[] = {
        {R"({"code":"ABCD-1234","connectorUrl":"https://r.example/mcp/x","expiresIn":300})",
         {"ABCD-1234", "https://r.example/mcp/x", 300}},
        {R"({})", {"", "", 600}},
        {R"([1,2])", {"", "", 600}},
        {R"({"code":7,"connectorUrl":null,"expiresIn":"120"})", {"", "", 120}},
        {R"({"expiresIn":90.0})", {"", "", 90}},
        {R"({"expiresIn":90.5})", {"", "", 600}},
        {R"({"expiresIn":"1 h"})", {"", "", 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(RelayAnswers::pairing(json(c.answer)), c.expected);
    }
}

TEST(RelayAnswersTest, ConnectionsAreReadLeniently)
{
    // The list may stand under "connections" or be the whole answer, as in the next check.
    EXPECT_TRUE(RelayAnswers::connections(json(R"({"connections":[]})")).empty());
    // Companies that are not texts are dropped one by one, so "A", 3, "B", null leaves A and B. An
    // entry that is no object still counts as a connection, made of defaults alone. A time of 0 is
    // a real time, the epoch, while a fraction of a second gives none; an unknown permission is
    // kept as it came.
    EXPECT_EQ(RelayAnswers::connections(json(R"([
            {"id":"c1","client":"Assistent","companies":["A",3,"B",null],"permission":"read","createdAt":0},
            {"id":"c2","createdAt":1714557600.5},
            {"id":"c3","createdAt":"1714557600","permission":"admin"},
            "inte ett objekt"
        ])")),
              (std::vector<Connection>{
                  {"c1", "Assistent", {"A", "B"}, "read", utc("1970-01-01 00:00:00")},
                  {"c2", "AI-tjänst", {}, "drafts", std::nullopt},
                  {"c3", "AI-tjänst", {}, "admin", utc("2024-05-01 10:00:00")},
                  {"", "AI-tjänst", {}, "drafts", std::nullopt},
              }));
    // A count of seconds this large comes out as no time, not as an overflowed one.
    EXPECT_EQ(
        RelayAnswers::connections(json(R"([{"createdAt":9223372036854775807}])")).front().createdAt,
        std::nullopt);
}

// A relay's megabytes never reach a window: names are cut, ids past their bound count as missing,
// and a code or address, which cutting would make wrong, refuses the answer without quoting it.
TEST(RelayAnswersTest, TextsAreBoundedAsTheyAreRead)
{
    const std::string huge(3 * 1024 * 1024, 'x');
    const std::string cut = std::string(RelayAnswers::longestName, 'x') + "…";
    // Encodes the text as a JSON string, quotes included, to be set into a raw literal.
    const auto quoted = [](const std::string& text) {
        return JSONValue(text).encoded();
    };

    // One entry holds the fields of both a connection and a camera link, so the same list can go
    // through both readers below.
    const JSONValue list = json("["
                                + JSONValue(JSONValue::Object{
                                                {"id", huge},
                                                {"client", huge},
                                                {"companies", JSONValue::Array{huge, "A"}},
                                                {"permission", huge},
                                                {"label", huge},
                                                {"companyId", huge},
                                            })
                                      .encoded()
                                + "]");
    // The oversized id reads as missing and the oversized company is dropped while "A" stays;
    // client and permission are cut and end in an ellipsis.
    EXPECT_EQ(RelayAnswers::connections(list),
              (std::vector<Connection>{{"", cut, {"A"}, cut, std::nullopt}}));
    EXPECT_EQ(RelayAnswers::cameraLinks(list),
              (std::vector<CameraLink>{{"", cut, "", std::nullopt}}));
    // A name of exactly the longest length stays whole and gets no ellipsis.
    const std::string atBound(RelayAnswers::longestName, 'y');
    EXPECT_EQ(
        RelayAnswers::cameraLinks(json(R"([{"label":)" + quoted(atBound) + "}]")).front().label,
        atBound);

    // Each refusal names the field and its bound, never the text itself, which could be megabytes
    // long.
    const struct
    {
        const char* what;
        std::function<void()> read;
        RelayErrorCase failure;
    } refusals[] = {
        {"a 3 MB pairing code",
         [&] { RelayAnswers::pairing(json(R"({"code":)" + quoted(huge) + "}")); },
         RelayError::TextTooLong{"code", RelayAnswers::longestCode}},
        {"a code one past its bound",
         [&] {
             RelayAnswers::pairing(json(
                 R"({"code":)" + quoted(std::string(RelayAnswers::longestCode + 1, '7')) + "}"));
         },
         RelayError::TextTooLong{"code", RelayAnswers::longestCode}},
        {"a 3 MB connector address",
         [&] { RelayAnswers::pairing(json(R"({"connectorUrl":)" + quoted(huge) + "}")); },
         RelayError::TextTooLong{"connectorUrl", RelayAnswers::longestAddress}},
        {"a 3 MB camera-link address",
         [&] { RelayAnswers::newCameraLink(json(R"({"id":"l1","url":)" + quoted(huge) + "}")); },
         RelayError::TextTooLong{"url", RelayAnswers::longestAddress}},
        {"a 3 MB camera-link id",
         [&] {
             RelayAnswers::newCameraLink(
                 json(R"({"id":)" + quoted(huge) + R"(,"url":"https://r.example/c"})"));
         },
         RelayError::TextTooLong{"id", RelayAnswers::longestId}},
    };

    for (const auto& c : refusals) {
        SCOPED_TRACE(c.what);
        EXPECT_THAT(c.read, ThrowsCase<RelayError>(c.failure));
    }
    EXPECT_EQ(RelayError(RelayError::TextTooLong{"code", 64}).errorDescription(),
              "Reläet skickade för lång text i code (högst 64 tecken).");
    // At its bound a code is taken unchanged; one more character is refused in the table above.
    EXPECT_EQ(RelayAnswers::pairing(
                  json(R"({"code":)" + quoted(std::string(RelayAnswers::longestCode, '7')) + "}"))
                  .code.size(),
              RelayAnswers::longestCode);
}

// Each network failure is shown to the user under what could not be done: it says what to do.
TEST(RelayAnswersTest, EveryNetworkFailureSaysWhatToDo)
{
    // The second value is the library's own description of the failure. Left empty it adds nothing
    // to the sentence; otherwise it appears in brackets, as in the last case.
    const struct
    {
        RelayError::Network failure;
        const char* text;
    } cases[] = {
        {{NetworkFailure::unreachable, ""},
         "Kunde inte nå reläet. Kontrollera internetanslutningen."},
        {{NetworkFailure::timedOut, ""}, "Reläet svarade inte i tid. Försök igen om en stund."},
        {{NetworkFailure::insecure, ""},
         "Den krypterade förbindelsen med reläet kunde inte upprättas. Kontrollera att datorns "
         "klocka går rätt och försök igen, eller försök från ett annat nätverk."},
        {{NetworkFailure::connectionLost, ""},
         "Förbindelsen med reläet bröts. Försök igen om en stund."},
        {{NetworkFailure::other, ""}, "Nätverksfel mot reläet. Försök igen om en stund."},
        {{NetworkFailure::other, "Host requires authentication"},
         "Nätverksfel mot reläet (Host requires authentication). Försök igen om en stund."},
    };

    for (const auto& c : cases)
        EXPECT_EQ(RelayError(c.failure).errorDescription(), c.text);
}

// A refusal says what happened: a relay never asked is said off, and what is gone is not to be
// tried again.
TEST(RelayAnswersTest, RefusalsSayWhatHappened)
{
    // Status 0 stands for an answer that could not be used at all. For 404 and 410 the sentence
    // must not advise another attempt, unlike for 503.
    const struct
    {
        RelayErrorCase failure;
        const char* text;
    } cases[] = {
        {RelayError::SwitchedOff{},
         "Anslutningen till reläet är avstängd. Slå på ”Anslut till Varnolts server” "
         "(Inställningar → Anslutningar)."},
        {RelayError::Server{503}, "Reläet svarade med fel 503. Försök igen om en stund."},
        {RelayError::Server{0},
         "Reläet gav inget svar som går att använda. Försök igen om en stund."},
        {RelayError::Server{404},
         "Reläet svarade med fel 404: det som efterfrågades finns inte där."},
        {RelayError::Server{410},
         "Reläet svarade med fel 410: det som efterfrågades finns inte där."},
    };

    for (const auto& c : cases)
        EXPECT_EQ(RelayError(c.failure).errorDescription(), c.text);
}

// Names the relay gives are shown and stored without what could turn their line around.
TEST(RelayAnswersTest, NamesAreCleanedOfControlAndDirectionCharacters)
{
    // The escapes reach the JSON parser as written, since the literals are raw. With U+202E left
    // in, "ChattpG" could be displayed as "ChatGpt".
    const JSONValue list =
        json(R"([{"id":"c1","client":"Chat\u202EtpG","label":"\u2066Min telefon\u2069\u0007"},)"
             R"({"id":"c2","client":"\u202E\u0085","label":" \u200E "}])");
    const auto connections = RelayAnswers::connections(list);
    ASSERT_EQ(connections.size(), 2U);
    EXPECT_EQ(connections[0].client, "ChattpG");
    // A name with nothing left after cleaning takes the same default as a missing one, and so does
    // the label of only spaces and a direction mark below.
    EXPECT_EQ(connections[1].client, "AI-tjänst");
    const auto phones = RelayAnswers::cameraLinks(list);
    ASSERT_EQ(phones.size(), 2U);
    EXPECT_EQ(phones[0].label, "Min telefon");
    EXPECT_EQ(phones[1].label, "iPhone");
}

TEST(RelayAnswersTest, CameraLinksReadTheirTimeAsAnIsoStampWithAZone)
{
    // An object where the list should be gives no links and no error.
    EXPECT_TRUE(RelayAnswers::cameraLinks(json(R"({"id":"x"})")).empty());
    // 12:00 at +02:00 is 10:00 UTC, and milliseconds survive. A stamp without a zone names no
    // certain instant, so it gives none; neither does a number, although connections do read their
    // time from one.
    EXPECT_EQ(RelayAnswers::cameraLinks(json(R"([
            {"id":"l1","label":"Kontorets telefon","companyId":"C","createdAt":"2024-05-01T12:00:00+02:00"},
            {"id":"l2","createdAt":"2024-05-01T10:00:00.250Z"},
            {"id":"l3","createdAt":"2024-05-01 10:00:00"},
            {"id":"l4","createdAt":1714557600}
        ])")),
              (std::vector<CameraLink>{
                  {"l1", "Kontorets telefon", "C", utc("2024-05-01 10:00:00")},
                  {"l2", "iPhone", "", utc("2024-05-01 10:00:00.250")},
                  {"l3", "iPhone", "", std::nullopt},
                  {"l4", "iPhone", "", std::nullopt},
              }));
    // No zone, a thirteenth month, a word and an empty text: each gives no time and none of them
    // throws.
    for (const char* text : {"2024-05-01T10:00:00", "2024-13-01T10:00:00Z", "igår", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(RelayAnswers::isoInstant(text), std::nullopt);
    }
}

TEST(RelayAnswersTest, ANewCameraLinkNeedsItsIdAndAValidAddress)
{
    EXPECT_EQ(RelayAnswers::newCameraLink(json(R"({"id":"l1","url":"https://r.example/c/l1"})")),
              (RelayClient::NewCameraLink{"l1", "https://r.example/c/l1"}));
    // There is no default for an id or an address here, so each of these fails as an unusable
    // answer. The id 1 shows that a number is not turned into text.
    for (const char* answer : {R"({"id":"l1","url":""})",
                               R"({"id":"l1"})",
                               R"({"url":"https://r.example/c/l1"})",
                               R"({"id":1,"url":"https://r.example/c/l1"})",
                               R"({"id":"l1","url":"inte en adress"})",
                               R"([])"}) {
        SCOPED_TRACE(answer);
        EXPECT_THAT([&] { RelayAnswers::newCameraLink(json(answer)); },
                    ThrowsCase<RelayError>(RelayError::Server{0}));
    }
}

} // namespace
} // namespace varnolt

/*
 * Checks the Swedish texts that describe a connection and the relay's state, through plain
 * function calls with no window, session or relay. Each test walks a table of cases, and
 * SCOPED_TRACE names the row that fails. Company names are looked up in one constant list that
 * holds the awkward cases: a repeated id and an entry without a name.
 */
#include "features/Connections/ConnectionTexts.h"

#include <gtest/gtest.h>

namespace varnolt {
namespace {

using namespace ConnectionTexts;

// The id a occurs twice and the expected texts use Alfa AB, so a lookup must stop at the first
// match.
const std::vector<CompanyLibrary::Entry> entries{
    {"a", std::string("Alfa AB"), std::nullopt},
    {"b", std::string("Beta HB"), std::nullopt},
    {"n", std::nullopt, std::nullopt},
    {"a", std::string("Alfa igen"), std::nullopt},
};

TEST(ConnectionTextsTest, CompanyNamesInTheGivenOrder)
{
    const struct
    {
        std::vector<std::string> ids;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{"b", "a"}, "Beta HB, Alfa AB"},
        {{"x"}, "okänt företag"},
        {{"n", "a"}, "okänt företag, Alfa AB"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(names(c.ids, entries), c.text);
    }
}

TEST(ConnectionTextsTest, PermissionWordIsReadOnlyForReadAlone)
{
    // The match is exact: an empty word and READ in capitals both get the wording for drafts.
    const struct
    {
        std::string permission;
        std::string detail;
    } cases[] = {
        {"read", "Läser · Alfa AB"},
        {"drafts", "Läser och skapar utkast · Alfa AB"},
        {"", "Läser och skapar utkast · Alfa AB"},
        {"READ", "Läser och skapar utkast · Alfa AB"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.permission);
        EXPECT_EQ(connectionDetail({"c1", "ChatGPT", {"a"}, c.permission, std::nullopt}, entries),
                  c.detail);
    }
    // With no companies the name list is empty, while the separator and its trailing space stay.
    EXPECT_EQ(connectionDetail({"c1", "ChatGPT", {}, "read", std::nullopt}, entries), "Läser · ");
}

TEST(ConnectionTextsTest, StatusLabelForEachState)
{
    using Tone = StatusLabel::Tone;

    const struct
    {
        std::optional<RelayClient::Status> status;
        StatusLabel label;
    } cases[] = {
        {std::nullopt, {"Ansluter…", "arrow.triangle.2.circlepath", Tone::secondary}},
        {RelayClient::Connecting{}, {"Ansluter…", "arrow.triangle.2.circlepath", Tone::secondary}},
        {RelayClient::Connected{}, {"Ansluten", "checkmark.circle.fill", Tone::green}},
        {RelayClient::Offline{"Servern svarar inte."},
         {"Inte ansluten: Servern svarar inte.", "exclamationmark.triangle", Tone::orange}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label.text);
        EXPECT_EQ(statusLabel(c.status), c.label);
        // The expected label doubles as the answer: of the four cases, Connected alone has the
        // green tone.
        EXPECT_EQ(isConnected(c.status), c.label.tone == Tone::green);
    }
}

} // namespace
} // namespace varnolt

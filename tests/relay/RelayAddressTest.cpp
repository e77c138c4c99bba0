/*
 * Pins down how a relay's base address and the ids it hands out become URLs. checkedBase comes
 * first: it accepts or refuses the address as typed, and its result is what the route, WebSocket
 * and account functions are given. The id test stands apart and checks that an id can fill one
 * path segment and never more.
 */
#include "relay/RelayAddress.h"

#include <gtest/gtest.h>

#include "relay/RelayError.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::ThrowsCase;

// Compares the percent-escaped form, not the more readable one Qt gives by default.
std::string text(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded).toStdString();
}

TEST(RelayAddressTest, WebSocketAddressKeepsHostAndPortAndSwapsTheScheme)
{
    struct Case
    {
        const char* base;
        const char* expected;
    };

    const Case cases[] = {
        {"http://127.0.0.1:8787", "ws://127.0.0.1:8787/device/connect"},
        {"http://localhost:8787/", "ws://localhost:8787/device/connect"},
        {"https://relay.example.se", "wss://relay.example.se/device/connect"},
        {"https://relay.example.se:8443/relay", "wss://relay.example.se:8443/relay/device/connect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(
            text(RelayAddress::webSocketURL(RelayAddress::checkedBase(c.base), "/device/connect")),
            c.expected);
    }
}

TEST(RelayAddressTest, RoutesFollowTheBasePathWithOrWithoutTheirLeadingSlash)
{
    QUrl base = RelayAddress::checkedBase("https://relay.example.se/relay");
    EXPECT_EQ(text(RelayAddress::routeURL(base, "/device/pairing")),
              "https://relay.example.se/relay/device/pairing");
    EXPECT_EQ(text(RelayAddress::routeURL(base, "device/register")),
              "https://relay.example.se/relay/device/register");
    // A base with a trailing slash must give the same route as one without: no doubled slash and
    // no missing one.
    QUrl slashed = RelayAddress::checkedBase("https://relay.example.se/relay/");
    EXPECT_EQ(text(RelayAddress::routeURL(slashed, "/device/pairing")),
              "https://relay.example.se/relay/device/pairing");
}

TEST(RelayAddressTest, TheAccountIsTheHostWithoutPort)
{
    EXPECT_EQ(RelayAddress::account(RelayAddress::checkedBase("http://127.0.0.1:8787/x")),
              "127.0.0.1");
    // The host comes out in lower case, and an international name in its ASCII form, so one relay
    // written in two ways has one account.
    EXPECT_EQ(RelayAddress::account(RelayAddress::checkedBase("https://Relay.Example.se:443")),
              "relay.example.se");
    EXPECT_EQ(RelayAddress::account(RelayAddress::checkedBase("https://räksmörgås.se")),
              "xn--rksmrgs-5wao1o.se");
}

TEST(RelayAddressTest, TheTokenGoesOnlyOverHttpsOrToThisComputer)
{
    for (const char* address : {"https://relay.example.se",
                                "http://localhost:9000",
                                "http://127.0.0.1:9000",
                                "http://127.8.9.10",
                                "http://[::1]:9000/relay"}) {
        SCOPED_TRACE(address);
        EXPECT_NO_THROW(RelayAddress::checkedBase(address));
    }
    // localhost.example.se only begins like a loopback name, so a prefix comparison would not do.
    // The error carries the address exactly as it was given.
    for (const char* address : {"http://relay.example.se",
                                "http://192.168.1.10:9000",
                                "http://localhost.example.se",
                                "ws://127.0.0.1:9000",
                                "ftp://relay.example.se",
                                "relay.example.se",
                                "https://",
                                ""}) {
        SCOPED_TRACE(address);
        EXPECT_THAT([&] { RelayAddress::checkedBase(address); },
                    ThrowsCase<RelayError>(RelayError::InsecureAddress{address}));
    }
}

TEST(RelayAddressTest, AnIdIsOneEncodedSegmentOrRefused)
{
    struct Case
    {
        std::string id;
        std::optional<std::string> segment;
    };

    // Characters such as + and & are escaped, but separators and percent signs are refused: an
    // escaped slash could be decoded again on the way. The explicit length 3 keeps the zero byte
    // in its text, and "\xff" is not valid UTF-8.
    const Case cases[] = {
        {"c-42_x.y~z", "c-42_x.y~z"},
        {"a b", "a%20b"},
        {"kvitto+1&2=3;4", "kvitto%2B1%262%3D3%3B4"},
        {"åäö", "%C3%A5%C3%A4%C3%B6"},
        {"...", "..."},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"../device/connections", std::nullopt},
        {"a/b", std::nullopt},
        {"a\\b", std::nullopt},
        {"a?b=1", std::nullopt},
        {"a#b", std::nullopt},
        {"%2e%2e", std::nullopt},
        {"a%2Fb", std::nullopt},
        {"a\nb", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"\xff", std::nullopt},
        {std::string(257, 'a'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The yes-or-no question and the conversion must agree on each id.
        EXPECT_EQ(RelayAddress::isPlainId(c.id), c.segment.has_value());
        if (c.segment)
            EXPECT_EQ(RelayAddress::idSegment(c.id), *c.segment);
        else
            EXPECT_THAT([&] { RelayAddress::idSegment(c.id); },
                        ThrowsCase<RelayError>(RelayError::InvalidId{c.id}));
    }
    // The longest id taken; the table's 257 characters are one too many.
    EXPECT_EQ(RelayAddress::idSegment(std::string(256, 'a')), std::string(256, 'a'));
}

} // namespace
} // namespace varnolt

#include "mcp/protocol/MessageBounds.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/foundation/Text.h"
#include "mcp/JSONValue.h"

namespace varnolt {
namespace {

// What the JSON reader makes of the text between a string's quotes; absent when it refuses it.
std::optional<std::string> readByTheParser(std::string_view text)
{
    try {
        return *JSONValue::parse("\"" + std::string(text) + "\"").string();
    } catch (const JSONParseError&) {
        return std::nullopt;
    }
}

// The text decoded in the pieces given, judged whole as the standard input reader judges it.
std::optional<std::string> decodedInPieces(const std::vector<std::string_view>& pieces)
{
    StringDecoder decoder;
    std::string out;
    for (std::string_view piece : pieces)
        if (!decoder.decode(piece, out))
            return std::nullopt;
    if (!decoder.finish() || !text::isValidUtf8(out))
        return std::nullopt;
    return out;
}

// However the bytes arrive, whole, cut anywhere or one by one, a string's text decodes exactly as
// the JSON reader reads it, and what the reader refuses is refused.
TEST(StringDecoderTest, DecodesInAnyPiecesExactlyAsTheJSONReaderReads)
{
    const struct
    {
        const char* what;
        std::string_view text;
    } cases[] = {
        {"empty", ""},
        {"plain text and UTF-8", "Kontorsmaterial åäö 😀 \x7f"},
        {"every short escape", R"(\"\\\/\b\f\n\r\t)"},
        {"unicode escapes of either case", R"(\u00e5\u00C5\u20AC\u0041)"},
        {"an escaped NUL", R"(a\u0000b)"},
        {"a surrogate pair", R"(\uD83D\uDE00)"},
        {"a surrogate pair in lower case", R"(x\ud83d\ude00y)"},
        {"the last code point", R"(\uDBFF\uDFFF)"},
        {"an unknown escape", R"(ab\q)"},
        {"an escape of a hex byte", R"(\x41)"},
        {"an upper-case U", R"(\U00e5)"},
        {"too few digits", R"(\u12)"},
        {"a digit that is no digit", R"(\u12G4)"},
        {"a backslash at the end", "abc\\"},
        {"a high surrogate at the end", R"(\uD83D)"},
        {"a high surrogate before a letter", R"(\uD83Dx)"},
        {"a high surrogate before another escape", R"(\uD83D\n)"},
        {"a high surrogate before a character", R"(\uD83D\u0041)"},
        {"two high surrogates", R"(\uD83D\uD83D)"},
        {"a high surrogate with half its pair", R"(\uD83D\uDE)"},
        {"a low surrogate alone", R"(\uDE00)"},
        {"a pair the wrong way round", R"(\uDE00\uD83D)"},
        {"a raw control character", "a\x01"},
        {"a raw tab", "a\tb"},
        {"a raw unit separator", "\x1f"},
        {"a malformed byte", "a\xff"},
        {"a cut character before an escape", "\xc3\\u00e5"},
        {"a stray continuation after an escape", "\\u00e5\xa5"},
        {"an encoded surrogate", "\xed\xa0\xbd"},
        {"an overlong slash", "\xc0\xaf"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> expected = readByTheParser(c.text);
        EXPECT_EQ(decodedInPieces({c.text}), expected);
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut)
            EXPECT_EQ(decodedInPieces({c.text.substr(0, cut), c.text.substr(cut)}), expected)
                << "cut at " << cut;
        std::vector<std::string_view> bytes;
        for (std::size_t at = 0; at < c.text.size(); ++at)
            bytes.push_back(c.text.substr(at, 1));
        EXPECT_EQ(decodedInPieces(bytes), expected);
    }
}

} // namespace
} // namespace varnolt

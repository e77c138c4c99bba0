/*
 * Drives the server's line loop, runStdio, over plain file descriptors and compares the exact
 * bytes it writes with the JSON-RPC answers expected. A typical test writes its input to a file in
 * a temporary directory, opens emptied output and error files beside it, lets the loop run until
 * it returns and then reads both files back. The fixture's server has no tools, which is enough
 * for ping and for refusals; the long-string test builds its own server with one tool and takes
 * its expected answers from handle(). The loop occupies its caller until input ends or fails or
 * output fails, so the hundred-megabyte test feeds its pipe from a second thread.
 */
#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "mcp/MCPServer.h"
#include "support/TestSupport.h"
#include <fcntl.h>
#include <unistd.h>

namespace varnolt {
namespace {

using varnolt::testing::readFile;
using varnolt::testing::TempDir;
using varnolt::testing::writeFile;

// Runs the loop in this process over files standing in for standard input, output and error.
class StdioTransportTest : public ::testing::Test
{
protected:
    // What one finished loop leaves behind: why it stopped, and the full contents of both output
    // files.
    struct Run
    {
        MCPServer::StdioEnd end;
        std::string output;
        std::string error;
    };

    // GoogleTest builds a new fixture for each test, so neither the server nor the directory
    // carries over between tests. Table cases inside one test do share them.
    MCPServer server{"varnolt", "dev", "", {}};
    TempDir dir;

    // The mode 0600 matters only when the flags include O_CREAT. A failed open is recorded with
    // EXPECT_GE, since a fatal ASSERT cannot be used in a function that returns a value; the
    // caller then gets -1 and goes on.
    int openFile(const char* name, int flags)
    {
        int fd = ::open((dir / name).c_str(), flags, 0600);
        EXPECT_GE(fd, 0);
        return fd;
    }

    // The caller keeps ownership of the input descriptor and closes it, so a pipe or a directory
    // can stand in for a file. Only the two output descriptors opened here are closed here.
    Run runWithInputFd(int input)
    {
        // O_TRUNC is what lets one test call this repeatedly: without it, the tail of a longer
        // earlier answer would remain behind a shorter new one.
        int output = openFile("out", O_WRONLY | O_CREAT | O_TRUNC);
        int error = openFile("err", O_WRONLY | O_CREAT | O_TRUNC);
        MCPServer::StdioEnd end = server.runStdio(input, output, error);
        ::close(output);
        ::close(error);
        return {end, readFile(dir / "out"), readFile(dir / "err")};
    }

    // The input goes to the file byte for byte, with no line feed added, so a case can end in the
    // middle of a line.
    Run run(std::string_view input)
    {
        writeFile(dir / "in", input);
        int fd = openFile("in", O_RDONLY);
        Run result = runWithInputFd(fd);
        ::close(fd);
        return result;
    }
};

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Answers are compared as text, not as parsed JSON, so these constants must match the encoder
// exactly: no spaces, and keys in alphabetical order.
const std::string parseError =
    R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";

// A line past a bound, answered with its id when that can be read.
std::string refused(std::string_view id, std::string_view why)
{
    // The id is inserted as JSON text, without quoting: a number or null is passed bare, while a
    // string id must bring its own quotes, as R"("a")" does to give "id":"a".
    return R"({"error":{"code":-32600,"message":")" + std::string(why) + R"("},"id":)"
           + std::string(id) + R"(,"jsonrpc":"2.0"})";
}

// The id is null here because it could not be given back: it was absent, was not reached or was
// itself past a bound.
const std::string tooLarge = refused("null", "Meddelandet är för stort.");
const std::string tooDeep = refused("null", "Meddelandet är för djupt nästlat.");
const std::string pong1 = R"({"id":1,"jsonrpc":"2.0","result":{}})";
const std::string pong2 = R"({"id":2,"jsonrpc":"2.0","result":{}})";

// Blank lines, notifications and batches made only of notifications produce no output line. One CR
// before the line feed counts as part of the line end, so "\r\n" is blank, but in "\r\r\n" a CR is
// left over and the line is a parse error.
TEST_F(StdioTransportTest, AnswersEachLineOnALineOfItsOwnInOrder)
{
    struct Case
    {
        const char* name;
        std::string input;
        // All that is written for the whole input. An answer ends with a line feed even when the
        // last input line had none.
        std::string output;
    };

    // The bounds are approached from both sides where it matters. A number may have 1024
    // characters, counting all of them: "0." plus 1022 digits passes, and 1025 digits is refused.
    // Many small values count as structure, so 600,001 zeros are refused, while two million
    // characters inside one string are not. A refusal still carries an id found before or after
    // the offending part, even past a long string with a bad escape, but an id of 70,000
    // characters is replaced by null. Several cases add a second request to show that reading
    // resumes at the next line.
    const Case cases[] = {
        {"empty input", "", ""},
        {"one request", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n", pong1 + "\n"},
        {"several at once",
         "{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n",
         pong1 + "\n" + pong2 + "\n"},
        {"blank lines skipped",
         "\n   \n\t\t\n \t \n{\"id\":1,\"method\":\"ping\"}\n\n",
         pong1 + "\n"},
        {"blanks around a value", "  {\"id\":1,\"method\":\"ping\"}\t \n", pong1 + "\n"},
        {"not JSON", "{oops\n{\"id\":2,\"method\":\"ping\"}\n", parseError + "\n" + pong2 + "\n"},
        {"a notification writes nothing",
         "{\"method\":\"notifications/initialized\"}\n{\"id\":2,\"method\":\"ping\"}\n",
         pong2 + "\n"},
        {"a batch on one line",
         "[{\"id\":1,\"method\":\"ping\"},{\"method\":\"x\"},{\"id\":2,\"method\":\"ping\"}]\n",
         "[" + pong1 + "," + pong2 + "]\n"},
        {"a batch of notifications", "[{\"method\":\"x\"}]\n", ""},
        {"the last line without a line feed", "{\"id\":1,\"method\":\"ping\"}", pong1 + "\n"},
        {"line ends of CR LF",
         "{\"id\":1,\"method\":\"ping\"}\r\n\r\n{\"id\":2,\"method\":\"ping\"}\r\n",
         pong1 + "\n" + pong2 + "\n"},
        {"a bare CR is not blank", "\r\r\n", parseError + "\n"},
        {"neither request nor notification", "{}\n", "null\n"},
        {"two values on a line", "{\"id\":1,\"method\":\"ping\"} {}\n", parseError + "\n"},
        {"nested beyond the limit",
         std::string(129, '[') + std::string(129, ']') + "\n",
         tooDeep + "\n"},
        {"deeply nested garbage",
         std::string(100000, '[') + "\n{\"id\":1,\"method\":\"ping\"}\n",
         tooDeep + "\n" + pong1 + "\n"},
        {"nested arrays after the id",
         "{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"params\":" + std::string(10000, '[')
             + std::string(10000, ']') + ",\"method\":\"ping\"}\n",
         refused(R"("a")", "Meddelandet är för djupt nästlat.") + "\n"},
        {"the id after what is past a bound",
         "{\"x\":" + std::string(1025, '7') + ",\"id\":3}\n",
         refused("3", "Meddelandet är för stort.") + "\n"},
        {"a number past its bound",
         "{\"id\":" + std::string(1025, '7')
             + ",\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n",
         tooLarge + "\n" + pong2 + "\n"},
        {"a number at its bound",
         "{\"id\":1,\"method\":\"ping\",\"x\":0." + std::string(1022, '7') + "}\n",
         pong1 + "\n"},
        {"structure past its bound, many small values",
         "[" + repeated("0,", 600'000) + "0]\n{\"id\":2,\"method\":\"ping\"}\n",
         tooLarge + "\n" + pong2 + "\n"},
        {"a long text is no structure",
         "{\"id\":1,\"method\":\"ping\",\"x\":\"" + std::string(2'000'000, '7') + "\\\"\"}\n",
         pong1 + "\n"},
        {"an id too long to answer with, before what is past a bound",
         "{\"id\":\"" + std::string(70'000, 'i') + "\",\"x\":" + std::string(1025, '7') + "}\n",
         tooLarge + "\n"},
        {"the id after a long string that cannot be read, before what is past a bound",
         "{\"x\":\"" + std::string(70'000, 's') + "\\q\",\"id\":4,\"y\":" + std::string(1025, '7')
             + "}\n",
         refused("4", "Meddelandet är för stort.") + "\n"},
        {"the id after a long string, before what is past a bound",
         "{\"x\":\"" + std::string(70'000, 's') + "\",\"id\":4,\"y\":" + std::string(1025, '7')
             + "}\n",
         refused("4", "Meddelandet är för stort.") + "\n"},
        {"a last line past its bound without a line feed",
         "{\"id\":1,\"method\":\"ping\"}\n" + std::string(2000, '7'),
         pong1 + "\n" + tooLarge + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run result = run(c.input);
        // Even parse errors and refusals leave the loop running to the end of its input; they are
        // answered on output and write nothing to the error file.
        EXPECT_EQ(result.end, MCPServer::StdioEnd::endOfInput);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.error, "");
    }
}

// Ping returns its id, so a 300,000-character id shows that the line survived reading in full. A
// valid request gets such an id back, though a refusal replaces one of 70,000 characters with
// null.
TEST_F(StdioTransportTest, ALongLineIsReadWhole)
{
    std::string text(300'000, 'x');
    Run result = run("{\"id\":\"" + text + "\",\"method\":\"ping\"}\n");
    EXPECT_EQ(result.output, "{\"id\":\"" + text + "\",\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

// Long strings are taken out of a line as it arrives and put back in their places: what the tools
// get is exactly what the JSON reader makes of the whole line, escapes, keys, batches and faults
// included.
TEST_F(StdioTransportTest, LongStringsArriveAsTheJSONReaderReadsThem)
{
    // Hash and encoded size together expose a changed, lost or misplaced byte in the arguments
    // without sending megabytes back in the answer.
    MCPTool digest{"digest",
                   "Answers with what it was given, in short.",
                   JSONValue::parse(R"({"type":"object"})"),
                   true,
                   false,
                   [](const JSONValue& arguments, const AccessContext&) {
                       return MCPTool::text(JSONValue::Object{
                           {"hash", std::to_string(arguments.hash())},
                           {"bytes", static_cast<std::int64_t>(arguments.encoded().size())}});
                   }};
    const MCPServer echoing("varnolt", "dev", "", {digest});
    // The arguments are pasted in as raw text, so a case can pass broken JSON and the whole line
    // becomes broken with it.
    const auto call = [](std::int64_t id, const std::string& arguments) {
        return R"({"jsonrpc":"2.0","id":)" + std::to_string(id)
               + R"(,"method":"tools/call","params":{"name":"digest","arguments":)" + arguments
               + "}}";
    };
    // Each piece is 16 bytes in UTF-8, ten digits and three two-byte letters, which makes
    // 1,280,000 bytes in all.
    const std::string megabytes = repeated("0123456789åäö", 80'000);
    const std::string piece(1024 * 1024, 'p');
    // Over a megabyte of escapes of every kind, in a run of an odd length so that the line's
    // pieces are cut inside them.
    const std::string escapes = repeated(R"(\"\\\/\b\f\n\r\t\u00e5\uD83D\uDE00\u0000åx)", 26'000);

    // The table holds no expected answers, because each is computed from its own line below.
    // Lengths 65535 and 65536 lie on either side of the point where a string is taken out of the
    // line. The faulty strings put their error after, before or between long stretches, so it must
    // be noticed wherever it falls.
    const struct
    {
        const char* what;
        std::string line;
    } cases[] = {
        {"a long value", call(1, R"({"x":")" + megabytes + R"("})")},
        {"a long key", call(2, R"({")" + megabytes + R"(":1})")},
        {"two long strings and short ones between",
         call(3, R"({"a":")" + megabytes + R"(","b":"kort","c":[")" + piece + R"(",1]})")},
        {"an escape after a megabyte", call(4, R"({"x":")" + piece + piece + R"(\"\u00e5\n"})")},
        {"an escape at the start", call(5, R"({"x":"\/)" + megabytes + R"("})")},
        {"a string just under the length taken",
         call(6, R"({"x":")" + std::string(65535, 'k') + R"("})")},
        {"a string of the length taken", call(7, R"({"x":")" + std::string(65536, 'k') + R"("})")},
        {"a batch",
         "[" + call(8, R"({"x":")" + megabytes + R"("})") + ","
             + call(9, R"({"y":")" + piece + R"("})") + "]"},
        {"a tab in a long string", call(10, R"({"x":")" + piece + "\\t" + piece + R"("})")},
        {"a raw tab in a long string", call(11, R"({"x":")" + piece + "\t" + piece + R"("})")},
        {"a malformed byte in a long string", call(12, R"({"x":")" + piece + "\xff" + R"("})")},
        {"a long string that never ends", call(13, R"({"x":")" + piece + piece)},
        {"a long id", R"({"jsonrpc":"2.0","method":"ping","id":")" + megabytes + R"("})"},
        {"escapes all through a long value", call(14, R"({"x":")" + escapes + R"("})")},
        {"escapes all through a long key",
         call(15, R"({")" + escapes + R"(":[")" + escapes + R"("]})")},
        {"an unknown escape in a long string",
         call(16, R"({"x":")" + piece + R"(\q)" + piece + R"("})")},
        {"a lone high surrogate in a long string",
         call(17, R"({"x":")" + escapes + R"(\uD83Dx"})")},
        {"a lone low surrogate in a long string", call(18, R"({"x":"\uDE00)" + piece + R"("})")},
        {"an escape left open at a long string's end", call(19, R"({"x":")" + piece + R"(\u12"})")},
        {"a malformed byte after a megabyte of escapes",
         call(20, R"({"x":")" + escapes + "\xc3" + R"(\u00e5"})")},
        {"a raw control character among escapes",
         call(21, R"({"x":")" + escapes + "\x01" + escapes + R"("})")},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string expected;
        try {
            // The reference answer parses the whole line at once, bypassing the loop. The result
            // is dereferenced directly, which needs every line that parses to contain a request
            // with an id; a line of notifications would have no answer.
            expected = echoing.handle(JSONValue::parse(c.line), AccessContext::local())->encoded();
        } catch (const JSONParseError&) {
            expected = parseError;
        }
        writeFile(dir / "in", c.line + "\n");
        const int input = openFile("in", O_RDONLY);
        const int output = openFile("out", O_WRONLY | O_CREAT | O_TRUNC);
        const int error = openFile("err", O_WRONLY | O_CREAT | O_TRUNC);
        // The fixture's run() would use the server without tools, so the descriptors are opened
        // and closed here instead.
        echoing.runStdio(input, output, error);
        ::close(input);
        ::close(output);
        ::close(error);
        EXPECT_EQ(readFile(dir / "out"), expected + "\n");
    }
}

// The number is 100 pieces of 1 MiB, 104,857,600 digits. Peak memory may grow by less than 64 MiB,
// so a loop that stored the line before refusing it would fail.
TEST_F(StdioTransportTest, ANumberOfAHundredMegabytesIsRefusedWithoutBeingHeld)
{
    // The peak is reset before the starting value is read, so earlier tests with large inputs do
    // not hide growth in this one. Where the reset is not possible, only the answers are checked.
    const bool measured = testing::resetPeakMemory();
    const std::uint64_t before = testing::peakMemory();

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // A pipe holds far less than this input, so writing it all before starting the loop would
    // block for ever. The thread closes the writing end when done, which is what gives the loop
    // its end of input.
    std::thread client([writing = ends[1]] {
        auto put = [writing](std::string_view bytes) {
            while (!bytes.empty()) {
                // A write to a pipe may take only part of the bytes, so the rest is offered again
                // until nothing remains.
                ssize_t count = ::write(writing, bytes.data(), bytes.size());
                if (count <= 0)
                    return;
                bytes.remove_prefix(static_cast<std::size_t>(count));
            }
        };
        const std::string digits(1 << 20, '7');
        put("{\"jsonrpc\":\"2.0\",\"id\":");
        for (int i = 0; i < 100; ++i)
            put(digits);
        // The ping after the oversized line must still be answered, which shows that the remaining
        // digits were skipped up to the line feed.
        put(",\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n");
        ::close(writing);
    });
    Run result = runWithInputFd(ends[0]);
    client.join();
    ::close(ends[0]);
    EXPECT_EQ(result.output, tooLarge + "\n" + pong2 + "\n");
    if (measured) {
        EXPECT_LT(testing::peakMemory() - before, std::uint64_t{64} * 1024 * 1024);
    }
}

// A failed read must be told apart from an ordinary end of input, both in the returned value and
// by a message on the error descriptor, with nothing written to output.
TEST_F(StdioTransportTest, AReadFailureIsReportedOnStandardError)
{
    // Reading a directory fails with EISDIR.
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    Run result = runWithInputFd(fd);
    ::close(fd);
    EXPECT_EQ(result.end, MCPServer::StdioEnd::readFailed);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error, "varnolt-mcp: Is a directory\n");
}

TEST_F(StdioTransportTest, EndsWhenTheClientHasClosedStandardOutput)
{
    // The real program dies of SIGPIPE here; without it, the loop must stop by itself.
    struct sigaction ignore = {};
    // Signal handling belongs to the whole process, so the earlier setting is kept here and put
    // back at the end for the tests that follow.
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);

    writeFile(dir / "in", "{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n");
    int input = openFile("in", O_RDONLY);
    int pipeEnds[2];
    // Closing the reading end before the loop starts makes its first write fail with EPIPE, with
    // no dependence on timing.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    int error = openFile("err", O_WRONLY | O_CREAT | O_TRUNC);
    MCPServer::StdioEnd end = server.runStdio(input, pipeEnds[1], error);
    ::close(pipeEnds[1]);
    ::close(input);
    ::close(error);
    ::sigaction(SIGPIPE, &previous, nullptr);

    EXPECT_EQ(end, MCPServer::StdioEnd::writeFailed);
}

} // namespace
} // namespace varnolt

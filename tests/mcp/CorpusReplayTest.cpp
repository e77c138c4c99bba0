// Replays the JSON-RPC lines in tests/corpus/jsonrpc/ against a real company under the
// sanitizers; the fuzz target in fuzz/ grows the folder.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ToolFixture.h"
#include "mcp/JSONValue.h"

namespace varnolt {
namespace {

class JSONRPCCorpusTest : public testing::ToolFixture
{};

TEST_F(JSONRPCCorpusTest, EveryLineIsAnsweredOrRefused)
{
    testing::forEachCorpusFile(
        "jsonrpc",
        [&](const std::string& bytes) {
            std::size_t start = 0;
            while (start < bytes.size()) {
                const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
                const std::string_view line = std::string_view(bytes).substr(start, end - start);
                start = end + 1;
                JSONValue message;
                try {
                    message = JSONValue::parse(line);
                } catch (const JSONParseError&) {
                    continue;
                }
                // What a parsed value writes out is JSON again, and settles after one more
                // round (a whole floating-point value is written without a fraction, so -0.0 and
                // 1e2 come back as integers).
                const std::string text = JSONValue::parse(message.encoded()).encoded();
                EXPECT_EQ(JSONValue::parse(text).encoded(), text);
                for (const AccessContext& access :
                     {AccessContext::local(), testing::relayed({companyId}, false)}) {
                    const auto answer = server.handle(message, access);
                    if (answer) {
                        EXPECT_NO_THROW(JSONValue::parse(answer->encoded()));
                    }
                }
            }
        },
        10);
}

} // namespace
} // namespace varnolt

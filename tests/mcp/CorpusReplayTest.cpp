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
                // A parsed value writes out as text that reads back to the same value.
                EXPECT_EQ(JSONValue::parse(message.encoded()), message);
                for (const AccessContext& access :
                     {AccessContext::local(), testing::relayed({companyId}, false)}) {
                    const auto answer = server.handle(message, access);
                    if (answer) {
                        EXPECT_EQ(JSONValue::parse(answer->encoded()), *answer);
                    }
                }
            }
        },
        10);
}

} // namespace
} // namespace varnolt

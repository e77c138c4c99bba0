#include "ui/Icons.h"

#include <set>

#include <gtest/gtest.h>

namespace varnolt {
namespace {

// Offscreen there is no icon theme: every symbol must still draw through its fallback.
TEST(IconsTest, EverySymbolDrawsWithoutATheme)
{
    std::set<std::string_view> seen;
    for (const SymbolIcon& entry : symbolIcons()) {
        SCOPED_TRACE(std::string(entry.symbol));
        EXPECT_TRUE(seen.insert(entry.symbol).second) << "listed twice";
        EXPECT_FALSE(symbolIcon(entry.symbol).pixmap(16, 16).isNull());
    }
    EXPECT_TRUE(symbolIcon("no.such.symbol").isNull());
}

} // namespace
} // namespace varnolt

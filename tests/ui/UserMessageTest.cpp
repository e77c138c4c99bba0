#include "ui/UserMessage.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QWidget>

#include "support/UserMessageCases.h"
#include "ui/ErrorAlert.h"

namespace varnolt {
namespace {

// The app's caller of the translator: the alert a screen shows for a failure.
TEST(UserMessageTest, TheAlertSaysEveryErrorAUserCanMeetInSwedish)
{
    QWidget screen;
    screen.show();
    ErrorAlert alert(&screen);
    for (const auto& c : testing::userMessageCases()) {
        SCOPED_TRACE(c.name);
        alert.setError(c.error);
        ASSERT_NE(alert.box(), nullptr);
        EXPECT_EQ(alert.box()->text().toStdString(), c.expected);
    }
    alert.clear();
}

} // namespace
} // namespace varnolt

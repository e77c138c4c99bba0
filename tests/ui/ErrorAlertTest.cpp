#include "ui/ErrorAlert.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace varnolt {
namespace {

TEST(ErrorAlertTest, MessageCutsADatabaseConstraintDownToItsOwnText)
{
    struct Case
    {
        const char* name;
        const char* description;
        const char* expected;
    } cases[] = {
        {"plain Swedish message",
         "Verifikationen balanserar inte.",
         "Verifikationen balanserar inte."},
        {"trigger message with statement",
         "SQLite error 19: Bokförda verifikationer kan inte ändras - while executing `UPDATE x`",
         "Bokförda verifikationer kan inte ändras"},
        {"no statement part", "SQLite error 19: Låst period", "Låst period"},
        {"empty message", "SQLite error 19:  - while executing `DELETE FROM a`", ""},
        {"cut at the first statement marker",
         "SQLite error 19: A - while executing B - while executing `SQL`",
         "A"},
        {"other code shown whole",
         "SQLite error 5: database is locked - while executing `BEGIN`",
         "SQLite error 5: database is locked - while executing `BEGIN`"},
        {"wrapped database error",
         "Importen misslyckades: SQLite error 19: Dubblett - while executing `X`",
         "Dubblett"},
        {"no colon after the code",
         "SQLite error 19 - while executing `X`",
         "SQLite error 19 - while executing `X`"},
        {"case matters", "sqlite error 19: x", "sqlite error 19: x"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorAlert::message(std::make_exception_ptr(std::runtime_error(c.description))),
                  c.expected);
    }
    EXPECT_EQ(ErrorAlert::message(std::exception_ptr{}), "");
}

TEST(ErrorAlertTest, ShowsOneAlertThatFollowsTheStoredErrorAndClearsItWhenDismissed)
{
    QWidget screen;
    screen.show();
    ErrorAlert alert(&screen);
    EXPECT_EQ(alert.box(), nullptr);

    alert.setError(std::make_exception_ptr(std::runtime_error("Första felet")));
    QPointer<QMessageBox> box = alert.box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Något gick fel"));
    EXPECT_EQ(box->text(), QStringLiteral("Första felet"));
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), QStringLiteral("OK"));

    // A second error while the alert is up: the same alert, the new text.
    alert.setError(std::make_exception_ptr(std::runtime_error("Andra felet")));
    EXPECT_EQ(alert.box(), box);
    EXPECT_EQ(box->text(), QStringLiteral("Andra felet"));

    box->buttons().front()->click();
    EXPECT_FALSE(alert.hasError());
    EXPECT_EQ(alert.box(), nullptr);

    // Escape dismisses the next one the same way.
    alert.setError(std::make_exception_ptr(std::runtime_error("Tredje felet")));
    ASSERT_NE(alert.box(), nullptr);
    QTest::keyClick(alert.box(), Qt::Key_Escape);
    EXPECT_FALSE(alert.hasError());
    EXPECT_EQ(alert.box(), nullptr);
}

} // namespace
} // namespace varnolt

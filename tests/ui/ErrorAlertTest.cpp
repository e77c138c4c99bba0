#include "ui/ErrorAlert.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "ui/FileExport.h"

namespace varnolt {
namespace {

// Its text is the user's sentence for the error (see UserMessageTest for each kind).
TEST(ErrorAlertTest, MessageIsTheUsersSentence)
{
    EXPECT_EQ(ErrorAlert::message(std::make_exception_ptr(std::runtime_error("boom"))),
              "Ett oväntat fel inträffade (boom).");
    EXPECT_EQ(ErrorAlert::message(std::exception_ptr{}), "");
}

TEST(ErrorAlertTest, ShowsOneAlertThatFollowsTheStoredErrorAndClearsItWhenDismissed)
{
    QWidget screen;
    screen.show();
    ErrorAlert alert(&screen);
    EXPECT_EQ(alert.box(), nullptr);

    alert.setError(std::make_exception_ptr(FileExportError("Första felet")));
    QPointer<QMessageBox> box = alert.box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Något gick fel"));
    EXPECT_EQ(box->text(), QStringLiteral("Första felet"));
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), QStringLiteral("OK"));

    // A second error while the alert is up: the same alert, the new text.
    alert.setError(std::make_exception_ptr(FileExportError("Andra felet")));
    EXPECT_EQ(alert.box(), box);
    EXPECT_EQ(box->text(), QStringLiteral("Andra felet"));

    box->buttons().front()->click();
    EXPECT_FALSE(alert.hasError());
    EXPECT_EQ(alert.box(), nullptr);

    // Escape dismisses the next one the same way.
    alert.setError(std::make_exception_ptr(FileExportError("Tredje felet")));
    ASSERT_NE(alert.box(), nullptr);
    QTest::keyClick(alert.box(), Qt::Key_Escape);
    EXPECT_FALSE(alert.hasError());
    EXPECT_EQ(alert.box(), nullptr);

    // A refusal the user can act on says what could not be done.
    alert.sink(QStringLiteral("Kan inte utfärda fakturan"))(
        std::make_exception_ptr(FileExportError("Fjärde felet")));
    ASSERT_NE(alert.box(), nullptr);
    EXPECT_EQ(alert.box()->windowTitle(), QStringLiteral("Kan inte utfärda fakturan"));
    EXPECT_EQ(alert.title(), QStringLiteral("Kan inte utfärda fakturan"));
    alert.setError(std::make_exception_ptr(FileExportError("Femte felet")));
    EXPECT_EQ(alert.box()->windowTitle(), QStringLiteral("Något gick fel"));
    alert.clear();
    EXPECT_TRUE(alert.title().isEmpty());
}

} // namespace
} // namespace varnolt

#include "ui/ErrorAlert.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "database/AppDatabase.h"
#include "ui/FileExport.h"

namespace varnolt {
namespace {

// Its text is the user's sentence for the error (see UserMessageTest for each kind).
TEST(ErrorAlertTest, MessageIsTheUsersSentence)
{
    EXPECT_EQ(ErrorAlert::message(std::make_exception_ptr(std::runtime_error("boom"))),
              "Ett oväntat fel inträffade.");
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

// A refusal of the whole open file is the company session's to tell, once: a screen's alert stores
// none and leaves an error it shows as it is. Every other error, a store refusal at opening
// included, is shown.
TEST(ErrorAlertTest, LeavesARefusalOfTheOpenFileToTheSession)
{
    const struct
    {
        const char* name;
        StoreErrorCase refusal;
        bool sessions;
    } cases[] = {
        {"damaged while open", StoreError::DamagedDatabase{true, true}, true},
        {"replaced while open", StoreError::DatabaseReplacedWhileOpen{}, true},
        {"several names", StoreError::DatabaseHasSeveralNames{}, true},
        {"damaged at opening", StoreError::DamagedDatabase{true, false}, false},
        {"another company's books",
         StoreError::BooksOfAnotherCompany{"”Beta AB”", "", false},
         false},
        {"not readable now", StoreError::BooksNotReadableNow{"disken svarar inte"}, false},
    };

    QWidget screen;
    screen.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = std::make_exception_ptr(StoreError(c.refusal));
        EXPECT_EQ(ErrorAlert::refusesTheOpenFile(error), c.sessions);
        ErrorAlert alert(&screen);
        alert.setError(error);
        EXPECT_EQ(alert.hasError(), !c.sessions);
        EXPECT_EQ(alert.box() != nullptr, !c.sessions);

        alert.setError(std::make_exception_ptr(FileExportError("Ett annat fel")));
        alert.setError(error);
        ASSERT_NE(alert.box(), nullptr);
        EXPECT_EQ(alert.box()->text(),
                  c.sessions ? QStringLiteral("Ett annat fel")
                             : QString::fromStdString(StoreError(c.refusal).what()));
    }
    EXPECT_FALSE(
        ErrorAlert::refusesTheOpenFile(std::make_exception_ptr(std::runtime_error("skadad"))));
    EXPECT_FALSE(ErrorAlert::refusesTheOpenFile(nullptr));
}

} // namespace
} // namespace varnolt

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "core/books/BookkeepingError.h"
#include "features/Settings/FiscalYearsView.h"
#include "support/CompanyFixture.h"
#include "support/qt/WidgetTesting.h"
#include "ui/CutTextTips.h"
#include "ui/ErrorAlert.h"
#include "ui/GuardedApplication.h"
#include "ui/ReturnRule.h"

// This program runs under the desktop's own application object, so a handler that lets an
// exception through meets the same catch the app has.
namespace varnolt {
namespace {

using testing::waitFor;

ErrorAlert* escapedAlert(QWidget* window)
{
    return window->findChild<ErrorAlert*>(QLatin1String(ErrorAlert::windowAlertName));
}

QString shownText(const ErrorAlert* alert)
{
    return alert != nullptr && alert->box() != nullptr ? alert->box()->text() : QString();
}

// What no screen caught ends in an alert over its window, in Swedish, and the program goes on;
// a second such error replaces the text of the same alert.
TEST(EscapedErrorsTest, AnErrorAHandlerLetsThroughIsAnAlertNotTheEnd)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Gör något"));
    column->addWidget(button);
    std::function<void()> action;
    QObject::connect(button, &QPushButton::clicked, &window, [&] { action(); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const struct
    {
        const char* name;
        std::function<void()> thrown;
        QString expected;
    } cases[] = {
        {"a refusal of the books",
         [] { throw BookkeepingError(BookkeepingError::InvalidFiscalYear{}); },
         QString::fromStdString(
             BookkeepingError::messageFor(BookkeepingError::InvalidFiscalYear{}))},
        // userMessage's Swedish sentence, as every alert says it.
        {"an error of the library",
         [] { throw std::runtime_error("vector::_M_range_check"); },
         QString::fromStdString(ErrorAlert::message(
             std::make_exception_ptr(std::runtime_error("vector::_M_range_check"))))},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        action = c.thrown;
        QTest::mouseClick(button, Qt::LeftButton);
        ErrorAlert* alert = escapedAlert(&window);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(shownText(alert), c.expected);
        EXPECT_EQ(alert->title(), QStringLiteral("Något gick fel"));
    }
    EXPECT_EQ(window.findChildren<ErrorAlert*>().size(), 1);

    // Work delivered later through the event loop meets the same catch.
    escapedAlert(&window)->clear();
    QMetaObject::invokeMethod(
        button,
        [] { throw BookkeepingError(BookkeepingError::FiscalYearClosed{}); },
        Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] { return escapedAlert(&window)->hasError(); }));
    EXPECT_EQ(shownText(escapedAlert(&window)), QStringLiteral("Räkenskapsåret är stängt."));
    escapedAlert(&window)->clear();
}

// A handler that deletes what received its event (a screen made anew, its parts with it) and
// then lets an error through: the error is said over the active window, and nothing of the gone
// receiver is read.
TEST(EscapedErrorsTest, AnErrorFromAHandlerThatDeletedItsReceiverIsStillShown)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    QPointer<QWidget> screen = new QWidget;
    column->addWidget(screen);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QMetaObject::invokeMethod(
        screen,
        [&] {
            delete screen;
            throw BookkeepingError(BookkeepingError::FiscalYearClosed{});
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(waitFor(
        [&] { return escapedAlert(&window) != nullptr && escapedAlert(&window)->hasError(); }));
    EXPECT_TRUE(screen.isNull());
    EXPECT_EQ(shownText(escapedAlert(&window)), QStringLiteral("Räkenskapsåret är stängt."));
    escapedAlert(&window)->clear();
}

// A screen's own refusal stands in its own alert, titled with what could not be done, and
// nothing is written; the catch above stays unused. "Lägg till tidigare år" for a limited company
// whose first year starts mid-month: no valid year ends the day before.
TEST(EscapedErrorsTest, AFiscalYearTheLegalFormRefusesIsTheScreensAlert)
{
    testing::TempDir folder;
    AppDatabase database = AppDatabase::onDisk(folder / "company");
    database.setUp(testing::exampleCompany(LegalForm::limitedCompany),
                   FiscalYear{Uuid::random(),
                              *Day::fromYmd(2024, 3, 15),
                              *Day::fromYmd(2025, 2, 28),
                              FiscalYearStatus::open});
    FiscalYearsView view(database);
    view.setLegalForm(LegalForm::limitedCompany);
    view.resize(820, 560);
    view.show();
    ASSERT_TRUE(waitFor([&] { return view.years().size() == 1; }));

    ASSERT_TRUE(testing::clickWhenEnabled(view.previousButton()));
    ASSERT_TRUE(waitFor([&] { return view.errorAlert()->hasError(); }));
    EXPECT_EQ(view.errorAlert()->title(), QStringLiteral("Kan inte skapa räkenskapsåret"));
    EXPECT_EQ(shownText(view.errorAlert()),
              QString::fromStdString(
                  BookkeepingError::messageFor(BookkeepingError::InvalidFiscalYear{})));
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(database.observeFiscalYears().current().size(), 1U) << "nothing was added";
    EXPECT_EQ(escapedAlert(&view), nullptr);
    view.errorAlert()->clear();

    // The year after it is valid and made.
    ASSERT_TRUE(testing::clickWhenEnabled(view.nextButton()));
    ASSERT_TRUE(waitFor([&] { return view.years().size() == 2; }));
    EXPECT_FALSE(view.errorAlert()->hasError());
}

} // namespace
} // namespace varnolt

// An exception that leaves a handler unwinds through Qt's delivery of the event, which is not
// written for that and drops the event's copies of its points; the catch is a last net, so
// what Qt drops on the way is allowed here and nowhere else. The rest are Qt's PDF view's own, as
// in every program that shows PDFs (support/qt/WidgetTestMain.cpp).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QMutableEventPoint::detach\n"
           "leak:QArrayData::allocate\n"
           "leak:QScroller::grabGesture\n"
           "leak:QPdfPageRenderer::setRenderMode\n"
           "leak:QThread::exec\n"
           "leak:libfontconfig.so\n"
           "leak:QPdfDocumentPrivate::initiateAsyncLoadWithTotalSizeKnown\n"
           "leak:QPdfDocumentPrivate::tryLoadDocument\n";
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    varnolt::GuardedApplication application(argc, argv);
    // Return and cut cells as in the app.
    varnolt::installReturnRule(application);
    varnolt::installCutTextTips(application);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

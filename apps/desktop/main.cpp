// Varnolt: the desktop app. Opens the active company of the data root (VARNOLT_DATA_DIRECTORY
// when set), creating the first one on an empty root, and shows the main window. When that company
// cannot be opened it says which and why in a window, from which the user may open another. A
// second start on the same data root raises the running app's window and ends.
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QLocale>
#include <QWidget>

#include "DesktopScreens.h"
#include "database/AppDatabase.h"
#include "database/CompanyLibrary.h"
#include "features/Support/CompanySession.h"
#include "features/Support/MainWindow.h"
#include "features/Support/StartupProblem.h"
#include "platform/AppInfo.h"
#include "platform/ProcessEnd.h"
#include "ui/Background.h"
#include "ui/CutTextTips.h"
#include "ui/DesktopStartup.h"
#include "ui/GuardedApplication.h"
#include "ui/ReturnRule.h"
#include "ui/RunningApp.h"
#include "ui/WheelGuard.h"

int main(int argc, char** argv)
{
    using namespace varnolt;
    // Qt's file dialogs date their files in the system locale, not the default one set below; the
    // dates alone follow Swedish, so numbers read and written by the C library stay unaffected.
    qputenv("LC_TIME", "sv_SE.UTF-8");
    declareAbsentSessionBus();
    // A refusal a handler lets through is shown and logged, never the end of the program.
    GuardedApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(AppInfo::name()));
    QApplication::setApplicationVersion(QString::fromStdString(AppInfo::version()));
    QApplication::setOrganizationDomain(QString::fromStdString(AppInfo::bundleIdentifier()));
    // Dates, numbers and amounts the Swedish way, whatever the system's language.
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    installSwedishTranslations(application);
    fitFileDialogs(application);
    useIconThemeFallback();
    keepPaintThreads();
    installWheelGuard(application);
    installReturnRule(application);
    installCutTextTips(application);

    // A second start on the same data root raises the running window instead of a second one on
    // the same books.
    RunningApp running(AppDatabase::directory());
    const auto raise = [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
            window->raise();
            window->activateWindow();
        }
    };
    if (running.start(raise) == RunningApp::Start::raised)
        return 0;

    const CompanyLibrary library(AppDatabase::directory());
    std::unique_ptr<CompanySession> session;
    std::optional<std::string> chosen;
    try {
        chosen = CompanySession::startCompany(library);
        session = std::make_unique<CompanySession>(library, *chosen);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        std::fprintf(stderr, "Kunde inte öppna databasen: %s\n", startupDiagnosis(error).c_str());
        // Never silently: the user learns which company and why, and may go on with another.
        session = recoverStartup(library, chosen, error);
        if (!session)
            return 1;
    }

    auto window = std::make_unique<MainWindow>(*session, desktopScreens());
    // The user has quit once the last window is closed, any question answered: the end's deadline
    // runs from then, not from whenever the event loop gets round to returning.
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, [] {
        BackgroundWork::stopAll();
        ProcessEnd::endWithin(std::chrono::milliseconds(800), 0);
    });
    window->show();
    const int status = QApplication::exec();
    // The user asked to quit: whatever still runs (a document being read, a check of the books, a
    // write waiting for another program's lock) is asked to stop, and what has not ended within
    // 800 ms is cut off. SQLite keeps a write cut off before its commit from ever having been.
    BackgroundWork::stopAll();
    ProcessEnd::endWithin(std::chrono::milliseconds(800), status);
    // The window and the company close in order, the company's files as a close leaves them.
    window.reset();
    session.reset();
    // Work still out then (a check of the books in the middle of a statement) would only hold the
    // end until the deadline, the application waiting for its threads: nothing of it is kept, so
    // the process ends now. Without any, the application ends in order (the clipboard is handed
    // to the desktop's keeper).
    if (BackgroundWork::inFlight() > 0)
        ProcessEnd::endNow(status);
    return status;
}

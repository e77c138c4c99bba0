// Varnolt: the desktop app. Opens the active company of the data root (VARNOLT_DATA_DIRECTORY
// when set), creating the first one on an empty root, and shows the main window.
#include <cstdio>
#include <exception>
#include <memory>

#include <QApplication>
#include <QLocale>

#include "DesktopScreens.h"
#include "database/AppDatabase.h"
#include "database/CompanyLibrary.h"
#include "features/Support/CompanySession.h"
#include "features/Support/MainWindow.h"
#include "platform/AppInfo.h"
#include "ui/DesktopStartup.h"
#include "ui/WheelGuard.h"

int main(int argc, char** argv)
{
    using namespace varnolt;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(AppInfo::name()));
    QApplication::setApplicationVersion(QString::fromStdString(AppInfo::version()));
    QApplication::setOrganizationDomain(QString::fromStdString(AppInfo::bundleIdentifier()));
    // Dates, numbers and amounts the Swedish way, whatever the system's language.
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    installSwedishTranslations(application);
    useIconThemeFallback();
    installWheelGuard(application);

    std::unique_ptr<CompanySession> session;
    try {
        session = std::make_unique<CompanySession>(CompanyLibrary(AppDatabase::directory()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Kunde inte öppna databasen: %s\n", error.what());
        return 1;
    }

    MainWindow window(*session, desktopScreens());
    window.show();
    const int status = QApplication::exec();
    return status;
}

#include "ui/DesktopStartup.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace varnolt {

bool installSwedishTranslations(QCoreApplication& application)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale swedish(QLocale::Swedish, QLocale::Sweden);
    bool loaded = false;
    // "qt" covers the widgets and dialogs; "qtbase" is the newer split catalogue where it exists.
    for (const QString& catalogue : {QStringLiteral("qt"), QStringLiteral("qtbase")}) {
        auto* translator = new QTranslator(&application);
        if (translator->load(swedish, catalogue, QStringLiteral("_"), folder)
            && QCoreApplication::installTranslator(translator)) {
            loaded = true;
        } else {
            delete translator;
        }
    }
    return loaded;
}

void useIconThemeFallback()
{
    const QString fallback = QString::fromLatin1(fallbackIconTheme);
    QIcon::setFallbackThemeName(fallback);
    // Without a desktop session the platform names no theme (or only the bare "hicolor").
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor"))
        QIcon::setThemeName(fallback);
}

} // namespace varnolt

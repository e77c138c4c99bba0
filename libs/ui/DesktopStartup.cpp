#include "ui/DesktopStartup.h"

#include <array>
#include <string_view>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

namespace varnolt {

namespace {

// Qt 6 asks for some of its texts under newer contexts than the Swedish catalogue knows; the
// older context holds the same text. The few texts the catalogue lacks altogether are ours.
class CatalogueBridge : public QTranslator
{
public:
    CatalogueBridge(const QTranslator* catalogue, QObject* parent)
        : QTranslator(parent)
        , m_catalogue(catalogue)
    {}

    bool isEmpty() const override { return false; }

    QString translate(const char* context,
                      const char* sourceText,
                      const char* disambiguation,
                      int n) const override
    {
        static constexpr std::array moved{
            std::pair<std::string_view, const char*>{"QPlatformTheme", "QDialogButtonBox"},
            std::pair<std::string_view, const char*>{"QWidgetTextControl", "QLineEdit"},
        };

        struct Own
        {
            std::string_view context;
            std::string_view source;
            std::string_view swedish;
        };

        static constexpr std::array own{
            Own{"QFileDialog", "Look in:", "Leta i:"},
        };
        if (!context || !sourceText)
            return {};
        for (const auto& [now, before] : moved) {
            if (now == context) {
                QString text = m_catalogue->translate(before, sourceText, disambiguation, n);
                if (text.isEmpty() && std::string_view(sourceText).starts_with('&'))
                    text = m_catalogue->translate(before, sourceText + 1, disambiguation, n);
                return text;
            }
        }
        for (const auto& [where, source, swedish] : own) {
            if (where == context && source == sourceText)
                return QString::fromUtf8(swedish.data(), static_cast<qsizetype>(swedish.size()));
        }
        return {};
    }

private:
    const QTranslator* m_catalogue;
};

} // namespace

bool installSwedishTranslations(QCoreApplication& application)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale swedish(QLocale::Swedish, QLocale::Sweden);
    auto* catalogue = new QTranslator(&application);
    if (!catalogue->load(swedish, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
        delete catalogue;
        return false;
    }
    QCoreApplication::installTranslator(catalogue);
    QCoreApplication::installTranslator(new CatalogueBridge(catalogue, &application));
    return true;
}

void useIconThemeFallback()
{
    // Without a desktop session Qt looks in its resources only, not in the system's icon folders.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = QDir(data).filePath(QStringLiteral("icons"));
        if (!paths.contains(icons) && QDir(icons).exists())
            paths.append(icons);
    }
    QIcon::setThemeSearchPaths(paths);
    const QString fallback = QString::fromLatin1(fallbackIconTheme);
    QIcon::setFallbackThemeName(fallback);
    // The platform then names no theme (or only the bare "hicolor").
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor"))
        QIcon::setThemeName(fallback);
}

} // namespace varnolt

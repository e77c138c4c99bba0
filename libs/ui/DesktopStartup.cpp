#include "ui/DesktopStartup.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIcon>
#include <QLibraryInfo>
#include <QListView>
#include <QLocale>
#include <QMimeDatabase>
#include <QSemaphore>
#include <QSplitter>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTranslator>
#include <QTreeView>

#include "ui/AttachmentImporter.h"

namespace varnolt {

namespace {

// Qt 6 asks for some of its texts under newer contexts than the Swedish catalogue knows, or with a
// mnemonic the catalogue's text lacks; the older form holds the same text. The few texts the
// catalogue lacks altogether are ours.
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
            Own{"QFileDialog", "&Choose", "&Välj"},
            Own{"QFileDialog", "Remove", "Ta bort"},
            Own{"QFileDialog", "Recent Places", "Senaste platser"},
            Own{"QFileDialog",
                "Are you sure you want to delete '%1'?",
                "Är du säker på att du vill ta bort ”%1”?"},
            Own{"QFileSystemModel", "Computer", "Dator"},
            Own{"QAbstractFileIconProvider", "Folder", "Mapp"},
        };
        if (!context || !sourceText)
            return {};
        const char* from = context;
        for (const auto& [now, before] : moved) {
            if (now == context)
                from = before;
        }
        if (from != context
            || m_catalogue->translate(context, sourceText, disambiguation, n).isEmpty()) {
            QString text = m_catalogue->translate(from, sourceText, disambiguation, n);
            // The catalogue may know the text without the mnemonic Qt 6 added to it.
            if (text.isEmpty() && std::string_view(sourceText).starts_with('&'))
                text = m_catalogue->translate(from, sourceText + 1, disambiguation, n);
            if (!text.isEmpty())
                return text;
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

// A file's type and icon from its name alone. Qt's own provider reads each listed file to learn
// its type, and a folder can hold a company's database and log, which no one but SQLite may open.
class TypesByName : public QFileIconProvider
{
public:
    QIcon icon(const QFileInfo& info) const override
    {
        if (!info.isFile())
            return QFileIconProvider::icon(info);
        const QMimeType type = byName(info);
        QIcon themed = QIcon::fromTheme(type.iconName());
        if (themed.isNull())
            themed = QIcon::fromTheme(type.genericIconName());
        return themed.isNull() ? QFileIconProvider::icon(QAbstractFileIconProvider::File) : themed;
    }

    QString type(const QFileInfo& info) const override
    {
        if (!info.isFile())
            return QFileIconProvider::type(info);
        const QMimeType type = byName(info);
        return type.comment().isEmpty() ? type.name() : type.comment();
    }

private:
    static QMimeType byName(const QFileInfo& info)
    {
        return QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }
};

// Every file dialog, however it was opened, passes here as it is first shown, before it draws its
// list: it learns types by name, and Qt, which sizes its columns for English sample texts, has them
// fit what they show, the name taking the rest.
class FileDialogFitter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QFileDialog*>(watched);
            if (dialog && !dialog->property(fittedProperty).toBool()) {
                dialog->setProperty(fittedProperty, true);
                static TypesByName typesByName;
                dialog->setIconProvider(&typesByName);
                fit(*dialog);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void fit(QFileDialog& dialog)
    {
        dialog.resize(dialog.size().expandedTo({fileDialogWidth, fileDialogHeight}));
        // The places beside the files: as wide as their names, up to a limit.
        auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
        auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
        if (places && splitter && splitter->count() == 2) {
            const QList<int> sizes = splitter->sizes();
            const int wanted = std::min(places->sizeHintForColumn(0) + 2 * places->frameWidth() + 8,
                                        maximumPlacesWidth);
            if (sizes[0] < wanted)
                splitter->setSizes({wanted, std::max(0, sizes[0] + sizes[1] - wanted)});
        }
        auto* files = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!files || !files->model())
            return;
        files->setItemDelegateForColumn(sizeColumn, new SwedishFileSizes(files));
        QHeaderView* header = files->header();
        header->setStretchLastSection(false);
        for (int column = 0; column < header->count(); ++column)
            header->setSectionResizeMode(
                column, column == 0 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }

    static constexpr const char* fittedProperty = "varnoltFitted";
    static constexpr int maximumPlacesWidth = 220;
    // The file model's columns: name, size, type, date.
    static constexpr int sizeColumn = 1;
};

} // namespace

QString SwedishFileSizes::sizeText(const QModelIndex& index)
{
    QModelIndex source = index;
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source.model()))
        source = proxy->mapToSource(source);
    const auto* files = qobject_cast<const QFileSystemModel*>(source.model());
    // Folders have no size, as in Qt's own column.
    if (!files || files->isDir(source))
        return {};
    return QString::fromStdString(formattedByteCount(files->size(source)));
}

void SwedishFileSizes::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = sizeText(index);
}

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

void fitFileDialogs(QApplication& application)
{
    application.installEventFilter(new FileDialogFitter(&application));
}

bool declareAbsentSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const std::filesystem::path socket = std::filesystem::path(runtime.toStdString()) / "bus";
        std::error_code error;
        if (std::filesystem::is_socket(socket, error))
            return false;
    }
    // An address of no known kind: connecting fails at once, and nothing is started.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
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

void keepPaintThreads()
{
    // Qt's painting uses the global pool (not the screens' own, whose threads wait for files).
    QThreadPool& pool = *QThreadPool::globalInstance();
    pool.setExpiryTimeout(-1);
    // Each job holds its thread until all have started, so every thread the pool may use is
    // made now. Shared with the jobs, which may still be returning from their wait after this.
    const int threads = pool.maxThreadCount();
    const auto started = std::make_shared<QSemaphore>();
    const auto go = std::make_shared<QSemaphore>();
    for (int i = 0; i < threads; ++i)
        pool.start([started, go] {
            started->release();
            go->acquire();
        });
    // Never a hang at the start: were the pool busy, its threads are made later, as before.
    (void)started->tryAcquire(threads, 2000);
    go->release(threads);
}

} // namespace varnolt

/*
 * Exercises startup steps that act on state shared by the whole process: the session bus address
 * in the environment, Qt's icon theme, its translators and the default locale. The tests therefore
 * end by setting back the theme and locale and removing the translators, so that others in the
 * same process are not affected. The last test brings several steps together in Qt's own file
 * dialog, opened over a temporary folder. It reads the dialog's texts, file types and sizes while
 * inotify records which files get opened.
 */
#include "ui/DesktopStartup.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QTest>
#include <QTranslator>
#include <QTreeView>

#include "support/TestSupport.h"
#include "support/qt/WidgetTesting.h"
#include "ui/Icons.h"
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace varnolt {
namespace {

// A bus counts as present when the address variable has a value or the runtime folder holds a
// socket named bus. With neither, declareAbsentSessionBus returns true and sets the address to
// "disabled:"; otherwise it leaves the address as it was.
TEST(DesktopStartupTest, ASessionBusIsDeclaredAbsentOnlyWhereThereIsNone)
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    testing::TempDir withSocket;
    testing::TempDir withoutSocket;
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    const std::string path = (withSocket / "bus").string();
    // sun_path is an array of fixed size. Strictly less leaves room for the terminating zero,
    // which is already there because name starts zeroed and copy() adds none.
    ASSERT_LT(path.size(), sizeof(name.sun_path));
    path.copy(name.sun_path, path.size());
    // Binding creates the socket file in the folder. The cases need no more than that, so nothing
    // listens on it or accepts connections.
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&name), sizeof(name)), 0);

    struct Case
    {
        const char* what;
        QByteArray address;
        std::filesystem::path runtime;
        bool declared;
        // The address variable's expected value after the call.
        QByteArray after;
    };

    // The first case pairs an address with a folder that has no socket, so the address alone must
    // decide. The second does the reverse, so the socket must.
    const Case cases[] = {
        {"an address",
         "unix:path=/run/user/1000/bus",
         withoutSocket.path(),
         false,
         "unix:path=/run/user/1000/bus"},
        {"the runtime folder's socket", "", withSocket.path(), false, ""},
        {"neither", "", withoutSocket.path(), true, "disabled:"},
        {"no runtime folder", "", {}, true, "disabled:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qputenv("DBUS_SESSION_BUS_ADDRESS", c.address);
        // An empty path gives an empty variable, not an unset one, so the last case expects an
        // empty value to count as having no runtime folder.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(c.runtime.string()));
        EXPECT_EQ(declareAbsentSessionBus(), c.declared);
        EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), c.after);
    }
    ::close(listening);
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("XDG_RUNTIME_DIR", runtime);
}

TEST(DesktopStartupTest, SidebarIconsComeFromTheFallbackThemeWithoutADesktop)
{
    const QString theme = QIcon::themeName();
    const QString fallback = QIcon::fallbackThemeName();
    const QStringList paths = QIcon::themeSearchPaths();
    useIconThemeFallback();
    // A missing icon does not stop the loop, so one run names each icon the themes lack.
    for (const SymbolIcon& entry : symbolIcons()) {
        SCOPED_TRACE(std::string(entry.symbol));
        EXPECT_TRUE(QIcon::hasThemeIcon(QString::fromLatin1(entry.themeName)))
            << entry.themeName << " is not in " << fallbackIconTheme;
    }
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallback);
    QIcon::setThemeSearchPaths(paths);
}

TEST(DesktopStartupTest, QtsOwnDialogsAndButtonsAreSwedish)
{
    QCoreApplication& application = *QCoreApplication::instance();
    ASSERT_TRUE(installSwedishTranslations(application)) << "qt6-translations-l10n is missing";
    // QCoreApplication::translate returns the source text when no installed translator knows it,
    // so a missing translation shows up here as the English itself.
    const auto translated = [](const char* context, const char* text) {
        return QCoreApplication::translate(context, text).toStdString();
    };
    EXPECT_EQ(translated("QPlatformTheme", "Cancel"), "Avbryt");
    EXPECT_EQ(translated("QPlatformTheme", "Save"), "Spara");
    EXPECT_EQ(translated("QPlatformTheme", "Open"), "Öppna");
    EXPECT_EQ(translated("QFileDialog", "Look in:"), "Leta i:");
    // For these two it is enough that the text is no longer the English source; their Swedish
    // wording is left open.
    EXPECT_NE(translated("QFileDialog", "File &name:"), "File &name:");
    EXPECT_NE(translated("QFileDialog", "Files of type:"), "Files of type:");
    EXPECT_EQ(translated("QWidgetTextControl", "&Copy"), "&Kopiera");
    // The other tests read Qt's own texts untranslated.
    for (QTranslator* translator : application.findChildren<QTranslator*>()) {
        // findChildren returns a list of its own, so deleting a translator inside the loop does
        // not disturb the iteration. It finds only translators that have the application as an
        // ancestor.
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

// Qt's own file dialog, as a save dialog opens over a folder with a subfolder and a file.
TEST(DesktopStartupTest, QtsOwnFileDialogReadsSwedishAndWhole)
{
    QApplication& application = *qApp;
    ASSERT_TRUE(installSwedishTranslations(application)) << "qt6-translations-l10n is missing";
    fitFileDialogs(application);
    testing::TempDir folder;
    std::filesystem::create_directory(folder / "Kvitton");
    // The content is 8 bytes long, which is the size the dialog is expected to show for this file
    // further down.
    testing::writeFile(folder / "Resultaträkning.pdf", "%PDF-1.7");
    // A company's files, which only SQLite may open: the dialog lists them without reading them.
    for (const char* name : {"varnolt.sqlite", "varnolt.sqlite-wal", "varnolt.sqlite-shm"})
        testing::writeFile(folder / name, "SQLite format 3");
    // The watch starts after the files are written, so the test's own opens are not recorded.
    // Non-blocking mode lets the read loop below end when the queue is empty instead of waiting
    // for more events.
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    ASSERT_GE(::inotify_add_watch(opens, folder.path().c_str(), IN_OPEN), 0);
    // As the app sets it at start; file types follow it.
    const QLocale locale;
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    {
        QFileDialog dialog(nullptr,
                           QString(),
                           QString::fromStdString(folder.path().string()),
                           QStringLiteral("PDF (*.pdf);;Alla filer (*)"));
        // A native dialog would have no Qt child widgets, and the test finds its parts, such as
        // "treeView" and "sidebar", by the object names Qt gives them.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // Every file listed, the company's too.
        dialog.selectNameFilter(QStringLiteral("Alla filer (*)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_GE(dialog.width(), fileDialogWidth);
        EXPECT_GE(dialog.height(), fileDialogHeight);

        auto* files = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(files, nullptr);
        // Searches anew at each call, since rows may move while the model fills and sorts. A name
        // that is not listed gives -1, which leads to an invalid index and so to an empty text in
        // the helpers below.
        const auto row = [&](const QString& name) {
            const QAbstractItemModel* model = files->model();
            for (int i = 0; i < model->rowCount(files->rootIndex()); ++i) {
                if (model->index(i, 0, files->rootIndex()).data().toString() == name)
                    return i;
            }
            return -1;
        };
        // Qt's file system model reads the folder in the background, so the rows turn up some time
        // after the dialog is shown.
        ASSERT_TRUE(testing::waitFor([&] {
            return row(QStringLiteral("Kvitton")) >= 0
                   && row(QStringLiteral("Resultaträkning.pdf")) >= 0
                   && row(QStringLiteral("varnolt.sqlite-wal")) >= 0;
        }));
        QCoreApplication::processEvents();
        const QAbstractItemModel* model = files->model();
        const auto cell = [&](const char* name, int column) {
            return model->index(row(QString::fromUtf8(name)), column, files->rootIndex())
                .data()
                .toString();
        };
        // Columns follow the header order checked further down: name 0, size 1, type 2, date of
        // change 3.
        EXPECT_EQ(cell("Kvitton", 2), QStringLiteral("Mapp"));
        EXPECT_EQ(cell("Resultaträkning.pdf", 2), QStringLiteral("PDF-dokument"));
        // Any type will do here. Asking for it before the events are read means that an open made
        // to find the type would be among them.
        EXPECT_FALSE(cell("varnolt.sqlite-wal", 2).isEmpty());
        QCoreApplication::processEvents();
        // The buffer is read through inotify_event pointers, so it needs that type's alignment.
        alignas(inotify_event) char events[4096];
        QStringList opened;
        for (ssize_t length = 0; (length = ::read(opens, events, sizeof events)) > 0;) {
            // One read can return several events. Each is a header followed by len bytes of name,
            // so the step to the next is the sum of both.
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                // An event about the watched folder itself has no name and a len of 0.
                if (event->len > 0)
                    opened << QString::fromUtf8(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        ::close(opens);
        // The filter matches part of a name, so this one text covers the -wal and -shm files too.
        EXPECT_TRUE(opened.filter(QStringLiteral("varnolt.sqlite")).isEmpty())
            << opened.join(QLatin1Char(' ')).toStdString();
        // Sizes read in Swedish although the system's locale here is C.
        const auto* sizes = dynamic_cast<const SwedishFileSizes*>(files->itemDelegateForColumn(1));
        ASSERT_NE(sizes, nullptr);
        const auto shownSize = [&](const char* name) {
            return SwedishFileSizes::sizeText(
                model->index(row(QString::fromUtf8(name)), 1, files->rootIndex()));
        };
        // A no-break space stands between number and unit. The folder on the next line has no
        // size, and its text is empty.
        EXPECT_EQ(shownSize("Resultaträkning.pdf"), QStringLiteral("8\u00a0byte"));
        EXPECT_EQ(shownSize("Kvitton"), QString());
        QStringList headers;
        for (int column = 0; column < model->columnCount(); ++column)
            headers << model->headerData(column, Qt::Horizontal).toString();
        EXPECT_EQ(headers,
                  (QStringList{QStringLiteral("Namn"),
                               QStringLiteral("Storlek"),
                               QStringLiteral("Typ"),
                               QStringLiteral("Ändringsdatum")}));

        QStringList texts;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            texts << label->text();
        for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
            texts << button->text() << button->toolTip();
        for (const QAction* action : dialog.findChildren<QAction*>())
            texts << action->text();
        auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
        ASSERT_NE(places, nullptr);
        for (int i = 0; i < places->model()->rowCount(); ++i)
            texts << places->model()->index(i, 0).data().toString();
        // List entries are compared whole, so the ampersands that mark shortcut keys have to match
        // as well.
        for (const char* swedish : {"Leta i:",
                                    "Fil&namn:",
                                    "Filer av typen:",
                                    "&Spara",
                                    "Avbryt",
                                    "Tillbaka",
                                    "Skapa ny mapp",
                                    "Ny mapp",
                                    "&Byt namn",
                                    "&Ta bort",
                                    "Visa &dolda filer",
                                    "Dator"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(swedish))) << swedish;
        // Whole entries again: "Folder" is found only where it is the entire text, not as part of
        // a longer one.
        for (const char* english :
             {"Look in:", "Save", "Cancel", "&New Folder", "New Folder", "Computer", "Folder"})
            EXPECT_FALSE(texts.contains(QString::fromUtf8(english))) << english;
        testing::screenshot(&dialog, "file-dialog");
        EXPECT_EQ(testing::cutTexts(&dialog), QStringList{});
    }
    // The dialog was destroyed with the inner scope, so it does not see the locale and translators
    // change back.
    QLocale::setDefault(locale);
    for (QTranslator* translator : application.findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

} // namespace
} // namespace varnolt

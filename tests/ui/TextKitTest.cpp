/*
 * Checks what the desktop app shows its user: Swedish messages for failures, typed names shown
 * literally, pickers that ignore the wheel until they have focus, and Qt's icons and dialogs as
 * set up at start. The message tests walk tables of cases and name the row in a trace, so a
 * failure points to it. The widget tests need a running QApplication. The wheel guard, icon theme,
 * translators and default locale act on the whole process, so the tests that change them put them
 * back at the end.
 */
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGroupBox>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTranslator>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/foundation/Money.h"
#include "database/DatabaseError.h"
#include "support/TestSupport.h"
#include "support/qt/WidgetTesting.h"
#include "ui/DesktopStartup.h"
#include "ui/FileExport.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/UserMessage.h"
#include "ui/WheelGuard.h"

namespace varnolt {
namespace {

// SQLite's extended codes carry the primary code in their low byte: 1811 = 7 * 256 + 19 and 2067 =
// 8 * 256 + 19. Both are constraint failures, which is why the message for the second one says
// "SQLite error 19".
constexpr int triggerConstraint = 1811;
constexpr int uniqueConstraint = 2067;
constexpr int busy = 5;
constexpr int full = 13;
constexpr int sqlError = 1;

// The exception's type picks the sentence, and for DatabaseError the result code does too. A
// trigger's text passes through bare because it is already Swedish; the other constraint, the SQL
// error and the runtime_error get a Swedish sentence with the foreign text in parentheses.
TEST(UserMessageTest, EveryErrorBecomesASwedishSentenceWithForeignTextInParentheses)
{
    // The error is held as an exception_ptr so that unrelated types, even the int 42 that is no
    // std::exception, fit the same field.
    struct Case
    {
        const char* name;
        std::exception_ptr error;
        // Empty is a marker and not an expected empty message: the text ends in the system's own
        // words, which vary with the platform, so the loop checks only its start and its end.
        std::string expected;
    } cases[] = {
        {"ours as it is", std::make_exception_ptr(ArithmeticError()), "Beloppet är för stort."},
        {"a trigger's own text",
         std::make_exception_ptr(DatabaseError(
             triggerConstraint, "Bokförda verifikationer kan inte ändras", "UPDATE x")),
         "Bokförda verifikationer kan inte ändras"},
        {"another constraint",
         std::make_exception_ptr(
             DatabaseError(uniqueConstraint, "UNIQUE constraint failed: a.b", "INSERT")),
         "Ändringen bryter mot en regel i företagets databas och sparades inte (SQLite error 19: "
         "UNIQUE constraint failed: a.b - while executing `INSERT`)."},
        {"a database that fails",
         std::make_exception_ptr(DatabaseError(busy, "database is locked", "BEGIN")),
         "Databasen används just nu av ett annat program. Vänta en stund och försök igen."},
        {"a database that fails otherwise",
         std::make_exception_ptr(DatabaseError(sqlError, "no such table: x", "SELECT")),
         "Företagets databas kunde inte läsas eller skrivas (SQLite error 1: no such table: x - "
         "while executing `SELECT`)."},
        {"a full disk is already Swedish",
         std::make_exception_ptr(DatabaseError(full, "database or disk is full")),
         DiskError::text(DiskError::Kind::full)},
        {"ours wrapping a constraint",
         std::make_exception_ptr(FileExportError(
             "Importen misslyckades: SQLite error 19: Dubblett - while executing `X`")),
         "Dubblett"},
        {"the file system",
         std::make_exception_ptr(std::filesystem::filesystem_error(
             "kan inte kopiera",
             std::filesystem::path("/saknas/a"),
             std::make_error_code(std::errc::no_such_file_or_directory))),
         ""},
        {"a system call",
         std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::no_space_on_device))),
         ""},
        {"memory", std::make_exception_ptr(std::bad_alloc()), "Datorns minne räckte inte till."},
        {"any other",
         std::make_exception_ptr(std::runtime_error("boom")),
         "Ett oväntat fel inträffade (boom)."},
        {"not an exception", std::make_exception_ptr(42), "Ett okänt fel inträffade."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = userMessage(c.error);
        if (c.expected.empty()) {
            // The system's own text stands in parentheses after our sentence.
            EXPECT_TRUE(message.starts_with("Filen eller mappen finns inte (")
                        || message.starts_with("Disken är full ("))
                << message;
            EXPECT_TRUE(message.ends_with(").")) << message;
        } else {
            EXPECT_EQ(message, c.expected);
        }
    }
    // A null pointer means that nothing failed, so it gives no text rather than the sentence for
    // an unknown error.
    EXPECT_EQ(userMessage(std::exception_ptr{}), "");
}

// The text kept is what stands between "SQLite error 19: " and the first " - while executing ",
// wherever in the description that begins: "Importen misslyckades: SQLite error 19: Dubblett -
// while executing `X`" gives "Dubblett". With another code, no colon or other letter case the
// description comes back whole.
TEST(UserMessageTest, ConstraintTextIsCutOutOfADescription)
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
        {"after a lead",
         "Importen misslyckades: SQLite error 19: Dubblett - while executing `X`",
         "Dubblett"},
        {"no colon after the code",
         "SQLite error 19 - while executing `X`",
         "SQLite error 19 - while executing `X`"},
        {"case matters", "sqlite error 19: x", "sqlite error 19: x"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(constraintText(c.description), c.expected);
    }
}

// The path counts as much as Qt's error code. The four writes pass the same system text and three
// of them the same OpenError, so only what lies on the disk can tell a missing folder from a file
// in a folder's place or a folder with the target's name.
TEST(UserMessageTest, FailedWritesReadsAndRequestsSayWhyInSwedish)
{
    testing::TempDir folder;
    const QString here = QString::fromStdString(folder.path().string());
    // Used twice: as the file standing where a write needs a folder, and as the file that exists
    // and still fails to be read.
    testing::writeFile(folder.path() / "fil.txt", "x");

    // Shared by writes and reads. The expected clause starts in lower case and has no full stop,
    // so it can stand inside a caller's sentence.
    struct Case
    {
        const char* name;
        QString path;
        QFileDevice::FileError error;
        QString expected;
    } writes[] = {
        {"no folder",
         here + QStringLiteral("/saknas/a.pdf"),
         QFileDevice::OpenError,
         QStringLiteral("mappen finns inte (No such file or directory)")},
        {"a file where a folder should be",
         here + QStringLiteral("/fil.txt/a.pdf"),
         QFileDevice::OpenError,
         QStringLiteral("en del av sökvägen är inte en mapp (No such file or directory)")},
        {"a folder of that name",
         here,
         QFileDevice::OpenError,
         QStringLiteral("det finns en mapp med det namnet (No such file or directory)")},
        {"a full disk",
         here + QStringLiteral("/a.pdf"),
         QFileDevice::ResourceError,
         QStringLiteral("disken är full (No such file or directory)")},
    };

    for (const auto& c : writes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writeFailureReason(c.path, c.error, QStringLiteral("No such file or directory")),
                  c.expected);
    }

    // The first two rows share OpenError and differ only in what is found at the path. With a
    // plain file in place, the general clause remains.
    const Case reads[] = {
        {"no file",
         here + QStringLiteral("/saknas.json"),
         QFileDevice::OpenError,
         QStringLiteral("filen finns inte (Fel)")},
        {"a folder",
         here,
         QFileDevice::OpenError,
         QStringLiteral("det är en mapp, inte en fil (Fel)")},
        {"a readable file that failed",
         here + QStringLiteral("/fil.txt"),
         QFileDevice::ReadError,
         QStringLiteral("filen kunde inte läsas (Fel)")},
    };
    for (const auto& c : reads) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readFailureReason(c.path, c.error, QStringLiteral("Fel")), c.expected);
    }

    EXPECT_EQ(networkFailureReason(QNetworkReply::HostNotFoundError,
                                   QStringLiteral("Host ec.europa.eu not found")),
              QStringLiteral("servern hittades inte, kontrollera internetanslutningen (Host "
                             "ec.europa.eu not found)"));
    // With no text from Qt the parentheses are left out too, so the clause does not end in an
    // empty pair.
    EXPECT_EQ(networkFailureReason(QNetworkReply::OperationCanceledError, QString()),
              QStringLiteral("servern svarade inte i tid"));
}

// Names typed by the user reach widgets that read some characters as commands. Doubling an
// ampersand makes Qt show one and set no shortcut, and escaping the markup characters keeps rich
// text from acting on them.
TEST(TextStyleTest, UserTextShowsLiterally)
{
    const QString name = QStringLiteral("Måleri & Fönster i Malmö HB");
    // An ampersand in a button, action or group title would mark a shortcut and vanish.
    QPushButton button(literalMnemonic(name));
    QGroupBox group(literalMnemonic(name));
    QAction action(literalMnemonic(name));
    for (const QString& text : {button.text(), group.title(), action.text()}) {
        // The two checks belong together: no shortcut is found, and undoing the doubling gives the
        // exact name back, so nothing else was changed.
        EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << text.toStdString();
        EXPECT_EQ(QString(text).replace(QStringLiteral("&&"), QStringLiteral("&")), name);
    }
    // Markup in a name stays text.
    std::unique_ptr<QLabel> label(textLabel(QStringLiteral("<b>Acme</b> & Co")));
    // QLabel's default format guesses from the content and would take "<b>" for markup, so plain
    // text has to be set outright.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(literalRichText(QStringLiteral("<b>A</b> & B")),
              QStringLiteral("&lt;b&gt;A&lt;/b&gt; &amp; B"));

    // Sizes are compared with the application's font and not with fixed numbers, since that font
    // depends on the platform.
    const QFont base = QApplication::font();
    EXPECT_GT(textFont(TextStyle::title, base).pointSizeF(), base.pointSizeF());
    EXPECT_LT(textFont(TextStyle::caption, base).pointSizeF(), base.pointSizeF());
    EXPECT_TRUE(textFont(TextStyle::headline, base).bold());
    EXPECT_EQ(secondaryColor(), QApplication::palette().color(QPalette::PlaceholderText));
}

// A form of pickers with the focus in a text field, as the forms are.
class WheelGuardTest : public ::testing::Test
{
protected:
    WheelGuard* guard = new WheelGuard(qApp);
    QWidget form;
    // The controls have no parent until SetUp puts them in the form's layout; from then on the
    // form owns and destroys them.
    QLineEdit* field = new QLineEdit;
    QComboBox* combo = new QComboBox;
    QSpinBox* spin = new QSpinBox;
    QDateEdit* date = new QDateEdit(QDate(2026, 6, 15));

    void SetUp() override
    {
        // A filter on the application sees events before the widget they are meant for. It is
        // installed before the form is shown, so the guard also sees what the controls receive on
        // their way to the screen.
        qApp->installEventFilter(guard);
        auto* column = new QVBoxLayout(&form);
        combo->addItems(
            {QStringLiteral("Månad"), QStringLiteral("Kvartal"), QStringLiteral("Helår")});
        // Starting inside the range leaves room for a step either way, so an unwanted step cannot
        // hide at an end: index 1 of 0 to 2 here, and 5 in the spin box.
        combo->setCurrentIndex(1);
        spin->setValue(5);
        for (QWidget* control : std::initializer_list<QWidget*>{field, combo, spin, date})
            column->addWidget(control);
        form.show();
        QApplication::setActiveWindow(&form);
        // A widget gets keyboard focus only in the active window, so activation must come before
        // the field asks for it. Both may take effect later, hence the waits.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    }

    // The guard is a child of qApp and would outlive the test, still filtering the events of later
    // ones. Deleting it also removes the filter.
    void TearDown() override { delete guard; }

    // Whether the control took the wheel; one it refuses goes on to its parents, as a real
    // wheel does.
    static bool wheel(QWidget* control)
    {
        const QPointF at = QPointF(control->rect().center());
        // One notch towards the user: angles are given in eighths of a degree, so -120 is 15
        // degrees, the usual step of a mouse wheel.
        QWheelEvent event(at,
                          control->mapToGlobal(at),
                          QPoint(),
                          QPoint(0, -120),
                          Qt::NoButton,
                          Qt::NoModifier,
                          Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(control, &event);
        return event.isAccepted();
    }

    // All three values in one snapshot, so a single comparison also shows a neighbour that moved
    // by mistake.
    std::tuple<int, int, QDate> values() const
    {
        return {combo->currentIndex(), spin->value(), date->date()};
    }
};

// With the focus in the text field, a wheel over a picker must be refused, change no value and
// leave the focus alone. Once the combo box has the focus, the same event moves its index from 1
// to 2.
TEST_F(WheelGuardTest, AWheelChangesOnlyAFocusedControl)
{
    for (QWidget* control : std::initializer_list<QWidget*>{combo, spin, date}) {
        SCOPED_TRACE(control->metaObject()->className());
        EXPECT_TRUE(WheelGuard::guards(control));
        // StrongFocus accepts focus by Tab and click but not by wheel. Under WheelFocus the turn
        // itself would focus the control, which would then count as one the user had chosen.
        EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus);
        const auto before = values();
        EXPECT_FALSE(wheel(control));
        EXPECT_EQ(values(), before);
        EXPECT_TRUE(field->hasFocus());
    }
    EXPECT_FALSE(WheelGuard::guards(field));
    combo->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo->hasFocus(); }));
    EXPECT_TRUE(wheel(combo));
    EXPECT_EQ(combo->currentIndex(), 2);
}

// The loop reads the app's own table of symbols, so an icon added there is checked without a
// change here.
TEST(DesktopStartupTest, SidebarIconsComeFromTheFallbackThemeWithoutADesktop)
{
    // QIcon's theme settings are static, so they are read before useIconThemeFallback runs and
    // restored below. The checks between are EXPECTs, which let the test reach the restoring
    // lines.
    const QString theme = QIcon::themeName();
    const QString fallback = QIcon::fallbackThemeName();
    const QStringList paths = QIcon::themeSearchPaths();
    useIconThemeFallback();
    for (const SymbolIcon& entry : symbolIcons()) {
        SCOPED_TRACE(std::string(entry.symbol));
        EXPECT_TRUE(QIcon::hasThemeIcon(QString::fromLatin1(entry.themeName)))
            << entry.themeName << " is not in " << fallbackIconTheme;
    }
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallback);
    QIcon::setThemeSearchPaths(paths);
}

// Strings are looked up by context and source text without opening a dialog. A lookup that finds
// nothing returns the source text, so the EXPECT_NE lines prove that a translation exists without
// fixing its wording.
TEST(DesktopStartupTest, QtsOwnDialogsAndButtonsAreSwedish)
{
    QCoreApplication& application = *QCoreApplication::instance();
    ASSERT_TRUE(installSwedishTranslations(application)) << "qt6-translations-l10n is missing";
    const auto translated = [](const char* context, const char* text) {
        return QCoreApplication::translate(context, text).toStdString();
    };
    EXPECT_EQ(translated("QPlatformTheme", "Cancel"), "Avbryt");
    EXPECT_EQ(translated("QPlatformTheme", "Save"), "Spara");
    EXPECT_EQ(translated("QPlatformTheme", "Open"), "Öppna");
    EXPECT_EQ(translated("QFileDialog", "Look in:"), "Leta i:");
    EXPECT_NE(translated("QFileDialog", "File &name:"), "File &name:");
    EXPECT_NE(translated("QFileDialog", "Files of type:"), "Files of type:");
    // The ampersand is part of the lookup key, so the source text must match to the character; the
    // Swedish text marks its own shortcut.
    EXPECT_EQ(translated("QWidgetTextControl", "&Copy"), "&Kopiera");
    // The other tests read Qt's own texts untranslated.
    for (QTranslator* translator : application.findChildren<QTranslator*>()) {
        // Removed first so that lookups stop using it. findChildren returned a list of its own, so
        // deleting children does not disturb the loop.
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

// Qt's own file dialog, as a save dialog opens over a folder with a subfolder and a file.
TEST(DesktopStartupTest, QtsOwnFileDialogReadsSwedishAndWhole)
{
    QApplication& application = *qApp;
    ASSERT_TRUE(installSwedishTranslations(application)) << "qt6-translations-l10n is missing";
    // Has to come before the dialog is opened, since the dialog's size and its size column are
    // checked below.
    fitFileDialogs(application);
    testing::TempDir folder;
    std::filesystem::create_directory(folder / "Kvitton");
    // The content is eight characters long, which is the size the list is expected to show.
    testing::writeFile(folder / "Resultaträkning.pdf", "%PDF-1.7");
    // As the app sets it at start; file types follow it.
    const QLocale locale;
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    {
        // The inner block destroys the dialog before the locale and the translators it was built
        // with are taken away.
        QFileDialog dialog(nullptr,
                           QString(),
                           QString::fromStdString(folder.path().string()),
                           QStringLiteral("PDF (*.pdf)"));
        // A native dialog has no Qt child widgets to search, so the lookups by object name below
        // need Qt's own.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_GE(dialog.width(), fileDialogWidth);
        EXPECT_GE(dialog.height(), fileDialogHeight);

        auto* files = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(files, nullptr);
        // Finds an entry by the name shown in column 0, or gives -1. Going by name keeps the test
        // independent of the sort order.
        const auto row = [&](const QString& name) {
            const QAbstractItemModel* model = files->model();
            for (int i = 0; i < model->rowCount(files->rootIndex()); ++i) {
                if (model->index(i, 0, files->rootIndex()).data().toString() == name)
                    return i;
            }
            return -1;
        };
        // The dialog's model reads the folder in the background, so the entries turn up some time
        // after the window does.
        ASSERT_TRUE(testing::waitFor([&] {
            return row(QStringLiteral("Kvitton")) >= 0
                   && row(QStringLiteral("Resultaträkning.pdf")) >= 0;
        }));
        QCoreApplication::processEvents();
        const QAbstractItemModel* model = files->model();
        const auto cell = [&](const char* name, int column) {
            return model->index(row(QString::fromUtf8(name)), column, files->rootIndex())
                .data()
                .toString();
        };
        EXPECT_EQ(cell("Kvitton", 2), QStringLiteral("Mapp"));
        EXPECT_EQ(cell("Resultaträkning.pdf", 2), QStringLiteral("PDF-dokument"));
        // Sizes read in Swedish although the system's locale here is C.
        const auto* sizes = dynamic_cast<const SwedishFileSizes*>(files->itemDelegateForColumn(1));
        // The cast gives null for another delegate, so this proves that SwedishFileSizes draws
        // column 1.
        ASSERT_NE(sizes, nullptr);
        const auto shownSize = [&](const char* name) {
            return SwedishFileSizes::sizeText(
                model->index(row(QString::fromUtf8(name)), 1, files->rootIndex()));
        };
        // Number and unit are joined by a no-break space, U+00A0, so they stay on one line. The
        // folder has no size, and its text is empty.
        EXPECT_EQ(shownSize("Resultaträkning.pdf"), QStringLiteral("8\u00a0byte"));
        EXPECT_EQ(shownSize("Kvitton"), QString());
        // The order matters: it ties the column numbers used above to their headings, 1 to size
        // and 2 to type.
        QStringList headers;
        for (int column = 0; column < model->columnCount(); ++column)
            headers << model->headerData(column, Qt::Horizontal).toString();
        EXPECT_EQ(headers,
                  (QStringList{QStringLiteral("Namn"),
                               QStringLiteral("Storlek"),
                               QStringLiteral("Typ"),
                               QStringLiteral("Ändringsdatum")}));

        // The dialog spreads its words over labels, buttons, tool tips, actions and the list of
        // places, so they are gathered into one list before the search.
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
        // The search matches whole entries, ampersands included: "&Spara" is looked for, not
        // "Spara".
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
        // Finding the Swedish text does not rule out an English one elsewhere in the dialog, so
        // the English ones are searched for as well.
        for (const char* english :
             {"Look in:", "Save", "Cancel", "&New Folder", "New Folder", "Computer", "Folder"})
            EXPECT_FALSE(texts.contains(QString::fromUtf8(english))) << english;
        testing::screenshot(&dialog, "file-dialog");
        EXPECT_EQ(testing::cutTexts(&dialog), QStringList{});
    }
    QLocale::setDefault(locale);
    for (QTranslator* translator : application.findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

} // namespace
} // namespace varnolt

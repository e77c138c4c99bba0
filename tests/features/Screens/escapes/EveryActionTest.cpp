#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "DesktopScreens.h"
#include "core/books/Voucher.h"
#include "core/foundation/Instant.h"
#include "database/CompanyLibrary.h"
#include "features/Support/CompanySession.h"
#include "features/Support/MainWindow.h"
#include "features/Support/RootView.h"
#include "features/Support/Screen.h"
#include "features/Support/ShellFixture.h"
#include "features/Support/SidebarItem.h"
#include "support/CompanyFixture.h"
#include "support/LibraryFixture.h"
#include "support/qt/WidgetTesting.h"
#include "ui/ErrorAlert.h"
#include "ui/SheetFooter.h"

// Every button of every screen of the desktop's own window and its settings, pressed over books
// that refuse every write and over books that take them: each refusal is the screen's own alert,
// and nothing reaches the application's last catch, let alone ends the program.
namespace varnolt {
namespace {

using testing::LibraryFixture;

// The number of company folders under the data root: a key press must never make one.
std::size_t companyFolders(const std::filesystem::path& root)
{
    std::error_code error;
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        if (entry.is_directory(error)
            && CompanyLibrary::isCompanyId(entry.path().filename().string()))
            ++count;
    }
    return count;
}

// Answers what a press opens: the first question by its accepting button, so that the action goes
// on into the refusing books, and everything else by closing it. A file dialog is always
// cancelled, so nothing is written outside the test's folder. What reached the last catch is kept.
// Asked to, it first presses Return where each new window puts its first focus, as a user who
// confirms at once: that runs the window's default or nothing, never a button that is not drawn
// as the default, and never makes a company.
class Answerer : public QObject
{
public:
    Answerer(std::vector<QPointer<QWidget>> kept, std::filesystem::path dataRoot, bool pressReturn)
        : m_kept(std::move(kept))
        , m_dataRoot(std::move(dataRoot))
        , m_pressReturn(pressReturn)
    {
        connect(&m_timer, &QTimer::timeout, this, &Answerer::answer);
        m_timer.start(20);
    }

    // Presses Return where `window` has its focus now (on the window itself when nothing in it
    // has the focus), and notes a focus on a button that is not the default, and a company made.
    void pressReturn(QWidget* window, const QString& where)
    {
        QWidget* focus = window->focusWidget();
        const auto* push = qobject_cast<QPushButton*>(focus);
        if ((push != nullptr && !push->isDefault())
            || (push == nullptr && qobject_cast<QToolButton*>(focus) != nullptr))
            m_returns.push_back(where.toStdString() + ": Return would press \""
                                + static_cast<QAbstractButton*>(focus)->text().toStdString()
                                + "\", which is not drawn as the default");
        const std::size_t before = companyFolders(m_dataRoot);
        ++m_returnsPressed;
        QTest::keyClick(focus != nullptr ? focus : window, Qt::Key_Return);
        (void)testing::waitForBackgroundWork(5000);
        if (companyFolders(m_dataRoot) != before)
            m_returns.push_back(where.toStdString() + ": Return made a company");
    }

    std::vector<std::string> takeReturns() { return std::exchange(m_returns, {}); }

    int returnsPressed() const { return m_returnsPressed; }

    void keep(QWidget* window) { m_kept.emplace_back(window); }

    // A new press: it may accept one question again.
    void nextPress() { m_accepted = false; }

    std::vector<std::string> takeEscaped() { return std::exchange(m_escaped, {}); }

    // Whether a window other than the kept ones is open.
    bool somethingOpen() const
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && !kept(window))
                return true;
        }
        return false;
    }

    void answer()
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || kept(window))
                continue;
            if (m_pressReturn && !window->property(returnMark).toBool()
                && qobject_cast<QFileDialog*>(window) == nullptr) {
                window->setProperty(returnMark, true);
                const auto* box = qobject_cast<QMessageBox*>(window);
                pressReturn(window, box != nullptr ? box->text() : window->windowTitle());
                // What the key left open is answered at the next turn.
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(window)) {
                if (escapedAlertOf(box)) {
                    m_escaped.push_back(box->text().toStdString());
                } else if (!m_accepted) {
                    if (QAbstractButton* yes = accepting(box)) {
                        m_accepted = true;
                        yes->click();
                        continue;
                    }
                }
                box->reject();
            } else if (auto* files = qobject_cast<QFileDialog*>(window)) {
                files->reject();
            } else if (auto* dialog = qobject_cast<QDialog*>(window)) {
                // An editor's default button once (saving what it holds), then it is closed.
                if (!dialog->property(pressedMark).toBool()) {
                    dialog->setProperty(pressedMark, true);
                    if (QPushButton* save = defaultButton(dialog)) {
                        save->click();
                        continue;
                    }
                }
                dialog->reject();
            } else {
                window->close();
            }
        }
    }

private:
    bool kept(QWidget* window) const
    {
        for (const auto& widget : m_kept) {
            if (widget == window)
                return true;
        }
        return false;
    }

    static bool escapedAlertOf(QMessageBox* box)
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* alert =
                window->findChild<ErrorAlert*>(QLatin1String(ErrorAlert::windowAlertName));
            if (alert != nullptr && alert->box() == box)
                return true;
        }
        return false;
    }

    static constexpr const char* pressedMark = "varnoltTestPressed";
    static constexpr const char* returnMark = "varnoltTestReturn";

    // The sheet's own action: its default button, or (for the sheets that post or issue, which
    // have none) the rightmost one of its footer that does not cancel.
    static QPushButton* defaultButton(QDialog* dialog)
    {
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->isDefault() && button->isVisible() && button->isEnabled())
                return button;
        }
        QPushButton* action = nullptr;
        for (SheetFooter* footer : dialog->findChildren<SheetFooter*>()) {
            if (footer->trailing() == nullptr)
                continue;
            for (QPushButton* button : footer->trailing()->findChildren<QPushButton*>()) {
                if (button->isVisible() && button->isEnabled()
                    && button->text() != QStringLiteral("Avbryt"))
                    action = button;
            }
        }
        return action;
    }

    static QAbstractButton* accepting(QMessageBox* box)
    {
        for (QAbstractButton* button : box->buttons()) {
            const auto role = box->buttonRole(button);
            if (role == QMessageBox::AcceptRole || role == QMessageBox::YesRole
                || role == QMessageBox::DestructiveRole) {
                return button;
            }
        }
        return nullptr;
    }

    QTimer m_timer;
    std::vector<QPointer<QWidget>> m_kept;
    std::filesystem::path m_dataRoot;
    bool m_pressReturn = false;
    bool m_accepted = false;
    std::vector<std::string> m_escaped;
    std::vector<std::string> m_returns;
    int m_returnsPressed = 0;
};

// The buttons a user could press in `area` now, in their order on the screen.
std::vector<QPointer<QAbstractButton>> pressable(QWidget* area)
{
    std::vector<QPointer<QAbstractButton>> buttons;
    for (QAbstractButton* button : area->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->isEnabled())
            buttons.emplace_back(button);
    }
    return buttons;
}

// Every list starts with its first row chosen, so that the row's own buttons are there to press.
void chooseFirstRows(QWidget* area)
{
    for (QAbstractItemView* view : area->findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || view->model() == nullptr || view->model()->rowCount() == 0)
            continue;
        const QModelIndex first = view->model()->index(0, 0);
        if (view->selectionModel() != nullptr) {
            view->selectionModel()->setCurrentIndex(
                first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        } else {
            view->setCurrentIndex(first);
        }
    }
}

// Presses every button of `area()` once (the area may be made anew by a press), waiting after each
// for what it started. Adds what reached the last catch to `escaped`, with the button that led
// there; returns how many buttons it pressed.
int pressEverything(const std::function<QWidget*()>& area,
                    Answerer& answerer,
                    const std::string& where,
                    std::vector<std::string>& escaped)
{
    int presses = 0;
    std::set<QString> pressed;
    for (int round = 0; round < 200; ++round) {
        QWidget* now = area();
        if (now == nullptr)
            break;
        chooseFirstRows(now);
        QPointer<QAbstractButton> next;
        for (const auto& button : pressable(now)) {
            const QString name = button->text() + QLatin1Char('|') + button->objectName()
                                 + QLatin1Char('|') + button->toolTip();
            if (pressed.insert(name).second) {
                next = button;
                break;
            }
        }
        if (next == nullptr)
            break;
        const std::string named = next->text().toStdString();
        answerer.nextPress();
        ++presses;
        // As the user presses it: through the application's delivery of events, and its catch.
        // A press may open a menu whose screen is made anew meanwhile: the button is released
        // only while it is there.
        const QPoint centre = next->rect().center();
        QTest::mousePress(next, Qt::LeftButton, {}, centre);
        if (next != nullptr)
            QTest::mouseRelease(next, Qt::LeftButton, {}, centre);
        (void)testing::waitForBackgroundWork(5000);
        (void)testing::waitFor(
            [&] {
                answerer.answer();
                return !answerer.somethingOpen();
            },
            5000);
        for (const auto& text : answerer.takeEscaped())
            escaped.push_back(where + ": \"" + named + "\": " + text);
    }
    return presses;
}

// A posted voucher of `year` on its first day; a draft when `posted` is false.
void addRent(const AppDatabase& database, const FiscalYear& year, bool posted)
{
    const VoucherDetail rent = testing::voucherDraft(
        year.id, year.start, testing::rent, "Hyra", "Hyresvärden", systemClock().now());
    if (posted)
        (void)database.post(rent);
    else
        database.saveDraft(rent);
}

std::string lines(const std::vector<std::string>& all)
{
    std::string text;
    for (const auto& line : all)
        text += line + "\n";
    return text;
}

// Books whose one year is closed, so that every write is refused, and books with an open year, a
// posted voucher and a draft, whose rows' own actions then run; those once more with Return
// pressed at the first focus of every screen, tab and window first.
TEST(EveryActionTest, EveryButtonOfEveryScreenEndsInTheScreensOwnAlert)
{
    // What a press hands to the desktop (a folder, a web page) goes to a program that does nothing.
    testing::TempDir programs;
    {
        std::ofstream opener(programs / "xdg-open");
        opener << "#!/bin/sh\nexit 0\n";
    }
    std::filesystem::permissions(programs / "xdg-open", std::filesystem::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(programs.path().string()) + ':' + path);

    const struct
    {
        bool closed;
        bool pressReturn;
    } runs[] = {{true, false}, {false, false}, {false, true}};

    for (const auto [closed, pressReturn] : runs) {
        SCOPED_TRACE(closed ? "a closed year" : "an open year");
        SCOPED_TRACE(pressReturn ? "Return first" : "");
        LibraryFixture fixture;
        const std::string id =
            testing::setUpCompany(fixture.library, "Pressad firma", LegalForm::soleProprietorship);
        {
            const AppDatabase database = fixture.library.open(id);
            const FiscalYear year = database.observeFiscalYears().current().front();
            addRent(database, year, true);
            if (closed)
                (void)database.closeFiscalYear(year.id);
            else
                addRent(database, year, false);
        }
        fixture.library.setActiveId(id);
        CompanySession session(fixture.library, testing::FakeRelay::factory(fixture.relayLog));
        MainWindow window(session, desktopScreens());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(
            testing::waitFor([&] { return window.rootView()->currentScreen() != nullptr; }));

        Answerer answerer({&window}, fixture.library.root(), pressReturn);
        std::vector<std::string> escaped;
        int presses = 0;
        for (const SidebarRow& row : sidebarRows()) {
            // A press may have chosen another screen or year: each row is chosen anew.
            window.rootView()->select(row.item);
            ASSERT_TRUE(testing::waitForBackgroundWork());
            if (pressReturn) {
                answerer.pressReturn(&window, window.rootView()->rowTitle(row.item));
                (void)testing::waitFor(
                    [&] {
                        answerer.answer();
                        return !answerer.somethingOpen();
                    },
                    5000);
                window.rootView()->select(row.item);
                ASSERT_TRUE(testing::waitForBackgroundWork());
            }
            presses +=
                pressEverything([&]() -> QWidget* { return window.rootView()->currentScreen(); },
                                answerer,
                                window.rootView()->rowTitle(row.item).toStdString(),
                                escaped);
        }

        window.showSettings();
        ASSERT_NE(window.settingsWindow(), nullptr);
        answerer.keep(window.settingsWindow());
        // The settings are made anew when a press changes the company: found again each time.
        const auto settingsTabs = [&]() -> QTabWidget* {
            return window.settingsWindow() != nullptr
                       ? window.settingsWindow()->findChild<QTabWidget*>()
                       : nullptr;
        };
        ASSERT_NE(settingsTabs(), nullptr);
        const int tabCount = settingsTabs()->count();
        for (int tab = 0; tab < tabCount; ++tab) {
            const std::string title = settingsTabs()->tabText(tab).toStdString();
            if (pressReturn && settingsTabs() != nullptr && tab < settingsTabs()->count()) {
                settingsTabs()->setCurrentIndex(tab);
                answerer.pressReturn(window.settingsWindow(), QString::fromStdString(title));
                (void)testing::waitFor(
                    [&] {
                        answerer.answer();
                        return !answerer.somethingOpen();
                    },
                    5000);
            }
            presses += pressEverything(
                [&]() -> QWidget* {
                    QTabWidget* tabs = settingsTabs();
                    if (tabs == nullptr || tab >= tabs->count())
                        return nullptr;
                    tabs->setCurrentIndex(tab);
                    return tabs->currentWidget();
                },
                answerer,
                "Inställningar, " + title,
                escaped);
        }

        // Every screen has something to press (about fifty buttons in all).
        EXPECT_GT(presses, 40);
        EXPECT_TRUE(escaped.empty()) << lines(escaped);
        const std::vector<std::string> returns = answerer.takeReturns();
        EXPECT_TRUE(returns.empty()) << lines(returns);
        // Every screen, tab and window that opened had its Return.
        if (pressReturn) {
            EXPECT_GT(answerer.returnsPressed(), 30);
        }
        if (window.settingsWindow() != nullptr)
            window.settingsWindow()->close();
        window.close();
        EXPECT_TRUE(testing::waitForBackgroundWork());
    }
    qputenv("PATH", path);
}

} // namespace
} // namespace varnolt

/*
 * Builds the main window's menus and keeps its content in step with the company session. When the
 * active company changes, the root view and any settings content are thrown away and built again
 * from a fresh context, so neither goes on with the former company's database. The "Ny" item
 * follows whichever screen the root view shows. Closing passes through closeEvent, which can
 * refuse: first the settings window is asked, then the user, if a write is still underway.
 */
#include "features/Support/MainWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "database/AppDatabase.h"
#include "features/Support/CompanySession.h"
#include "features/Support/LeavingQuestion.h"
#include "features/Support/RootView.h"
#include "features/Support/Screen.h"
#include "features/Support/UpdateController.h"
#include "ui/EmptyState.h"
#include "ui/MessageBox.h"
#include "ui/RunningWork.h"

namespace varnolt {

// The session is held by reference and must outlive the window. The menu actions are made before
// the first rebuild(), which reads the sidebar switch and sets the "Ny" item.
MainWindow::MainWindow(CompanySession& session, ScreenFactory factory, QWidget* parent)
    : QMainWindow(parent)
    , m_session(session)
    , m_factory(std::move(factory))
    , m_updater(new UpdateController(this))
{
    resize(1200, 760);
    setWindowTitle(QStringLiteral("Varnolt"));

    QMenu* file = menuBar()->addMenu(QStringLiteral("Arkiv"));
    m_newItem = file->addAction(QStringLiteral("Ny"));
    m_newItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    m_newItem->setShortcutContext(Qt::WindowShortcut);
    connect(m_newItem, &QAction::triggered, this, [this] {
        // Read again at the moment of choosing: the shown screen may have changed.
        if (Screen* screen = m_root ? m_root->currentScreen() : nullptr)
            screen->performNewItem();
    });
    file->addSeparator();
    m_settingsAction = file->addAction(QStringLiteral("Inställningar…"));
    m_settingsAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    m_settingsAction->setMenuRole(QAction::PreferencesRole);
    connect(m_settingsAction, &QAction::triggered, this, &MainWindow::showSettings);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Avsluta"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    // Closes the windows instead of quitting outright, so that closeEvent can still hold the
    // program open for a waiting write.
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

    QMenu* view = menuBar()->addMenu(QStringLiteral("Visa"));
    m_sidebar = view->addAction(QStringLiteral("Visa sidofältet"));
    m_sidebar->setCheckable(true);
    m_sidebar->setChecked(true);
    m_sidebar->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    connect(m_sidebar, &QAction::toggled, this, [this](bool shown) {
        // The splitter's first widget is the sidebar.
        if (m_root)
            m_root->splitter()->widget(0)->setVisible(shown);
    });

    QMenu* help = menuBar()->addMenu(QStringLiteral("Hjälp"));
    m_updates = help->addAction(QStringLiteral("Sök efter uppdateringar…"));
    connect(m_updates, &QAction::triggered, this, [this] { m_updater->checkAndShow(this); });

    // Long work the user started (an export, the archive, a search) is told here whatever screen
    // is open, on the menu row, which keeps its height when it comes and goes.
    m_runningWork = new RunningWorkLine(menuBar());
    menuBar()->setCornerWidget(m_runningWork, Qt::TopRightCorner);

    connect(&m_session, &CompanySession::activeIdChanged, this, [this] {
        rebuild();
        rebuildSettings();
    });
    connect(&m_session, &CompanySession::booksNoticeChanged, this, &MainWindow::showBooksNotice);
    rebuild();
    // Asked once by hand: a notice set before the connection above was made sends no signal here.
    showBooksNotice();
}

MainWindow::~MainWindow()
{
    // The settings window has no parent that would delete it. The pointer is null if it was never
    // opened, and deleting null does nothing.
    delete m_settingsWindow;
}

// Made afresh for each build, since it carries the database the session has open at that moment.
WindowContext MainWindow::context() const
{
    WindowContext context(m_session.database());
    context.session = &m_session;
    context.voucherEditor = m_factory.voucherEditor;
    context.phoneCameraSheet = m_factory.phoneCameraSheet;
    return context;
}

void MainWindow::rebuild()
{
    // The former screen may live on until its deferred deletion, and must not change the menu
    // meanwhile.
    disconnect(m_screenConnection);
    if (m_root)
        m_root->deleteLater();
    m_root = new RootView(context(), m_factory, this);
    setCentralWidget(m_root);
    // A new root view knows nothing of the switch, so the user's choice is carried over from the
    // menu item.
    m_root->splitter()->widget(0)->setVisible(m_sidebar->isChecked());
    setWindowTitle(QStringLiteral("Varnolt"));
    connect(m_root, &RootView::titleChanged, this, [this](const QString& title) {
        setWindowTitle(title.isEmpty() ? QStringLiteral("Varnolt") : title);
    });
    connect(m_root, &RootView::detailChanged, this, &MainWindow::updateNewItem);
    updateNewItem();
}

void MainWindow::showBooksNotice()
{
    const auto& notice = m_session.booksNotice();
    if (!notice)
        return;
    // A later notice takes the place of one still shown: one alert at a time.
    if (m_booksNoticeBox)
        m_booksNoticeBox->close();
    MessageBox* box = messageBox(this,
                                 MessageBox::Warning,
                                 QStringLiteral("Kontroll av bokföringen"),
                                 QStringLiteral("Kontroll av bokföringen"),
                                 QString::fromStdString(*notice));
    box->addButton(QStringLiteral("OK"), MessageBox::AcceptRole);
    box->open();
    m_booksNoticeBox = box;
}

// Runs when the root view shows something else and when the shown screen changes its offer. A
// screen offering "Ny verifikation" gives the item that title and enables it; with no screen or no
// offer it reads "Ny" and is disabled.
void MainWindow::updateNewItem()
{
    // The connection is replaced on each run, so exactly one screen is listened to and repeated
    // runs do not pile up connections.
    disconnect(m_screenConnection);
    Screen* screen = m_root ? m_root->currentScreen() : nullptr;
    if (screen)
        m_screenConnection =
            connect(screen, &Screen::newItemChanged, this, &MainWindow::updateNewItem);
    const bool offered = screen && screen->newItem();
    m_newItem->setText(offered ? screen->newItem()->title : QStringLiteral("Ny"));
    m_newItem->setEnabled(offered);
}

void MainWindow::showSettings()
{
    if (!m_settingsWindow) {
        m_settingsWindow = new QWidget(nullptr, Qt::Window);
        m_settingsWindow->setWindowTitle(QStringLiteral("Inställningar"));
        // Closing only hides the window, so the next opening shows the same one with its content.
        m_settingsWindow->setAttribute(Qt::WA_DeleteOnClose, false);
        new QVBoxLayout(m_settingsWindow);
        m_settingsWindow->layout()->setContentsMargins(0, 0, 0, 0);
        m_settingsWindow->resize(720, 560);
        rebuildSettings();
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

void MainWindow::rebuildSettings()
{
    // Nothing to refresh before the first opening; showSettings builds the content then.
    if (!m_settingsWindow)
        return;
    QLayout* layout = m_settingsWindow->layout();
    // takeAt hands over the layout item but not its widget, so each is disposed of separately. The
    // widget goes later, as it may be what set off the rebuild.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget())
            old->deleteLater();
        delete item;
    }
    // Both a factory without a settings function and one that returns null end in the placeholder
    // below.
    QWidget* content = m_factory.settings ? m_factory.settings(context()) : nullptr;
    if (!content)
        content = new EmptyState("info.circle",
                                 QStringLiteral("Inställningar"),
                                 QStringLiteral("Inställningarna är inte klara än."));
    content->setParent(m_settingsWindow);
    layout->addWidget(content);
}

// A close with a write underway is refused at first and the question opened. If the user leaves
// anyway, m_leaving is set and the window closed a second time, which then passes.
void MainWindow::closeEvent(QCloseEvent* event)
{
    // "Avsluta" closes every window in no set order: the settings window is asked first, so that
    // its question about unsaved details never stands alone after the main window went.
    if (m_settingsWindow && m_settingsWindow->isVisible() && !m_settingsWindow->close()) {
        event->ignore();
        return;
    }
    // Ending the program cuts off a write that has not ended; the user decides, knowing it.
    if (m_leaving || AppDatabase::writesUnderway() == 0) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    // A second attempt to close brings the open question forward instead of stacking another on
    // it.
    if (m_unsavedQuestion) {
        m_unsavedQuestion->raise();
        return;
    }
    // If the last write ends between the check above and this call, no box is made: the leaving
    // function runs at once and null is stored.
    m_unsavedQuestion = askBeforeLeaving(
        this,
        m_session.database(),
        LeavingTexts{
            QStringLiteral("Ändringen är inte sparad än"),
            QStringLiteral("En ändring väntar på att sparas."),
            QStringLiteral("Varnolt sparar den just nu, eller väntar på ett annat program som "
                           "använder bokföringen. Vänta tills ändringen är sparad, eller avsluta "
                           "ändå: ändringen avbryts, om den inte redan hunnit sparas."),
            QStringLiteral("Avsluta ändå")},
        [this] {
            // Set before the new close, which would otherwise ask again while a write already in
            // its commit has not ended.
            m_leaving = true;
            // Not from inside the close event that asked.
            QTimer::singleShot(0, this, &QWidget::close);
        });
}

} // namespace varnolt

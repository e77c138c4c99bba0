#pragma once

#include <QMainWindow>
#include <QPointer>

#include "features/Support/RootView.h"
#include "features/Support/ScreenFactory.h"
#include "ui/MessageBox.h"

class QAction;

namespace varnolt {

class CompanySession;
class RunningWorkLine;
class UpdateController;

// The app's main window (1200×760) and its menus: "Ny" (Ctrl+N) for the shown screen's New item,
// the sidebar switch, the settings window (Ctrl+,) and "Sök efter uppdateringar…". Its content is
// a RootView on the session's database, built anew whenever the active company changes; the
// settings window's content is rebuilt then too.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(CompanySession& session, ScreenFactory factory, QWidget* parent = nullptr);
    ~MainWindow() override;

    RootView* rootView() const { return m_root; }

    QAction* newItemAction() const { return m_newItem; }

    QAction* sidebarAction() const { return m_sidebar; }

    QAction* settingsAction() const { return m_settingsAction; }

    QAction* updatesAction() const { return m_updates; }

    // Null until the settings have been opened.
    QWidget* settingsWindow() const { return m_settingsWindow; }

    void showSettings();

    UpdateController& updates() const { return *m_updater; }

    // What the last check of the books had to tell, while it shows; null otherwise.
    QWidget* booksNoticeBox() const { return m_booksNoticeBox; }

    // The question asked when the window is closed while a write has not ended (one waiting for
    // another program's lock): "Vänta" keeps the window, "Avsluta ändå" closes it and the write is
    // cut off unless it has already reached its commit. It goes by itself once no write is
    // underway. Null while not shown.
    MessageBox* unsavedQuestion() const { return m_unsavedQuestion; }

    // What long work runs, at the end of the menu row.
    RunningWorkLine* runningWork() const { return m_runningWork; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void rebuild();
    void rebuildSettings();
    void updateNewItem();
    void showBooksNotice();
    WindowContext context() const;

    CompanySession& m_session;
    ScreenFactory m_factory;
    UpdateController* m_updater = nullptr;
    QPointer<RootView> m_root;
    QAction* m_newItem = nullptr;
    QAction* m_sidebar = nullptr;
    QAction* m_settingsAction = nullptr;
    QAction* m_updates = nullptr;
    RunningWorkLine* m_runningWork = nullptr;
    QPointer<QWidget> m_settingsWindow;
    QPointer<QWidget> m_booksNoticeBox;
    QPointer<MessageBox> m_unsavedQuestion;
    // The user chose to leave with a write underway.
    bool m_leaving = false;
    QMetaObject::Connection m_screenConnection;
};

} // namespace varnolt

/*
 * Builds the settings tabs and keeps them in step with the observed company. Each delivery goes
 * through delivered(), which shows either the company form or the page for no company, and passes
 * the legal form on to the tabs that use it. The view also filters events of the window it sits
 * in: closing with unsaved company details is held back until the user has answered, and m_closing
 * then lets the repeated close through.
 */
#include "features/Settings/SettingsView.h"

#include <utility>

#include <QCloseEvent>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "features/Settings/AccountsView.h"
#include "features/Settings/CompanySettingsView.h"
#include "features/Settings/CompanySwitcher.h"
#include "features/Settings/FiscalYearsView.h"
#include "features/Settings/TemplatesView.h"
#include "features/Settings/VatCodesView.h"
#include "features/Support/CompanySession.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/MessageBox.h"
#include "ui/ObservationRunner.h"
#include "ui/TextStyle.h"
#include "ui/UnsavedWork.h"

namespace varnolt {

namespace {

// A tab whose screen is not built yet.
QWidget* placeholder(std::string_view symbol, const QString& title)
{
    return new EmptyState(
        symbol, title, QStringLiteral("Den här delen av inställningarna är inte klar ännu."));
}

} // namespace

SettingsView::SettingsView(AppDatabase database,
                           CompanySession* session,
                           VatRegisterClient::Settings registerSettings,
                           QWidget* parent)
    : QTabWidget(parent)
    , m_database(std::move(database))
    , m_session(session)
{
    m_register = new VatRegisterClient(std::move(registerSettings), this);
    setMinimumSize(720, 480);
    m_alert = new ErrorAlert(this);

    m_companyTab = new QStackedWidget;
    auto* noCompany = new QWidget;
    auto* column = new QVBoxLayout(noCompany);
    m_noCompanySwitcher = new CompanySwitcher(m_session, m_alert);
    column->addWidget(m_noCompanySwitcher);
    auto* note =
        textLabel(QStringLiteral("Fyll i uppgifterna om det nya företaget i huvudfönstret."));
    note->setObjectName(QStringLiteral("noCompanyNote"));
    setSecondary(note);
    note->setWordWrap(true);
    column->addWidget(note);
    column->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(noCompany);
    // Becomes page 0 of the stack, the page delivered() returns to when there is no company. The
    // company form is added after it on the first delivery that has one.
    m_companyTab->addWidget(scroll);

    addTab(m_companyTab, symbolIcon("building.2"), QStringLiteral("Företag"));

    const struct
    {
        std::string_view symbol;
        QString title;
    } later[] = {
        {"calendar", QStringLiteral("Räkenskapsår")},
        {"list.bullet.rectangle", QStringLiteral("Kontoplan")},
        {"percent", QStringLiteral("Momskoder")},
        {"rectangle.stack", QStringLiteral("Konteringsmallar")},
        {"point.3.connected.trianglepath.dotted", QStringLiteral("Anslutningar")},
    };

    // Titles with a view of their own get it here, and the others get a placeholder. Only
    // "Anslutningar" falls through, until setConnectionsTab() replaces it.
    for (const auto& tab : later) {
        QWidget* content = nullptr;
        if (tab.title == QStringLiteral("Räkenskapsår")) {
            content = m_fiscalYearsView = new FiscalYearsView(m_database);
            connect(this,
                    &SettingsView::legalFormChanged,
                    m_fiscalYearsView,
                    [this](LegalForm form) { m_fiscalYearsView->setLegalForm(form); });
        } else if (tab.title == QStringLiteral("Kontoplan")) {
            content = m_accountsView = new AccountsView(m_database);
        } else if (tab.title == QStringLiteral("Momskoder")) {
            content = m_vatCodesView = new VatCodesView(m_database);
        } else if (tab.title == QStringLiteral("Konteringsmallar")) {
            content = m_templatesView = new TemplatesView(m_database);
        }
        addTab(content ? content : placeholder(tab.symbol, tab.title),
               symbolIcon(tab.symbol),
               tab.title);
    }
    setCurrentIndex(0);

    // Started last, since delivered() uses the stack and the accounts view made above.
    ObservationRunner::observe(
        this,
        [observed = m_database] { return observed.observeCompany(); },
        m_alert->sink(),
        [this](std::optional<Company> company) { delivered(std::move(company)); });
}

void SettingsView::showEvent(QShowEvent* event)
{
    QTabWidget::showEvent(event);
    // The window opens at the ideal size once; later contents (another company) keep its size.
    QWidget* frame = window();
    // Close events go to the top-level window, not to this widget, so they have to be watched
    // there. Qt keeps a single entry for a filter installed again, so repeated shows do no harm.
    if (frame != this)
        frame->installEventFilter(this);
    if (frame != this && !frame->property("varnoltSettingsSized").toBool()) {
        frame->setProperty("varnoltSettingsSized", true);
        // expandedTo() takes the larger value in each direction: a 700 x 600 window with a 900 x
        // 500 hint becomes 900 x 600. The property sits on the window, so hiding and showing the
        // view does not size it again.
        frame->resize(frame->size().expandedTo(sizeHint()));
    }
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Close || watched != window())
        return QTabWidget::eventFilter(watched, event);
    // Returning false lets the close proceed. The exchange uses up m_closing, so the permission
    // covers one close and the next is checked afresh.
    if (std::exchange(m_closing, false) || m_companyView == nullptr || !m_companyView->hasChanges())
        return false;
    event->ignore();
    // A second attempt to close brings the open question forward instead of asking twice.
    if (m_unsavedQuestion && m_unsavedQuestion->isVisible()) {
        m_unsavedQuestion->raise();
        return true;
    }
    setCurrentWidget(m_companyTab);
    // The answer comes after this method has returned, and the window may be gone by then; the
    // QPointer is null in that case.
    const QPointer<QWidget> frame = window();
    m_unsavedQuestion = askAboutUnsavedWork(
        this,
        QStringLiteral("Spara ändringarna i företagsuppgifterna?"),
        m_companyView->canSave() ? QStringLiteral("Spara") : QString(),
        [this, frame](UnsavedAnswer answer) {
            const auto close = [this, frame] {
                if (!frame)
                    return;
                m_closing = true;
                frame->close();
            };
            if (answer == UnsavedAnswer::save) {
                // Checked again because the form's state may have changed since the question was
                // put.
                if (!m_companyView->canSave())
                    return;
                // Closed once stored; a refusal shows in the tab and the window stays.
                QObject* once = new QObject(this);
                connect(m_companyView, &CompanySettingsView::saved, once, [once, close] {
                    once->deleteLater();
                    close();
                });
                connect(m_companyView->errorAlert(), &ErrorAlert::errorChanged, once, [once] {
                    once->deleteLater();
                });
                // Called after both connections are made, so that neither outcome can be missed.
                m_companyView->save();
            } else if (answer == UnsavedAnswer::discard) {
                // What was typed goes; the window opened again shows the stored record.
                m_companyView->revert();
                close();
            }
        });
    return true;
}

LegalForm SettingsView::legalForm() const
{
    // Without a company the form counts as sole proprietorship, so there is always a value to
    // compare and pass on.
    return m_company ? m_company->legalForm : LegalForm::soleProprietorship;
}

void SettingsView::delivered(std::optional<Company> company)
{
    // Read before m_company is replaced, as legalForm() answers from that member.
    const LegalForm before = legalForm();
    m_company = std::move(company);
    if (m_company) {
        if (m_companyView == nullptr) {
            m_companyView = new CompanySettingsView(m_database, m_session, *m_company, m_register);
            m_companyTab->addWidget(m_companyView);
        } else {
            // The existing form is reused for later deliveries, which keeps the pointer that
            // eventFilter() and the stack hold valid.
            m_companyView->setCompany(*m_company);
        }
        m_companyTab->setCurrentWidget(m_companyView);
    } else {
        m_companyTab->setCurrentIndex(0);
    }
    if (m_company && m_accountsView)
        m_accountsView->setLegalForm(m_company->legalForm);
    // Every delivery, the first included: a new name or a finished set-up shows in the switcher.
    if (m_session)
        m_session->reloadEntries();
    // Going from no company to a sole proprietorship emits nothing, because the value stays the
    // same; a change to another form does.
    if (legalForm() != before)
        emit legalFormChanged(legalForm());
}

void SettingsView::setConnectionsTab(QWidget* tab)
{
    if (!tab)
        return;
    const QString title = QStringLiteral("Anslutningar");
    // Finds the tab by its visible title, which must be the same text as in the constructor's
    // list.
    for (int index = 0; index < count(); ++index) {
        if (tabText(index) != title)
            continue;
        const QIcon icon = tabIcon(index);
        QWidget* placeholder = widget(index);
        const bool wasCurrent = currentIndex() == index;
        // removeTab() takes the page out without deleting it, hence the deleteLater() below.
        // Inserting at the same index keeps the order of the tabs.
        removeTab(index);
        insertTab(index, tab, icon, title);
        placeholder->deleteLater();
        // Removing the current tab makes Qt select another one, so the selection is put back.
        if (wasCurrent)
            setCurrentIndex(index);
        return;
    }
}

} // namespace varnolt

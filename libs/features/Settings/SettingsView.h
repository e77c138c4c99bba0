#pragma once

#include <optional>

#include <QPointer>
#include <QTabWidget>

#include "core/books/Company.h"
#include "database/AppDatabase.h"
#include "ui/CompanyLookup.h"
#include "ui/MessageBox.h"

class QLabel;
class QStackedWidget;

namespace varnolt {

class AccountsView;
class FiscalYearsView;
class TemplatesView;
class VatCodesView;
class CompanySession;
class CompanySettingsView;
class CompanySwitcher;
class ErrorAlert;

// The settings window's content for the open company: six tabs, the first one the company. It
// follows the company row, hands its legal form to the tabs and keeps the session's company list
// current with every delivery. The shell builds it anew for another company.
class SettingsView : public QTabWidget
{
    Q_OBJECT

public:
    // `session` may be null (outside the app's windows): the company is still shown, the company
    // list is neither shown nor refreshed. `registerSettings` reach the EU VAT register.
    SettingsView(AppDatabase database,
                 CompanySession* session,
                 VatRegisterClient::Settings registerSettings = {},
                 QWidget* parent = nullptr);

    QSize sizeHint() const override { return {820, 600}; }

    // The company row as last delivered; absent before the first delivery and without a row.
    const std::optional<Company>& company() const { return m_company; }

    // The company's legal form; a sole proprietorship while there is no company.
    LegalForm legalForm() const;

    // Null while the company tab shows the no-company content.
    CompanySettingsView* companyView() const { return m_companyView; }

    // The switcher of the no-company content.
    CompanySwitcher* noCompanySwitcher() const { return m_noCompanySwitcher; }

    ErrorAlert* errorAlert() const { return m_alert; }

    AccountsView* accountsView() const { return m_accountsView; }

    FiscalYearsView* fiscalYearsView() const { return m_fiscalYearsView; }

    TemplatesView* templatesView() const { return m_templatesView; }

    VatCodesView* vatCodesView() const { return m_vatCodesView; }

    // Puts `tab` in place of the "Anslutningar" placeholder (the relay and AI connections live
    // in an area of their own); null keeps the placeholder.
    void setConnectionsTab(QWidget* tab);

    // The question asked before the window closes over unsaved company details; null while
    // none is shown.
    MessageBox* unsavedQuestion() const { return m_unsavedQuestion; }

signals:
    void legalFormChanged(LegalForm legalForm);

protected:
    void showEvent(QShowEvent* event) override;
    // The window that holds the view is closing (its close button, or "Avsluta" closing every
    // window): unsaved company details are asked about first.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void delivered(std::optional<Company> company);

    AppDatabase m_database;
    CompanySession* m_session;
    VatRegisterClient* m_register = nullptr;
    std::optional<Company> m_company;
    ErrorAlert* m_alert = nullptr;
    QStackedWidget* m_companyTab = nullptr;
    CompanySwitcher* m_noCompanySwitcher = nullptr;
    CompanySettingsView* m_companyView = nullptr;
    AccountsView* m_accountsView = nullptr;
    FiscalYearsView* m_fiscalYearsView = nullptr;
    TemplatesView* m_templatesView = nullptr;
    VatCodesView* m_vatCodesView = nullptr;
    QPointer<MessageBox> m_unsavedQuestion;
    // The answer let the window close: the next close event goes through.
    bool m_closing = false;
};

} // namespace varnolt

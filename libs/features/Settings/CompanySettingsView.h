#pragma once

#include <memory>

#include <QWidget>

#include "core/books/Company.h"
#include "database/AppDatabase.h"
#include "features/Settings/CompanyDraft.h"

class QPushButton;

namespace varnolt {

class CompanyForm;
class CompanySession;
class CompanySwitcher;
class ErrorAlert;
class SettingsActionBar;
class SavingState;
class VatRegisterClient;

// "Företag" while the company row exists: the switcher above the company form, which edits a
// working copy; "Ångra ändringar" and "Spara" while the copy differs from the stored record.
class CompanySettingsView : public QWidget
{
    Q_OBJECT

public:
    CompanySettingsView(AppDatabase database,
                        CompanySession* session,
                        Company company,
                        VatRegisterClient* lookupClient = nullptr,
                        QWidget* parent = nullptr);
    ~CompanySettingsView() override;

    // The stored record as the window last received it; a different one replaces the copy.
    void setCompany(const Company& company);

    const CompanyDraft& draft() const { return m_draft; }

    CompanyForm* form() const { return m_form; }

    CompanySwitcher* switcher() const { return m_switcher; }

    QPushButton* revertButton() const { return m_revert; }

    QPushButton* saveButton() const { return m_save; }

    ErrorAlert* errorAlert() const { return m_alert; }

    // The copy differs from the stored record.
    bool hasChanges() const { return m_draft.hasChanges(); }

    // "Spara" would store the copy now (it has changes the form accepts, and no write runs).
    bool canSave() const;

    // "Spara": writes the copy; a refusal goes to the alert and the edits stay.
    void save();
    // "Ångra ändringar".
    void revert();

signals:
    // "Spara" has stored the copy.
    void saved();

private:
    void updateButtons();

    AppDatabase m_database;
    CompanyDraft m_draft;
    ErrorAlert* m_alert = nullptr;
    SettingsActionBar* m_bar = nullptr;
    CompanySwitcher* m_switcher = nullptr;
    CompanyForm* m_form = nullptr;
    QPushButton* m_revert = nullptr;
    QPushButton* m_save = nullptr;
    // The form is read-only while "Spara" writes: what was typed meanwhile would not be stored.
    std::unique_ptr<SavingState> m_formLock;
};

} // namespace varnolt

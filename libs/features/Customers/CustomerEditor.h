#pragma once

#include <functional>
#include <optional>

#include <QDialog>

#include "core/invoicing/Customer.h"
#include "ui/Background.h"
#include "ui/SavingState.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace varnolt {

class CompanyLookupField;
class ErrorAlert;
class LoadingState;
class VatRegisterClient;

// The customer as "Spara" hands it on: the name trimmed of blanks and tabs, no own terms unless
// the switch is on, and 30 days when it is on without a number.
Customer finishedCustomer(Customer customer, bool hasOwnTerms);

// The sheet that creates or edits one customer on a working copy; nothing reaches the opener
// before "Spara". The opener decides what saving means: `onSave` runs off the main thread and may
// throw (the sheet then shows the error and stays open); `onSaved` runs on the main thread after
// it succeeded, just before the sheet closes. While `onSave` runs the footer's busy line says so
// and the sheet waits, still typable. Without a lookup client the sheet makes its own.
class CustomerEditor : public QDialog
{
    Q_OBJECT

public:
    CustomerEditor(std::optional<Customer> customer,
                   std::function<void(const Customer&)> onSave,
                   std::function<void(const Customer&)> onSaved,
                   VatRegisterClient* lookupClient,
                   QWidget* parent = nullptr);

    const Customer& customer() const { return m_customer; }

    bool hasOwnTerms() const { return m_hasOwnTerms; }

    QLineEdit* field(const QString& label) const;

    QCheckBox* ownTermsSwitch() const { return m_ownTerms; }

    QCheckBox* activeSwitch() const { return m_active; }

    QSpinBox* termsStepper() const { return m_terms; }

    QPushButton* saveButton() const { return m_save; }

    QPushButton* cancelButton() const { return m_cancel; }

    CompanyLookupField* lookupField() const { return m_lookup; }

    // Under "E-post", shown while the text is no e-mail address.
    QLabel* emailHint() const { return m_emailHint; }

    ErrorAlert* alert() const { return m_alert; }

    bool isSaving() const { return m_saving; }

    // "Spara", as the button does.
    void save();

    // Closing waits while a save runs: its refusal must find what was typed.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showCustomer();
    void edited();
    void updateButtons();
    // A name, and an e-mail address or none.
    bool isSavable() const;

    std::function<void(const Customer&)> m_onSave;
    std::function<void(const Customer&)> m_onSaved;
    Customer m_customer;
    bool m_hasOwnTerms = false;
    bool m_saving = false;
    bool m_showing = false;
    std::vector<std::pair<QString, QLineEdit*>> m_fields;
    CompanyLookupField* m_lookup = nullptr;
    QCheckBox* m_ownTerms = nullptr;
    QSpinBox* m_terms = nullptr;
    QCheckBox* m_active = nullptr;
    QLabel* m_emailHint = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    LoadingState* m_savingState = nullptr;
    // The form, read-only while the customer is stored.
    QWidget* m_form = nullptr;
    std::optional<SavingState> m_formLock;
    ErrorAlert* m_alert = nullptr;
    BackgroundWork m_background;
};

} // namespace varnolt

#pragma once

#include <functional>
#include <optional>

#include <QDialog>
#include <QPointer>

#include "database/AppDatabase.h"
#include "features/Invoices/InvoiceEditorModel.h"
#include "features/Support/CustomerEditorOpener.h"
#include "ui/Background.h"
#include "ui/MessageBox.h"
#include "ui/SavingState.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace varnolt {

class BoundPlainTextEdit;
class DayEdit;
class ErrorAlert;
class LoadingState;

// What the invoice screen does once the editor has issued the invoice.
struct IssueHandler
{
    // Off the main thread, after the issue: archives the invoice's PDF and returns the archiving's
    // error, if any, which no longer concerns the editor since the invoice is issued.
    std::function<std::exception_ptr(const Uuid& id)> archive;
    // On the main thread once issuing succeeded, before the editor closes.
    std::function<void(const Uuid& id, std::exception_ptr archiveError)> issued;
};

// The sheet in which a draft invoice or credit note is written and saved with one write; issuing
// saves and issues in that one write, so a refused issue stores nothing and keeps the sheet.
class InvoiceEditor : public QDialog
{
    Q_OBJECT

public:
    InvoiceEditor(std::optional<InvoiceDetail> detail,
                  Company company,
                  AppDatabase database,
                  IssueHandler onIssue,
                  CustomerEditorOpener customerEditor,
                  QWidget* parent = nullptr);

    InvoiceEditorModel& model() { return m_model; }

    ErrorAlert* alert() const { return m_alert; }

    QComboBox* customerPicker() const { return m_customer; }

    QPushButton* saveButton() const { return m_save; }

    QPushButton* issueButton() const { return m_issue; }

    QPushButton* newCustomerButton() const { return m_newCustomer; }

    QLabel* totalsLabel() const { return m_totals; }

    QLabel* addressWarning() const { return m_warning; }

    DayEdit* issueDateField() const { return m_issueDate; }

    DayEdit* dueDateField() const { return m_dueDate; }

    QWidget* lineGrid() const { return m_lineGrid; }

    bool isBusy() const { return m_busy; }

    // The footer's busy line while the invoice is stored; null otherwise.
    LoadingState* savingState() const { return m_savingState; }

    // Closing waits while the invoice is stored: its refusal must find what was typed. With typed
    // work it asks first: "Spara utkast" (once a customer is chosen), "Släng" or "Avbryt".
    void reject() override;

    // The question asked before typed work would be closed; null while none is shown.
    MessageBox* unsavedQuestion() const { return m_unsavedQuestion; }

    // "Meddelande"; it holds at most a little past what may be stored.
    BoundPlainTextEdit* noteField() const { return m_note; }

    // Under "Meddelande", shown while it is longer than may be stored.
    QLabel* noteBoundNote() const { return m_noteTooLong; }

    // The issue confirmation while it is shown.
    MessageBox* confirmation() const { return m_confirmation; }

    // The model changed from outside the widgets (tests, the customer sheet): show it again.
    void reload();
    // "Spara utkast", and the confirmation's "Utfärda".
    void save(bool issue);
    // "Utfärda faktura…": asks first.
    void confirmIssue();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fitForm();

private:
    void receiveCustomers(std::vector<Customer> customers);
    void receiveCodes(std::vector<VatCode> codes);
    void rebuildCustomers();
    void rebuildLines();
    void refreshCodes();
    void refreshTotals();
    void updateButtons();
    void showDates();

    InvoiceEditorModel m_model;
    AppDatabase m_database;
    IssueHandler m_onIssue;
    CustomerEditorOpener m_customerEditor;
    bool m_busy = false;
    ErrorAlert* m_alert = nullptr;
    QComboBox* m_customer = nullptr;
    QPushButton* m_newCustomer = nullptr;
    QLabel* m_warning = nullptr;
    DayEdit* m_issueDate = nullptr;
    DayEdit* m_deliveryDate = nullptr;
    DayEdit* m_dueDate = nullptr;
    QLineEdit* m_yourReference = nullptr;
    QLineEdit* m_ourReference = nullptr;
    BoundPlainTextEdit* m_note = nullptr;
    QLabel* m_noteTooLong = nullptr;
    QCheckBox* m_rounding = nullptr;
    QWidget* m_lineGrid = nullptr;
    QToolButton* m_addLine = nullptr;
    QGridLayout* m_lineLayout = nullptr;
    std::vector<QComboBox*> m_codePickers;
    std::vector<QLabel*> m_amounts;
    QLabel* m_totals = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_issue = nullptr;
    MessageBox* m_confirmation = nullptr;
    QPointer<MessageBox> m_unsavedQuestion;
    // "Släng" was chosen: the close goes through.
    bool m_discarding = false;
    QHBoxLayout* m_footerRow = nullptr;
    LoadingState* m_savingState = nullptr;
    // The form, read-only while the invoice is stored.
    QScrollArea* m_scroll = nullptr;
    QWidget* m_form = nullptr;
    std::optional<SavingState> m_formLock;
    BackgroundWork m_background;
};

// What the question before issuing says will follow: for an invoice also how a mistake is put
// right.
QString issueConsequence(bool creditNote);

// The amount text of a row or total, or ArithmeticError's message when it does not fit.
QString amountOrError(const std::function<Money()>& amount, bool withUnit);

} // namespace varnolt

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "core/books/Account.h"
#include "core/books/BookingTemplate.h"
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
class QVBoxLayout;

namespace varnolt {

class AccountField;
class ErrorAlert;
class LoadingState;

// The sheet that creates or changes a booking template: name, category, rate and lines, with a
// live example of how 1 000 kr is booked and the core check's message in orange. It writes
// nothing itself: "Spara" hands the template to `onSave`, and a refusal keeps the sheet open.
class TemplateEditor : public QDialog
{
    Q_OBJECT

public:
    using OnSave = std::function<void(const BookingTemplate&)>;

    // A row while editing: the id names the row, never the stored line.
    struct EditableTemplateLine
    {
        Uuid id;
        TemplateLine line;
    };

    // One line of the example: the account and its amount, debit positive.
    using ExampleLine = std::pair<std::int64_t, Money>;

    TemplateEditor(std::optional<BookingTemplate> original,
                   std::vector<Account> accounts,
                   OnSave onSave,
                   QWidget* parent = nullptr);

    // The template a new one starts from: 6110 debit without VAT, 2641 debit the VAT in the
    // amount, 1930 credit the whole amount as the payment line, at 25 %.
    static BookingTemplate newTemplate();
    // What "Lägg till rad" appends: no account yet, credit of the whole amount.
    static TemplateLine addedLine();
    // How `edited` books 1 000 kr; empty when the amount cannot be computed.
    static std::vector<ExampleLine> example(const BookingTemplate& edited);
    // The core check's message, absent when the template passes.
    static std::optional<std::string> problem(const BookingTemplate& edited);

    // The template as edited: the lines of the rows, everything else as the sheet holds it.
    BookingTemplate edited() const;

    const std::vector<EditableTemplateLine>& lines() const { return m_lines; }

    QLineEdit* nameField() const { return m_name; }

    QComboBox* categoryPicker() const { return m_category; }

    QComboBox* ratePicker() const { return m_rate; }

    QPushButton* addLineButton() const { return m_addLine; }

    QPushButton* saveButton() const { return m_save; }

    QPushButton* cancelButton() const { return m_cancel; }

    ErrorAlert* errorAlert() const { return m_alert; }

    // The orange message under the example; hidden while the template passes.
    QLabel* problemLabel() const { return m_problem; }

    // The controls of the row at `index`; null when there is no such row.
    AccountField* accountField(int index) const;
    QLabel* accountName(int index) const;
    QComboBox* sidePicker(int index) const;
    QComboBox* partPicker(int index) const;
    QCheckBox* paymentSwitch(int index) const;
    QPushButton* removeButton(int index) const;

    // The example as shown: per row the account, the debit text and the credit text.
    struct ShownExample
    {
        QString account;
        QString debit;
        QString credit;
    };

    std::vector<ShownExample> shownExample() const;

    void addLine();
    void removeLine(const Uuid& id);
    // "Spara": the template's own check at once, then `onSave` off the main thread; the sheet
    // closes once it has stored the template.
    void save();

    // A save runs: the buttons wait, the footer's busy line says so and the form takes no input.
    bool isSaving() const { return m_savingState != nullptr; }

    // Everything above the footer.
    QWidget* form() const { return m_form; }

    // Something differs from the template the sheet opened with.
    bool hasChanges() const;

    // Closing waits while a save runs: its refusal must find what was typed. With changes it
    // asks first: "Spara", "Släng" or "Avbryt".
    void reject() override;

    // The question asked before changes would be closed; null while none is shown.
    MessageBox* unsavedQuestion() const { return m_unsavedQuestion; }

private:
    void rebuildRows();
    void refreshExample();
    // The name beside an account number; nothing for no account.
    QString nameOf(std::int64_t account) const;
    QWidget* row(int index) const;

    std::vector<Account> m_accounts;
    OnSave m_onSave;
    bool m_isNew = false;
    BookingTemplate m_template;
    // The template as the sheet opened, to tell changes by.
    BookingTemplate m_opened;
    QPointer<MessageBox> m_unsavedQuestion;
    // "Släng" was chosen: the close goes through.
    bool m_discarding = false;
    std::vector<EditableTemplateLine> m_lines;
    ErrorAlert* m_alert = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_category = nullptr;
    QComboBox* m_rate = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QPushButton* m_addLine = nullptr;
    QGridLayout* m_example = nullptr;
    QWidget* m_problemRow = nullptr;
    QLabel* m_problem = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    LoadingState* m_savingState = nullptr;
    QWidget* m_form = nullptr;
    std::optional<SavingState> m_formLock;
    BackgroundWork m_background;
};

} // namespace varnolt

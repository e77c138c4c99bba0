#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <QDialog>

#include "core/books/Account.h"
#include "ui/Background.h"
#include "ui/SavingState.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace varnolt {

class ErrorAlert;
class LoadingState;

// The sheet that adds an account or renames one. The number of an existing account cannot be
// changed; a number already in the chart is flagged in red and cannot be saved. A refused save
// shows in the sheet's own alert and keeps the sheet open with what was typed.
class AccountEditor : public QDialog
{
    Q_OBJECT

public:
    using OnSave = std::function<void(const Account&)>;

    AccountEditor(std::optional<Account> original,
                  std::set<std::int64_t> existing,
                  OnSave onSave,
                  QWidget* parent = nullptr);

    // Whether "Spara" may be pressed for these values.
    static bool canSave(std::optional<std::int64_t> number,
                        const std::string& name,
                        const std::optional<Account>& original,
                        const std::set<std::int64_t>& existing);

    // The account "Spara" stores: the name trimmed of blanks, a new account active.
    static Account
    edited(std::int64_t number, const std::string& name, const std::optional<Account>& original);

    std::optional<std::int64_t> number() const { return m_number; }

    QLineEdit* numberField() const { return m_numberField; }

    QLabel* numberLabel() const { return m_numberLabel; }

    QLabel* duplicateLabel() const { return m_duplicate; }

    QLineEdit* nameField() const { return m_name; }

    QPushButton* saveButton() const { return m_save; }

    QPushButton* cancelButton() const { return m_cancel; }

    ErrorAlert* errorAlert() const { return m_alert; }

    // "Spara": stores the account through `onSave` off the main thread, then closes the sheet,
    // or shows the refusal.
    void save();

    // A save runs: the buttons wait and the footer's busy line says so.
    bool isSaving() const { return m_savingState != nullptr; }

    // Closing waits while a save runs: its refusal must find what was typed.
    void reject() override;

private:
    void refresh();

    std::optional<Account> m_original;
    std::set<std::int64_t> m_existing;
    OnSave m_onSave;
    std::optional<std::int64_t> m_number;
    ErrorAlert* m_alert = nullptr;
    QLineEdit* m_numberField = nullptr;
    QLabel* m_numberLabel = nullptr;
    QLabel* m_duplicate = nullptr;
    QLineEdit* m_name = nullptr;
    // The fields, read-only while the account is stored.
    std::optional<SavingState> m_formLock;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    LoadingState* m_savingState = nullptr;
    BackgroundWork m_background;
};

} // namespace varnolt

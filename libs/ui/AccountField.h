#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "core/books/Account.h"
#include "ui/AccountPicker.h"

class QLineEdit;
class QToolButton;

namespace varnolt {

// An account number field ("Konto", 56 wide) with a "Välj konto" button that opens the picker
// over the active accounts. Any integer may be typed; only the name beside it says whether the
// chart holds it.
class AccountField : public QWidget
{
    Q_OBJECT

public:
    explicit AccountField(std::vector<Account> accounts, QWidget* parent = nullptr);

    std::optional<std::int64_t> number() const { return m_number; }

    // Shows the number without emitting numberChanged.
    void setNumber(std::optional<std::int64_t> number);
    void setAccounts(std::vector<Account> accounts);

    QLineEdit* numberField() const { return m_field; }

    QToolButton* pickButton() const { return m_button; }

    // Opens the picker (as the button does) and returns it; it deletes itself when closed.
    AccountPicker* openPicker();

    AccountPicker* picker() const { return m_picker; }

signals:
    // The user typed, cleared or picked a number.
    void numberChanged(std::optional<std::int64_t> number);

private:
    void typed(const QString& text);

    std::vector<Account> m_accounts;
    std::optional<std::int64_t> m_number;
    QLineEdit* m_field = nullptr;
    QToolButton* m_button = nullptr;
    QPointer<AccountPicker> m_picker;
};

} // namespace varnolt

#pragma once

#include <functional>
#include <optional>

#include <QDialog>

#include "core/invoicing/InvoiceSummary.h"
#include "ui/Background.h"
#include "ui/SavingState.h"

class QComboBox;
class QPushButton;

namespace varnolt {

class DayEdit;
class ErrorAlert;
class LoadingState;
class MoneyField;

// The amount handed on: the typed magnitude, negated for a refund.
Money paymentAmount(Money typed, bool refund);

// Registers a payment of an issued invoice, or a refund while the family has money to pay back.
// It only collects amount, day and account; `onRegister` books them off the main thread and may
// throw (the sheet then shows the error and stays open).
class PaymentSheet : public QDialog
{
    Q_OBJECT

public:
    using Register = std::function<void(Money amount, Day date, std::int64_t account)>;

    PaymentSheet(const InvoiceSummary& summary,
                 Day today,
                 Register onRegister,
                 QWidget* parent = nullptr);

    bool isRefund() const { return m_refund; }

    MoneyField* amountField() const { return m_amount; }

    DayEdit* dateField() const { return m_date; }

    QComboBox* accountPicker() const { return m_account; }

    QPushButton* registerButton() const { return m_register; }

    ErrorAlert* alert() const { return m_alert; }

    // "Bokför betalning" ("Bokför återbetalning" for a refund).
    void book();

private:
    void updateButton();

    Register m_onRegister;
    bool m_refund = false;
    bool m_busy = false;
    MoneyField* m_amount = nullptr;
    DayEdit* m_date = nullptr;
    QComboBox* m_account = nullptr;
    QPushButton* m_register = nullptr;
    ErrorAlert* m_alert = nullptr;
    // The footer's busy line, shown while the payment is booked.
    LoadingState* m_savingState = nullptr;
    // The fields, read-only while the payment is booked.
    std::optional<SavingState> m_formLock;
    BackgroundWork m_background;
};

} // namespace varnolt

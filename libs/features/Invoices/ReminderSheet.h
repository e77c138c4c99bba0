#pragma once

#include <memory>
#include <optional>

#include <QDialog>

#include "core/invoicing/InvoiceSummary.h"
#include "core/invoicing/LatePayment.h"
#include "database/AppDatabase.h"
#include "features/Support/MailComposer.h"
#include "ui/Background.h"
#include "ui/Handoff.h"
#include "ui/SavingState.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace varnolt {

class DayEdit;
class ErrorAlert;
class LoadingState;

// A typed yearly rate in percent read exactly into basis points, half away from zero (8,125 gives
// 813; a comma or a point before the decimals). Absent for a non-number, a negative rate or one
// too large to hold.
std::optional<VatRate> parseRatePercent(std::string_view typed);

namespace ReminderPage {
// The reminder letter: one A4 page.
QByteArray render(const InvoiceReminder& reminder, const InvoiceSummary& summary);
} // namespace ReminderPage

// Makes and sends a payment reminder of an overdue invoice: stores it, stores its letter as the
// reminder's document, writes the letter into a private folder and opens an e-mail with it. The
// steps run off the main thread; a retry after a failure resumes at the failed step with the
// reminder already stored.
class ReminderSheet : public QDialog
{
    Q_OBJECT

public:
    ReminderSheet(InvoiceSummary summary,
                  AppDatabase database,
                  std::shared_ptr<MailComposer> mail,
                  QWidget* parent = nullptr);

    Money unpaid() const;
    // The rate typed, absent while it is refused.
    std::optional<VatRate> rate() const;
    // The interest through today; absent while the rate is refused or the interest does not fit.
    std::optional<Money> interest() const;
    std::optional<Money> amountToPay() const;

    QLineEdit* rateField() const { return m_rate; }

    QCheckBox* interestSwitch() const { return m_includesInterest; }

    QCheckBox* feeSwitch() const { return m_includesFee; }

    DayEdit* dueDateField() const { return m_newDueDate; }

    QLabel* interestLabel() const { return m_interest; }

    QLabel* totalLabel() const { return m_total; }

    QLabel* rateMessage() const { return m_rateMessage; }

    QPushButton* sendButton() const { return m_send; }

    ErrorAlert* alert() const { return m_alert; }

    // Who the letter and its mail come from: the company as it is now.
    const Company& sender() const { return m_summary.detail.invoice.seller; }

    // The reminder stored by an earlier press, if any.
    const std::optional<InvoiceReminder>& stored() const { return m_stored; }

    // "Skapa och skicka påminnelse": the letter goes to the mail program first; the reminder and
    // its document are stored only once a mail program has taken it, so a failed hand-off leaves
    // nothing that says a reminder was sent. Without a composer (none to hand to) it is stored at
    // once.
    void send();

    // Whether the form takes no input (while the letter is handed over and stored).
    bool isBusy() const { return m_busy; }

private:
    void refresh();
    Day today() const;
    // Stores the reminder the mail program took, and its document, then closes.
    void store();
    void settle(std::exception_ptr error);

    InvoiceSummary m_summary;
    AppDatabase m_database;
    std::shared_ptr<MailComposer> m_mail;
    bool m_busy = false;
    // Progress kept across a failed send, so that a retry resumes where it stopped: the reminder
    // being sent and its letter, whether a mail program took it, what is stored.
    std::optional<InvoiceReminder> m_pending;
    QByteArray m_pdf;
    bool m_handedOff = false;
    std::optional<InvoiceReminder> m_stored;
    bool m_documentStored = false;
    QWidget* m_form = nullptr;
    std::optional<SavingState> m_formLock;
    QLineEdit* m_rate = nullptr;
    // The rate last read from the field, stored also when interest is off, whatever the hidden
    // field holds then.
    VatRate m_lastRate = LatePayment::defaultInterestRate;
    QCheckBox* m_includesInterest = nullptr;
    QCheckBox* m_includesFee = nullptr;
    DayEdit* m_newDueDate = nullptr;
    QLabel* m_interest = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_rateMessage = nullptr;
    QWidget* m_rateRows = nullptr;
    QPushButton* m_send = nullptr;
    ErrorAlert* m_alert = nullptr;
    // The footer's busy line, shown while the reminder is stored.
    LoadingState* m_savingState = nullptr;
    BackgroundWork m_background;
};

} // namespace varnolt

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

    // The reminder stored by an earlier press, if any.
    const std::optional<InvoiceReminder>& stored() const { return m_stored; }

    // "Skapa och skicka påminnelse".
    void send();

    // Where a mail program that fails is told once the sheet has closed: the opening screen's
    // alert. Unset: the sheet's own, while it lives.
    void setMailFailed(HandoffFailed failed) { m_mailFailed = std::move(failed); }

private:
    void refresh();
    Day today() const;

    InvoiceSummary m_summary;
    AppDatabase m_database;
    std::shared_ptr<MailComposer> m_mail;
    HandoffFailed m_mailFailed;
    bool m_busy = false;
    // Progress kept across a failed send, so that a retry resumes where it stopped.
    std::optional<InvoiceReminder> m_stored;
    QByteArray m_pdf;
    bool m_documentStored = false;
    QLineEdit* m_rate = nullptr;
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

#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "core/invoicing/InvoiceSummary.h"
#include "core/invoicing/LatePayment.h"
#include "database/AppDatabase.h"
#include "features/Invoices/InvoiceServices.h"
#include "features/Invoices/PaymentSheet.h"
#include "features/Invoices/ReminderSheet.h"
#include "ui/Background.h"
#include "ui/MessageBox.h"

class QHBoxLayout;
class QLabel;

class QPushButton;
class QVBoxLayout;

namespace varnolt {

class ErrorAlert;
class PDFPreview;

// A hash of the invoice with all its lines and the stored document's id: a new key means other
// pages to show.
std::size_t pdfKey(const InvoiceSummary& summary);

// The status colour of an invoice state (secondary, orange, red or green).
QColor stateColour(InvoiceState state, const QPalette& palette);

// The pane of the selected invoice or credit note: its pages, its state, payments, reminders and
// related documents, and what can be done with it now. It shows the stored PDF byte for byte and
// stores it for an issued invoice still without one. Everything it changes comes back through the
// invoice list's observation as a new summary.
class InvoiceDetailView : public QWidget
{
    Q_OBJECT

public:
    InvoiceDetailView(AppDatabase database, InvoiceServices services, QWidget* parent = nullptr);

    // Shows this invoice; the preview and the archiving run again only for a new key or invoice.
    void setSummary(const InvoiceSummary& summary,
                    std::vector<InvoiceSummary> family,
                    std::function<void()> onEdit,
                    std::function<void()> onCredit);

    // Nothing is shown any more: an issued invoice shown again is archived again while it still
    // lacks its document, so one that failed to store is stored once the disk allows.
    void forgetShownInvoice() { m_archivedFor.reset(); }

    const std::optional<InvoiceSummary>& summary() const { return m_summary; }

    // The bytes loaded for the invoice shown; empty until they are.
    QByteArray pdfData() const;

    PDFPreview* preview() const { return m_preview; }

    ErrorAlert* alert() const { return m_alert; }

    QLabel* titleLabel() const { return m_title; }

    QLabel* stateLabel() const { return m_state; }

    // The status block's lines below the header, in order.
    QStringList statusLines() const;
    QPushButton* action(const QString& label) const;
    QStringList actionLabels() const;

    // The reminder sheet or payment sheet while one is open.
    ReminderSheet* reminderSheet() const { return m_reminderSheet; }

    PaymentSheet* paymentSheet() const { return m_paymentSheet; }

    MessageBox* confirmation() const { return m_confirmation; }

    // An action's write or file work runs; the actions wait and the busy line says `working()`.
    bool isBusy() const { return !m_working.isEmpty(); }

    const QString& working() const { return m_working; }

    // Runs `work` (a write, or a read a write follows) off the main thread while the actions
    // wait and a busy line says `working`; then `done` on the main thread, or the error in the
    // alert. Ignored while another runs.
    void runAction(const QString& working,
                   std::function<void()> work,
                   const QString& refused,
                   std::function<void()> done = {});

    // "Skicka med e-post…" and "Exportera PDF…".
    void email();
    void exportPdf();

signals:
    // A preview finished loading (for tests and the screen's status).
    void pdfLoaded();

private:
    Day today() const;
    void loadPreview();
    void archiveIfNeeded();
    void rebuildStatus();
    void rebuildActions();
    // How a confirmation's action is asked for: Return answers "Avbryt" for an action that cannot
    // be undone, and a deleting action's button is marked as one.
    enum class Answer {
        ordinary,
        irreversible,
        deleting,
    };
    void confirm(const QString& title,
                 const QString& message,
                 const QString& action,
                 Answer answer,
                 std::function<void()> run);
    void issue();
    void deleteDraft();
    void registerPayment();
    void sendReminder();
    void openDocument(const Attachment& attachment);
    // A draft shows the company as it is now, as it will be issued; an issued invoice as issued.
    void showCurrentSeller();
    // Loads the preview again when the pages to show have changed.
    void showPreview();

    AppDatabase m_database;
    // The company row as it is now (followed); absent until read.
    std::optional<Company> m_company;
    InvoiceServices m_services;
    std::optional<InvoiceSummary> m_summary;
    std::vector<InvoiceSummary> m_family;
    std::function<void()> m_onEdit;
    std::function<void()> m_onCredit;
    std::optional<std::size_t> m_key;
    std::optional<Uuid> m_archivedFor;
    QByteArray m_pdfData;
    std::optional<std::size_t> m_pdfDataKey;
    std::uint64_t m_loadRun = 0;
    std::vector<InvoiceReminder> m_reminders;
    std::unordered_map<Uuid, Attachment> m_attachments;
    QString m_working;

    PDFPreview* m_preview = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_state = nullptr;
    QLabel* m_total = nullptr;
    QVBoxLayout* m_statusLines = nullptr;
    // Rows of action buttons: the state's actions, then the document's.
    QVBoxLayout* m_actions = nullptr;
    std::vector<QPushButton*> m_actionButtons;
    ErrorAlert* m_alert = nullptr;
    QPointer<ReminderSheet> m_reminderSheet;
    QPointer<PaymentSheet> m_paymentSheet;
    QPointer<MessageBox> m_confirmation;
    BackgroundWork m_background;
};

} // namespace varnolt

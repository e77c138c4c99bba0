#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/bank/ReceiptParser.h"
#include "core/books/Account.h"
#include "core/books/Attachment.h"
#include "core/books/BookingTemplate.h"
#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Voucher.h"
#include "core/foundation/Day.h"
#include "core/foundation/Instant.h"
#include "core/foundation/Money.h"
#include "core/foundation/Uuid.h"
#include "core/vat/VatReturn.h"
#include "database/AppDatabase.h"
#include "features/Vouchers/EditorError.h"
#include "features/Vouchers/TemplatePanelModel.h"

namespace varnolt {

// One row of the editor's grid. Lines the editor makes hold at most one of debit and credit.
struct EditableLine
{
    Uuid id;
    std::optional<std::int64_t> account;
    std::optional<Money> debit;
    std::optional<Money> credit;
    std::string note;

    static EditableLine blank() { return EditableLine{Uuid::random(), {}, {}, {}, {}}; }

    // Debit minus credit, an empty amount counting as zero.
    Money net() const;

    friend bool operator==(const EditableLine&, const EditableLine&) = default;
};

// The voucher editor without its widgets: the voucher being written, its lines, documents and
// quick-entry row, and the rules for turning it into one VoucherDetail. It stores nothing itself:
// save() hands the detail to the caller's action.
class VoucherEditorModel
{
public:
    // Stores the finished voucher, posting it when `post` is set; throws to refuse. The editor
    // runs it off the main thread, so it must hold only values (a database handle, ids).
    using OnSave = std::function<void(const VoucherDetail&, bool post)>;

    struct Input
    {
        FiscalYear year;
        std::vector<Account> accounts;
        // The voucher to start from (a draft, or one prepared by another screen).
        std::optional<VoucherDetail> original;
        // The documents of a new voucher; used only without `original`.
        std::vector<Attachment> attachments;
        bool allowsDraft = true;
        LegalForm legalForm = LegalForm::limitedCompany;
        // The quick-entry amount to start with (a bank payment's amount); applies nothing until
        // a template is chosen.
        std::optional<Money> templateAmountValue;
    };

    // `database` looks up the owner of a document and supplies the clock.
    VoucherEditorModel(Input input, AppDatabase database);

    VoucherEditorModel(const VoucherEditorModel&) = delete;
    VoucherEditorModel& operator=(const VoucherEditorModel&) = delete;

    // The form.
    const FiscalYear& year() const { return m_year; }

    const std::vector<FiscalYear>& years() const { return m_years; }

    const std::vector<Account>& accounts() const { return m_accounts; }

    const std::optional<Voucher>& original() const { return m_original; }

    bool allowsDraft() const { return m_allowsDraft; }

    Day date() const { return m_date; }

    VoucherSeries series() const { return m_series; }

    const std::string& text() const { return m_text; }

    const std::string& counterparty() const { return m_counterparty; }

    void setDate(Day date) { m_date = date; }

    void setSeries(VoucherSeries series) { m_series = series; }

    void setText(std::string text) { m_text = std::move(text); }

    void setCounterparty(std::string counterparty) { m_counterparty = std::move(counterparty); }

    // The lines.
    const std::vector<EditableLine>& lines() const { return m_lines; }

    void setAccount(const Uuid& id, std::optional<std::int64_t> account);
    // A present amount clears the other side; an emptied one leaves it.
    void setDebit(const Uuid& id, std::optional<Money> debit);
    void setCredit(const Uuid& id, std::optional<Money> credit);
    void setNote(const Uuid& id, std::string note);
    // Appends a line that takes up the difference (blank when balanced).
    void addLine();
    void removeLine(const Uuid& id);

    // Rows can be removed while there are three or more.
    bool canRemoveLines() const { return m_lines.size() >= 3; }

    // The name beside a line's account: "Välj konto" (as a warning) for an amount without one.
    struct AccountLabel
    {
        std::string text;
        bool isWarning = false;
        bool hasAccount = false;
    };

    AccountLabel accountLabel(const EditableLine& line) const;

    // Totals.
    Money difference() const;
    bool isBalanced() const;
    Money debitTotal() const;
    Money creditTotal() const;
    // Some line is on a VAT account (2610-2649).
    bool touchesVat() const;
    // "Momsperioden … är redan deklarerad. …" while the date lies in a declared period and a
    // line touches VAT.
    std::optional<std::string> vatNotice() const;

    // Booking templates.
    TemplatePanelModel& panel() { return m_panel; }

    const TemplatePanelModel& panel() const { return m_panel; }

    // Only the active ones are offered.
    void setTemplates(const std::vector<BookingTemplate>& templates);
    // Replaces every line by the template's lines for the amount.
    void applyTemplate(const BookingTemplate& bookingTemplate,
                       Money amount,
                       std::optional<std::int64_t> paymentAccount);

    // A template has replaced lines the user wrote; undoTemplate() puts them and the text back
    // and leaves no template chosen.
    bool canUndoTemplate() const { return m_replaced.has_value(); }

    void undoTemplate();

    // Documents.
    const std::vector<Attachment>& attachments() const { return m_attachments; }

    const std::optional<Uuid>& previewedAttachmentId() const { return m_previewedAttachmentId; }

    std::optional<Attachment> previewed() const;

    void preview(const Uuid& attachment) { m_previewedAttachmentId = attachment; }

    // Drops the chip; the document stays stored and returns to the inbox when saved.
    void removeAttachment(const Uuid& id);
    // Imported files: adds those not listed yet and previews the last. A document of another
    // voucher is refused (the error is set) instead of being moved here.
    void attachImported(const std::vector<Attachment>& imported);
    // The inbox documents not yet among the attachments.
    std::vector<Attachment> inboxOffers() const;
    void addFromInbox(const Attachment& attachment);

    void setInbox(std::vector<Attachment> inbox) { m_inbox = std::move(inbox); }

    void setFiledVatReturns(std::vector<VatReturn> returns)
    {
        m_filedVatReturns = std::move(returns);
    }

    // The fiscal years as delivered: moves the voucher to an open year that holds its date when
    // its own does not.
    void setYears(std::vector<FiscalYear> years);

    // Receipt suggestion. A reading of the previewed document is wanted on open and after each
    // change of the previewed document, while no line has an account. Each change supersedes the
    // reading before it, whose result is then dropped.
    struct ReceiptReading
    {
        std::uint64_t ticket = 0;
        Attachment attachment;
    };

    // Call on open and after every change of the documents; a reading to start, or none.
    std::optional<ReceiptReading> receiptReadingToStart();
    // The result of a reading; ignored when superseded. Absent removes the banner.
    void receiptRead(std::uint64_t ticket, std::optional<ReceiptSuggestion> suggestion);

    const std::optional<ReceiptSuggestion>& receipt() const { return m_receipt; }

    // "Stäng": the banner goes, nothing else changes.
    void dismissReceipt() { m_receipt.reset(); }

    const std::optional<std::string>& receiptNotice() const { return m_receiptNotice; }

    // "Använd": date (and year), counterparty, text and amount from the suggestion, then the
    // purchase template of the counterparty's last-used account, or cost, VAT and payment lines.
    // Never throws.
    void useReceipt(const ReceiptSuggestion& suggestion);
    // The first purchase template with a payment line, no VAT on top, the rate (zero when
    // absent) and a debit line of `account` for the amount or the amount excluding VAT.
    std::optional<BookingTemplate> matchingTemplate(std::int64_t account,
                                                    std::optional<VatRate> rate) const;

    // The voucher as it would be handed over; throws EditorError for a kept line without account.
    VoucherDetail finishedDetail() const;
    // The voucher to hand over: finishedDetail() and, for posting, the posting checks that need
    // no database (Posting::validateEntry); absent, with the error set, when either refuses.
    std::optional<VoucherDetail> detailToSave(bool post);
    // Hands detailToSave() to `onSave`; false (with the error set) when either refuses.
    bool save(bool post, const OnSave& onSave);

    // Something was typed, picked or attached since the editor opened: the voucher as it would be
    // saved differs from the one it started from. Blank lines count as none, since saving drops
    // them; the fiscal year the editor moved the voucher to on its own does not count.
    bool hasChanges() const;

    // The error for the alert; cleared when shown.
    const std::exception_ptr& error() const { return m_error; }

    void setError(std::exception_ptr error) { m_error = std::move(error); }

    void clearError() { m_error = nullptr; }

private:
    EditableLine* line(const Uuid& id);

    // What saving would keep of the form, to compare with what it held when it opened.
    struct Typed
    {
        struct Line
        {
            std::optional<std::int64_t> account;
            std::optional<Money> debit;
            std::optional<Money> credit;
            std::string note;

            friend bool operator==(const Line&, const Line&) = default;
        };

        Day date;
        VoucherSeries series = VoucherSeries::general;
        std::string text;
        std::string counterparty;
        std::vector<Line> lines;
        std::vector<Uuid> attachments;

        friend bool operator==(const Typed&, const Typed&) = default;
    };

    Typed typed() const;

    AppDatabase m_database;
    LegalForm m_legalForm;
    FiscalYear m_year;
    std::vector<FiscalYear> m_years;
    std::vector<Account> m_accounts;
    std::optional<Voucher> m_original;
    bool m_allowsDraft = true;
    Day m_date;
    VoucherSeries m_series = VoucherSeries::general;
    std::string m_text;
    std::string m_counterparty;
    std::vector<EditableLine> m_lines;
    std::vector<Attachment> m_attachments;
    std::optional<Uuid> m_previewedAttachmentId;
    std::vector<BookingTemplate> m_templates;
    std::vector<Attachment> m_inbox;
    std::vector<VatReturn> m_filedVatReturns;
    TemplatePanelModel m_panel;
    // The lines the last template made, and what they replaced while it can be put back.
    std::vector<EditableLine> m_templateLines;

    struct Replaced
    {
        std::vector<EditableLine> lines;
        std::string text;
    };

    std::optional<Replaced> m_replaced;
    std::exception_ptr m_error;
    std::optional<ReceiptSuggestion> m_receipt;
    std::optional<std::string> m_receiptNotice;
    // The previewed document the last reading decision was made for; absent before the first.
    std::optional<std::optional<Uuid>> m_readFor;
    std::uint64_t m_readingTicket = 0;
    Typed m_opened;
};

// Refuses documents linked to a voucher other than `own`: EditorError naming whether that voucher
// is posted, and which one it is. Shared by the editor and the voucher pane.
void checkAttachmentIsFree(const AppDatabase& database,
                           const Attachment& attachment,
                           const std::optional<Uuid>& own);

} // namespace varnolt

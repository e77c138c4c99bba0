#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "core/books/Account.h"
#include "core/books/Voucher.h"
#include "database/AppDatabase.h"
#include "features/Vouchers/Corrections.h"
#include "features/Vouchers/VoucherWidgets.h"
#include "ui/Background.h"
#include "ui/MessageBox.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace varnolt {

// The read-only pane of one voucher beside the journal, with the actions its state allows: a
// draft is edited, posted or deleted; a posted voucher corrected. Every action is one database
// write, run off the main thread while the actions wait and a busy line says what runs; the
// journal's observation brings the result back through setVoucher().
class ErrorAlert;

class VoucherDetailView : public QWidget
{
    Q_OBJECT

public:
    using OnEdit = std::function<void()>;
    using OnCorrect = std::function<void(const VoucherDetail&)>;

    VoucherDetailView(AppDatabase database, QWidget* parent = nullptr);

    void setVoucher(const VoucherDetail& detail,
                    const Corrections& corrections,
                    const std::vector<Account>& accounts);

    void setOnEdit(OnEdit onEdit) { m_onEdit = std::move(onEdit); }

    void setOnCorrect(OnCorrect onCorrect) { m_onCorrect = std::move(onCorrect); }

    void setFilePicker(FilePicker picker) { m_filePicker = std::move(picker); }

    void setUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }

    const VoucherDetail& detail() const { return m_detail; }

    // Imports picked files and links them to the voucher.
    void addFiles(const QStringList& paths);
    // The confirmations, opened without blocking; their buttons run the action.
    MessageBox* confirmCorrection();
    MessageBox* confirmPost();
    MessageBox* confirmDelete();
    // Closes the confirmation shown, if any, as "Avbryt" would: the screen can no longer show
    // what it asks about.
    void closeQuestions();
    // The document row's button of attachment `index`.
    void openAttachment(std::size_t index);

    QToolButton* addAttachmentButton() const { return m_addAttachment; }

    const std::vector<QPushButton*>& actionButtons() const { return m_actions; }

    // What the running write does ("Bokför verifikationen…"); empty while none runs.
    const QString& working() const { return m_working; }

    // All texts of the pane, for tests and screenshots.
    QStringList visibleTexts() const;

private:
    void rebuild();
    // Runs `write` off the main thread, one at a time; a draft it returns goes to the
    // correction's editor.
    // `refused` titles the alert of a failure: what could not be done.
    void runWrite(const QString& working,
                  std::function<std::optional<VoucherDetail>()> write,
                  const QString& refused);
    void followInbox();
    void showStoredDraft(const std::exception_ptr& error);

    AppDatabase m_database;
    VoucherDetail m_detail;
    Corrections m_corrections;
    std::vector<Account> m_accounts;
    std::vector<Attachment> m_inbox;
    OnEdit m_onEdit;
    OnCorrect m_onCorrect;
    FilePicker m_filePicker;
    UrlOpener m_urlOpener;
    ErrorAlert* m_alert = nullptr;

    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QToolButton* m_addAttachment = nullptr;
    std::vector<QPushButton*> m_actions;
    QString m_working;
    QPointer<MessageBox> m_question;
    BackgroundWork m_background;
};

} // namespace varnolt

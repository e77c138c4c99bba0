#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "database/AppDatabase.h"
#include "features/Support/VoucherEditorRequest.h"
#include "features/Vouchers/VoucherEditorModel.h"
#include "features/Vouchers/VoucherWidgets.h"
#include "ui/Background.h"
#include "ui/MessageBox.h"

class QComboBox;
class QDateEdit;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace varnolt {

class SavingState;

class AccountField;
class ElidedLabel;
class ErrorAlert;
class LoadingState;
class MoneyField;
class TemplatePanel;
class VoucherDocumentsPane;

// The sheet in which a voucher is written: form, quick entry, lines, documents and footer. It
// stores nothing itself: "Spara utkast" and "Bokför" hand the finished voucher to `onSave`, which
// runs off the main thread while the footer says so, and the sheet closes only when that has
// succeeded; a refusal, the books being busy included, stays in the sheet with the alert and
// everything typed.
class VoucherEditor : public QDialog
{
    Q_OBJECT

public:
    VoucherEditor(VoucherEditorModel::Input input,
                  AppDatabase database,
                  VoucherEditorModel::OnSave onSave,
                  QWidget* parent = nullptr);
    ~VoucherEditor() override;

    VoucherEditorModel& model() { return *m_model; }

    // Reads a stored document into a receipt suggestion on a worker thread; tests replace it.
    using ReceiptReaderFunction =
        std::function<std::optional<ReceiptSuggestion>(const std::filesystem::path&, Day today)>;

    // Test seams.
    void setFilePicker(FilePicker picker);

    // Set before the sheet is shown: the first reading starts when it opens.
    void setReceiptReader(ReceiptReaderFunction reader) { m_receiptReader = std::move(reader); }

    // The receipt banner and its buttons, and the orange notice under it.
    QWidget* receiptBanner() const { return m_banner; }

    QLabel* receiptSummary() const { return m_bannerText; }

    QPushButton* useReceiptButton() const { return m_useReceipt; }

    QToolButton* closeReceiptButton() const { return m_closeReceipt; }

    QLabel* receiptNoticeLabel() const { return m_receiptNotice; }

    // "Ångra" beside the note that a template replaced the lines the user wrote.
    QPushButton* undoTemplateButton() const { return m_undoTemplate; }

    // Imports files as documents off the main thread and adds them (the file panel and drops end
    // here); saving waits until they are in.
    void attach(const QStringList& paths);
    // Shows a document of the voucher in the preview (a click on its chip).
    void previewDocument(const Uuid& attachment);
    // Runs "Spara utkast" (false) or "Bokför" (true): the checks that need no database at once,
    // then `onSave` off the main thread.
    void save(bool post);

    // Called on the main thread once `onSave` has stored the voucher, before the sheet closes.
    void setOnSaved(std::function<void(const VoucherDetail&)> onSaved)
    {
        m_onSaved = std::move(onSaved);
    }

    // A save is running: the footer's buttons are disabled and its busy line says so.
    bool isSaving() const { return m_savingState != nullptr; }

    // The footer's busy line while a save runs; null otherwise.
    LoadingState* savingState() const { return m_savingState; }

    // Closing waits while a save runs: its refusal must find the sheet and what was typed. With
    // typed work it asks first: "Spara utkast" (where drafts are offered), "Släng" or "Avbryt".
    void reject() override;

    // The question asked before typed work would be closed; null while none is shown.
    MessageBox* unsavedQuestion() const { return m_unsavedQuestion; }

    QPushButton* cancelButton() const { return m_cancel; }

    QPushButton* draftButton() const { return m_draft; }

    QPushButton* postButton() const { return m_post; }

    TemplatePanel* templatePanel() const { return m_panel; }

    QLabel* differenceLabel() const { return m_differenceValue; }

    QLabel* vatNoticeLabel() const { return m_vatNotice; }

    QToolButton* addAttachmentButton() const;
    // The busy line that stands in the add button's place while documents are imported.
    LoadingState* importingState() const;

    QLineEdit* textField() const { return m_text; }

    QLineEdit* counterpartyField() const { return m_counterparty; }

    // Under "Text" and "Motpart", shown while the field holds more than may be stored.
    QLabel* textNote() const { return m_textNote; }

    QLabel* counterpartyNote() const { return m_counterpartyNote; }

    // Under the lines, shown while a line's note is longer than may be stored.
    QLabel* noteBoundNote() const { return m_noteTooLong; }

    // The widgets of line `row`.
    struct Row
    {
        Uuid id;
        AccountField* account = nullptr;
        ElidedLabel* name = nullptr;
        MoneyField* debit = nullptr;
        MoneyField* credit = nullptr;
        QLineEdit* note = nullptr;
        QToolButton* remove = nullptr;
    };

    const std::vector<Row>& rows() const { return m_rows; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildForm();
    QWidget* buildFooter();
    void followCompany();
    void showDateBounds();
    void rebuildRows();
    void refresh();
    void refreshAttachments();
    // The model's error, titled with what could not be done when given.
    void showError(const QString& refused = {});
    QWidget* buildNotices(QWidget* parent);
    void refreshNotices();
    void startReceiptReading();
    void useReceipt();
    void refreshNoteBound();
    // The amount a field reads as now, as committing it would take it.
    static std::optional<Money> typedAmount(const MoneyField* field);

    std::unique_ptr<VoucherEditorModel> m_model;
    AppDatabase m_database;
    VoucherEditorModel::OnSave m_onSave;
    std::function<void(const VoucherDetail&)> m_onSaved;
    ErrorAlert* m_alert = nullptr;
    ReceiptReaderFunction m_receiptReader;
    bool m_started = false;

    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QPushButton* m_useReceipt = nullptr;
    QToolButton* m_closeReceipt = nullptr;
    QLabel* m_receiptNotice = nullptr;
    QWidget* m_templateNotice = nullptr;
    QPushButton* m_undoTemplate = nullptr;
    QDateEdit* m_date = nullptr;
    QComboBox* m_series = nullptr;
    QLabel* m_vatNotice = nullptr;
    QLineEdit* m_text = nullptr;
    QLineEdit* m_counterparty = nullptr;
    QLabel* m_textNote = nullptr;
    QLabel* m_counterpartyNote = nullptr;
    QLabel* m_noteTooLong = nullptr;
    QPointer<MessageBox> m_unsavedQuestion;
    // "Släng" was chosen: the close goes through.
    bool m_discarding = false;
    TemplatePanel* m_panel = nullptr;
    QGridLayout* m_grid = nullptr;
    std::vector<Row> m_rows;
    QLabel* m_debitValue = nullptr;
    QLabel* m_creditValue = nullptr;
    QLabel* m_differenceValue = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_draft = nullptr;
    QPushButton* m_post = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
    LoadingState* m_savingState = nullptr;
    // The form and its documents, read-only while the voucher is stored.
    QWidget* m_body = nullptr;
    std::unique_ptr<SavingState> m_formLock;
    VoucherDocumentsPane* m_documents = nullptr;
    BackgroundWork m_background;
    // Receipts are read beside the saves, never before them.
    BackgroundWork m_receipts{BackgroundWork::Lane::documents};
};

// The sheet other areas open through their window context to book something: window-modal over
// `parent`, deleting itself on close.
VoucherEditor*
openVoucherEditorSheet(const WindowContext& context, VoucherEditorRequest request, QWidget* parent);

} // namespace varnolt

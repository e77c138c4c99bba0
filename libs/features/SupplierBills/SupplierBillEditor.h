#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include "core/books/Attachment.h"
#include "core/invoicing/SupplierBill.h"
#include "database/AppDatabase.h"
#include "ui/Background.h"
#include "ui/MessageBox.h"
#include "ui/SavingState.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace varnolt {

class DayEdit;
class ErrorAlert;
class LoadingState;
class MoneyField;
class QuickLookPreview;

// The sheet in which a supplier bill is registered or corrected, with its document: one from the
// inbox, a picked file or files dropped on the sheet (imported at once; cancelling leaves them in
// the inbox). It stores the bill only through `onSave`, which runs off the main thread; the sheet
// closes when it returns and shows its error otherwise. While an import or the save runs, the
// footer's busy line says which and the sheet stays typable; closing waits for a save.
class SupplierBillEditor : public QDialog
{
    Q_OBJECT

public:
    using OnSave = std::function<void(const SupplierBill&)>;
    // Picks one document file; the empty text when cancelled. Tests replace it.
    using FilePicker = std::function<QString(QWidget* parent)>;

    SupplierBillEditor(std::optional<SupplierBill> bill,
                       AppDatabase database,
                       OnSave onSave,
                       QWidget* parent = nullptr);
    ~SupplierBillEditor() override;

    void setFilePicker(FilePicker picker) { m_filePicker = std::move(picker); }

    // The working copy as the form holds it (the amount as last committed).
    const SupplierBill& bill() const { return m_bill; }

    const std::optional<Attachment>& current() const { return m_current; }

    const std::vector<Attachment>& inbox() const { return m_inbox; }

    // Imports the files in order, off the main thread; the first becomes the bill's document.
    void importFiles(const QStringList& paths);
    // "Koppla bort".
    void detachDocument();
    // An entry under "Från inkorgen".
    void choose(const Attachment& attachment);
    // "Spara", when enabled.
    void save();

    bool isBusy() const { return m_importing || m_saving; }

    bool isSaving() const { return m_saving; }

    // Something differs from the bill the sheet opened with: a field, the amount as it reads now,
    // the document.
    bool hasChanges() const;

    // Closing waits while the bill is stored: its refusal must find what was typed. With changes
    // it asks first: "Spara" (when the bill can be saved), "Släng" or "Avbryt".
    void reject() override;

    // The question asked before changes would be closed; null while none is shown.
    MessageBox* unsavedQuestion() const { return m_unsavedQuestion; }

    QLineEdit* supplierField() const { return m_supplier; }

    QLineEdit* invoiceNumberField() const { return m_invoiceNumber; }

    DayEdit* invoiceDateField() const { return m_invoiceDate; }

    DayEdit* dueDateField() const { return m_dueDate; }

    MoneyField* amountField() const { return m_amount; }

    QLineEdit* paymentDetailsField() const { return m_paymentDetails; }

    QLineEdit* paymentReferenceField() const { return m_paymentReference; }

    QLabel* documentName() const { return m_documentName; }

    QToolButton* detachButton() const { return m_detach; }

    QToolButton* documentMenuButton() const { return m_documentButton; }

    // "Välj fil…", then the inbox's documents under "Från inkorgen".
    QMenu* documentMenu() const { return m_documentMenu; }

    QuickLookPreview* preview() const { return m_preview; }

    // The preview is the placeholder "Inget underlag".
    bool showsPlaceholder() const;

    QPushButton* saveButton() const { return m_save; }

    QPushButton* cancelButton() const { return m_cancel; }

    ErrorAlert* alert() const { return m_alert; }

signals:
    // A document import or the save has finished.
    void idle();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void inboxDelivered(std::vector<Attachment> inbox);
    void showDocument();
    void rebuildMenu();
    void updateSaveButton();
    std::optional<Money> typedAmount() const;
    // The bill as the form holds it now.
    SupplierBill typedBill() const;

    AppDatabase m_database;
    OnSave m_onSave;
    SupplierBill m_bill;
    // The bill as the sheet opened, to tell changes by.
    SupplierBill m_opened;
    QPointer<MessageBox> m_unsavedQuestion;
    // "Släng" was chosen: the close goes through.
    bool m_discarding = false;
    std::vector<Attachment> m_inbox;
    std::optional<Attachment> m_current;
    FilePicker m_filePicker;
    bool m_importing = false;
    bool m_saving = false;
    bool m_lookingUp = false;

    QLineEdit* m_supplier = nullptr;
    QLineEdit* m_invoiceNumber = nullptr;
    DayEdit* m_invoiceDate = nullptr;
    DayEdit* m_dueDate = nullptr;
    MoneyField* m_amount = nullptr;
    QLineEdit* m_paymentDetails = nullptr;
    QLineEdit* m_paymentReference = nullptr;
    QWidget* m_documentRow = nullptr;
    QLabel* m_documentName = nullptr;
    QToolButton* m_detach = nullptr;
    QToolButton* m_documentButton = nullptr;
    QMenu* m_documentMenu = nullptr;
    QStackedWidget* m_previewStack = nullptr;
    QuickLookPreview* m_preview = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    LoadingState* m_importingState = nullptr;
    LoadingState* m_savingState = nullptr;
    // The form, read-only while the bill is stored.
    QWidget* m_form = nullptr;
    std::optional<SavingState> m_formLock;
    ErrorAlert* m_alert = nullptr;
    BackgroundWork m_background;
};

} // namespace varnolt

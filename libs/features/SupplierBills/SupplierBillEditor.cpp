/*
 * Lets the user edit one supplier bill beside a preview of its document. Text and day edits go
 * into m_bill, while typedBill() reads the fields again, the amount among them, for comparing and
 * saving. A document arrives from the inbox menu, the file picker or a drop, and each way ends in
 * choose(). Importing and saving run through m_background; m_importing and m_saving mark them, and
 * updateSaveButton() has to follow each change of these flags. The caller's onSave does the
 * storing, and the dialog closes only when that has succeeded.
 */
#include "features/SupplierBills/SupplierBillEditor.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "features/SupplierBills/SupplierBillRules.h"
#include "ui/AttachmentImporter.h"
#include "ui/DayEdit.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/Formatting.h"
#include "ui/Icons.h"
#include "ui/LoadingState.h"
#include "ui/MessageBox.h"
#include "ui/MoneyField.h"
#include "ui/ObservationRunner.h"
#include "ui/QtText.h"
#include "ui/QuickLookPreview.h"
#include "ui/SheetFooter.h"
#include "ui/TextStyle.h"
#include "ui/UnsavedWork.h"

namespace varnolt {

// Without a bill the editor starts from newBill() at the database clock's time. With one, it works
// on a copy, and the caller sees changes only through onSave.
SupplierBillEditor::SupplierBillEditor(std::optional<SupplierBill> bill,
                                       AppDatabase database,
                                       OnSave onSave,
                                       QWidget* parent)
    : QDialog(parent)
    , m_database(std::move(database))
    , m_onSave(std::move(onSave))
    , m_bill(bill ? *bill : SupplierBillRules::newBill(m_database.clock().now()))
    , m_filePicker([](QWidget* parent) {
        // Gives an empty string when the user cancels, which the menu action takes as no file. Qt
        // expects the name filters separated by two semicolons.
        return QFileDialog::getOpenFileName(parent,
                                            QStringLiteral("Välj fil…"),
                                            QString(),
                                            attachmentNameFilters().join(QStringLiteral(";;")));
    })
    , m_alert(new ErrorAlert(this))
{
    setWindowModality(Qt::WindowModal);
    setAcceptDrops(true);
    setMinimumSize(760, 460);
    resize(880, 580);

    auto* form = new QWidget;
    m_form = form;
    form->setMinimumWidth(380);
    auto* fields = new QFormLayout;
    m_supplier = new QLineEdit(qs(m_bill.supplier), form);
    m_invoiceNumber = new QLineEdit(qs(m_bill.invoiceNumber), form);
    m_invoiceDate = new DayEdit(m_bill.invoiceDate, form);
    m_dueDate = new DayEdit(m_bill.dueDate, form);
    m_amount = new MoneyField(QString(), form);
    m_amount->setPlaceholderText(QString());
    // A new bill leaves the field empty, so the user does not meet a zero that looks like an
    // amount already entered.
    if (bill)
        m_amount->setValue(bill->amount);
    m_paymentDetails = new QLineEdit(qs(m_bill.paymentDetails), form);
    m_paymentReference = new QLineEdit(qs(m_bill.paymentReference), form);
    fields->addRow(QStringLiteral("Leverantör"), m_supplier);
    fields->addRow(QStringLiteral("Fakturanummer"), m_invoiceNumber);
    fields->addRow(QStringLiteral("Fakturadatum"), m_invoiceDate);
    fields->addRow(QStringLiteral("Förfallodatum"), m_dueDate);
    fields->addRow(QStringLiteral("Belopp att betala inkl. moms"), m_amount);
    fields->addRow(QStringLiteral("Bankgiro/plusgiro"), m_paymentDetails);
    fields->addRow(QStringLiteral("OCR eller meddelande"), m_paymentReference);

    auto* documents = new QGroupBox(QStringLiteral("Underlag"), form);
    auto* documentsLayout = new QVBoxLayout(documents);
    m_documentRow = new QWidget(documents);
    auto* documentRow = new QHBoxLayout(m_documentRow);
    documentRow->setContentsMargins(0, 0, 0, 0);
    m_documentName = textLabel(m_documentRow);
    m_detach = new QToolButton(m_documentRow);
    m_detach->setIcon(symbolIcon("xmark.circle"));
    m_detach->setToolTip(QStringLiteral("Koppla bort"));
    m_detach->setAccessibleName(QStringLiteral("Koppla bort"));
    m_detach->setAutoRaise(true);
    documentRow->addWidget(m_documentName, 1);
    documentRow->addWidget(m_detach);
    m_documentButton = new QToolButton(documents);
    m_documentButton->setText(QStringLiteral("Välj underlag"));
    m_documentButton->setIcon(symbolIcon("paperclip"));
    m_documentButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_documentButton->setPopupMode(QToolButton::InstantPopup);
    m_documentMenu = new QMenu(m_documentButton);
    m_documentButton->setMenu(m_documentMenu);
    documentsLayout->addWidget(m_documentRow);
    documentsLayout->addWidget(m_documentButton, 0, Qt::AlignLeft);

    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(20, 20, 12, 12);
    formLayout->addLayout(fields);
    formLayout->addWidget(documents);
    formLayout->addStretch(1);

    // The placeholder must be added first: showDocument() and showsPlaceholder() both identify it
    // by index 0.
    m_previewStack = new QStackedWidget;
    m_previewStack->setMinimumWidth(320);
    m_previewStack->addWidget(new EmptyState("doc.badge.plus",
                                             QStringLiteral("Inget underlag"),
                                             QStringLiteral("Dra in fakturan hit eller välj fil."),
                                             m_previewStack));
    m_preview = new QuickLookPreview(m_previewStack);
    m_previewStack->addWidget(m_preview);

    auto* split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->addWidget(form);
    split->addWidget(m_previewStack);
    // Index 1 is the preview, so extra width in a larger window goes to the document and not to
    // the form.
    split->setStretchFactor(1, 1);

    m_cancel = new QPushButton(QStringLiteral("Avbryt"));
    m_save = new QPushButton(QStringLiteral("Spara"));
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    // Both busy lines sit in the footer from the start; updateSaveButton() shows the one whose
    // flag is set.
    m_importingState = new LoadingState(QStringLiteral("Importerar underlaget…"));
    m_savingState = new LoadingState(QStringLiteral("Sparar leverantörsfakturan…"));
    buttonRow->addWidget(m_importingState);
    buttonRow->addWidget(m_savingState);
    buttonRow->addWidget(m_cancel);
    buttonRow->addWidget(m_save);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(split, 1);
    layout->addWidget(new SheetFooter(nullptr, buttons, this));
    setDefaultAction(m_save);

    // The supplier is one of the two values canSave() is given, so this edit updates the buttons;
    // the invoice number and payment texts do not affect them.
    connect(m_supplier, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_bill.supplier = text.toStdString();
        updateSaveButton();
    });
    connect(m_invoiceNumber, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_bill.invoiceNumber = text.toStdString();
    });
    connect(m_paymentDetails, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_bill.paymentDetails = text.toStdString();
    });
    connect(m_paymentReference, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_bill.paymentReference = text.toStdString();
    });
    connect(
        m_invoiceDate, &DayEdit::dayEdited, this, [this](Day day) { m_bill.invoiceDate = day; });
    connect(m_dueDate, &DayEdit::dayEdited, this, [this](Day day) { m_bill.dueDate = day; });
    // textChanged also covers text set by code, which textEdited would miss, so the button follows
    // when the amount field rewrites its own content.
    connect(m_amount, &QLineEdit::textChanged, this, &SupplierBillEditor::updateSaveButton);
    connect(m_detach, &QToolButton::clicked, this, &SupplierBillEditor::detachDocument);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &SupplierBillEditor::save);

    // Each delivery goes to inboxDelivered(), which renews the menu and may also start the lookup
    // of the bill's own document.
    ObservationRunner::observe(
        this,
        [database = m_database] { return database.observeInbox(); },
        m_alert->sink(),
        [this](std::vector<Attachment> inbox) { inboxDelivered(std::move(inbox)); });

    rebuildMenu();
    showDocument();
    updateSaveButton();
    // Taken last, when the fields are filled, and through typedBill() instead of straight from
    // m_bill. Whatever a field does to a value on its way through is then the same on both sides
    // of the comparison in hasChanges().
    m_opened = typedBill();
}

SupplierBillEditor::~SupplierBillEditor() = default;

// Starts from m_bill to carry over what has no field here, such as the attachment id, and then
// overwrites the values that do have one.
SupplierBill SupplierBillEditor::typedBill() const
{
    // Nothing is trimmed: the texts go out as typed.
    SupplierBill typed = m_bill;
    typed.supplier = m_supplier->text().toStdString();
    typed.invoiceNumber = m_invoiceNumber->text().toStdString();
    typed.paymentDetails = m_paymentDetails->text().toStdString();
    typed.paymentReference = m_paymentReference->text().toStdString();
    typed.invoiceDate = m_invoiceDate->day();
    typed.dueDate = m_dueDate->day();
    // A missing or unreadable amount becomes zero here, which is enough for comparing. Saving
    // looks at typedAmount() instead, where the two cases stay apart.
    typed.amount = typedAmount().value_or(Money::zero);
    return typed;
}

bool SupplierBillEditor::hasChanges() const
{
    // Compares values and does not record edits: a supplier name changed and then typed back as it
    // was does not count as a change.
    return typedBill() != m_opened;
}

std::optional<Money> SupplierBillEditor::typedAmount() const
{
    // What the field shows, read as it would be on commit; a text that is no amount counts as
    // none, so "Spara" waits for a readable amount.
    try {
        return OptionalMoneyFormat::parse(m_amount->text().toStdString());
    } catch (const FormattingError&) {
        return std::nullopt;
    }
}

// Sets every button and busy line that depends on the flags or the typed values. "Avbryt" stays
// usable during an import but not while saving, when reject() would ignore it anyway.
void SupplierBillEditor::updateSaveButton()
{
    m_save->setEnabled(
        !m_saving && !m_importing
        && SupplierBillRules::canSave(m_supplier->text().toStdString(), typedAmount()));
    m_documentButton->setEnabled(!isBusy());
    m_detach->setEnabled(!isBusy());
    m_cancel->setEnabled(!m_saving);
    m_importingState->setVisible(m_importing);
    m_savingState->setVisible(m_saving);
}

// Runs for each inbox delivery, but looks up the bill's document only while none is shown, the
// bill names one and no lookup is already running.
void SupplierBillEditor::inboxDelivered(std::vector<Attachment> inbox)
{
    m_inbox = std::move(inbox);
    rebuildMenu();
    if (m_current || !m_bill.attachmentId || m_lookingUp)
        return;
    // The bill's own document belongs to the bill, so it is never in the inbox: look it up.
    m_lookingUp = true;
    // The id is copied because the user can choose or detach a document before the answer arrives.
    const Uuid wanted = *m_bill.attachmentId;
    auto* alert = m_alert;
    m_background.run([database = m_database, wanted] { return database.attachment(wanted); },
                     [this, wanted](std::optional<Attachment> found) {
                         m_lookingUp = false;
                         // Drops an answer that has been overtaken. If the bill opened with
                         // document A and the user detached it meanwhile, the id is now empty,
                         // differs from the wanted one, and A is not shown again.
                         if (!m_current && m_bill.attachmentId == wanted) {
                             m_current = std::move(found);
                             showDocument();
                         }
                     },
                     [this, alert](std::exception_ptr error) {
                         // Cleared on failure too, so the next inbox delivery can try the lookup
                         // again.
                         m_lookingUp = false;
                         alert->setError(error);
                     });
}

// Builds the menu from nothing each time: the file choice comes first, and the inbox section
// follows only if there is something in it.
void SupplierBillEditor::rebuildMenu()
{
    m_documentMenu->clear();
    connect(
        m_documentMenu->addAction(QStringLiteral("Välj fil…")), &QAction::triggered, this, [this] {
            // The picker is a replaceable function; an empty one counts as a cancelled choice.
            const QString path = m_filePicker ? m_filePicker(this) : QString();
            if (!path.isEmpty())
                importFiles({path});
        });
    if (m_inbox.empty())
        return;
    m_documentMenu->addSection(QStringLiteral("Från inkorgen"));
    for (const Attachment& attachment : m_inbox) {
        // The name goes through literalMnemonic() because a menu reads an ampersand as the mark of
        // a shortcut letter. The attachment is captured by value, as m_inbox is replaced at the
        // next delivery.
        connect(m_documentMenu->addAction(literalMnemonic(qs(attachment.originalFilename))),
                &QAction::triggered,
                this,
                [this, attachment] { choose(attachment); });
    }
}

// Brings the name row and the preview into line with m_current, and so has to be called after each
// change to it.
void SupplierBillEditor::showDocument()
{
    m_documentRow->setVisible(m_current.has_value());
    if (m_current) {
        m_documentName->setText(qs(m_current->originalFilename));
        m_preview->setPath(QString::fromStdString(m_database.fileURL(*m_current).string()));
        m_previewStack->setCurrentWidget(m_preview);
    } else {
        m_documentName->clear();
        m_previewStack->setCurrentIndex(0);
    }
}

bool SupplierBillEditor::showsPlaceholder() const
{
    return m_previewStack->currentIndex() == 0;
}

// Sets both halves of the choice: m_current is what the dialog shows, the id in m_bill is what
// gets saved. A document chosen earlier is replaced, and nothing is stored until save() runs.
void SupplierBillEditor::choose(const Attachment& attachment)
{
    m_current = attachment;
    m_bill.attachmentId = attachment.id;
    showDocument();
}

void SupplierBillEditor::detachDocument()
{
    m_current.reset();
    // The id must go together with m_current. Left behind, it would make the next inbox delivery
    // look the document up and show it again.
    m_bill.attachmentId.reset();
    showDocument();
}

// Imports the files in the background and attaches the first result to the bill.
void SupplierBillEditor::importFiles(const QStringList& paths)
{
    // One write at a time: files dropped while the bill is stored are not taken.
    if (paths.isEmpty() || isBusy())
        return;
    std::vector<std::filesystem::path> files;
    for (const QString& path : paths)
        files.emplace_back(path.toStdString());
    // Set before the write starts, so that saving and the document buttons are held back until one
    // of the callbacks clears it.
    m_importing = true;
    updateSaveButton();
    m_background.write(
        [database = m_database, files = std::move(files)] {
            return AttachmentImporter(database).importFiles(files);
        },
        [this](AttachmentImportResult result) {
            m_importing = false;
            // A bill has room for one document: of three imported files the first is attached and
            // the other two are not linked to it. With no result the bill keeps the document it
            // had.
            if (!result.attachments.empty())
                choose(result.attachments.front());
            updateSaveButton();
            emit idle();
        },
        [this](std::exception_ptr error) {
            m_importing = false;
            updateSaveButton();
            m_alert->setError(error, QStringLiteral("Kan inte lägga till underlaget"));
            emit idle();
        });
}

// Stores the bill through the caller's function and closes on success; after a failure the dialog
// stays open with the typed values.
void SupplierBillEditor::save()
{
    // Comes first because committing can rewrite the amount's text, and the button's state tested
    // next depends on that text.
    m_amount->commit();
    // The button's state doubles as the check of the bill, which covers calls that do not come
    // from a click, such as the answer to the unsaved question.
    if (!m_save->isEnabled() || m_saving)
        return;
    // Read before the form is locked and then copied into the task together with the function, so
    // the write does not touch the widgets.
    const SupplierBill finished = typedBill();
    m_saving = true;
    updateSaveButton();
    m_formLock.emplace(m_form);
    m_background.write(
        [onSave = m_onSave, finished] {
            onSave(finished);
            // onSave yields nothing to pass on, so a plain true serves as the result handed to the
            // success callback.
            return true;
        },
        [this](bool) {
            // Cleared before accept(), so the dialog is no longer marked as saving when it closes.
            // The form lock is left in place, as there is nothing more to edit.
            m_saving = false;
            updateSaveButton();
            emit idle();
            accept();
        },
        [this](std::exception_ptr error) {
            // Unlocks the form so the user can correct the bill and try again.
            m_formLock.reset();
            m_saving = false;
            updateSaveButton();
            m_alert->setError(error, QStringLiteral("Kan inte spara leverantörsfakturan"));
            emit idle();
        });
}

// "Avbryt" and Escape both arrive here. A running save blocks leaving, unchanged values close at
// once, and anything else leads to the question.
void SupplierBillEditor::reject()
{
    if (m_saving)
        return;
    if (m_discarding || !hasChanges()) {
        QDialog::reject();
        return;
    }
    // A repeated attempt to leave brings the open question forward instead of stacking a second
    // one on top.
    if (m_unsavedQuestion && m_unsavedQuestion->isVisible()) {
        m_unsavedQuestion->raise();
        return;
    }
    // "Spara" only where it would save: a bill without supplier or amount is not stored.
    m_unsavedQuestion =
        askAboutUnsavedWork(this,
                            QStringLiteral("Spara leverantörsfakturan?"),
                            m_save->isEnabled() ? QStringLiteral("Spara") : QString(),
                            [this](UnsavedAnswer answer) {
                                // Saving closes the dialog later, through save() and its success
                                // callback. An answer that is neither save nor discard leaves the
                                // editor open as it was.
                                if (answer == UnsavedAnswer::save) {
                                    save();
                                } else if (answer == UnsavedAnswer::discard) {
                                    // Set before closing, so that a further reject() passes
                                    // without asking about the same changes again.
                                    m_discarding = true;
                                    QDialog::reject();
                                }
                            });
}

void SupplierBillEditor::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts on the presence of URLs alone; whether they are local files is sorted out in
    // dropEvent().
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void SupplierBillEditor::dragMoveEvent(QDragMoveEvent* event)
{
    // Repeats the test of dragEnterEvent(), so the answer stays the same while the pointer moves
    // across the dialog.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void SupplierBillEditor::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Web addresses are left out: a drop of one link and one local PDF gives a list with just
        // the PDF. If nothing local remains, importFiles() returns at once on the empty list.
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    event->acceptProposedAction();
    importFiles(paths);
}

} // namespace varnolt

/*
 * Builds the dialog for writing a voucher and keeps it in step with a VoucherEditorModel that
 * holds the values. Input signals write into the model, and the refresh methods then read the
 * model back into the widgets, so the model is the source of truth and the widgets can be rebuilt
 * from it. rebuildRows() replaces the line widgets when the set of lines may have changed, while
 * refresh() updates the existing ones together with the totals, the buttons and the VAT notice.
 * Receipt reading, storing and the company's observed data answer through callbacks that update
 * the model first and the widgets after.
 */
#include "features/Vouchers/VoucherEditor.h"

#include <algorithm>
#include <optional>

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/Support/WindowContext.h"
#include "features/Vouchers/ReceiptReader.h"
#include "features/Vouchers/TemplatePanel.h"
#include "features/Vouchers/VoucherDocumentsPane.h"
#include "ui/AccountField.h"
#include "ui/DayEdit.h"
#include "ui/ElidedLabel.h"
#include "ui/ErrorAlert.h"
#include "ui/Formatting.h"
#include "ui/Icons.h"
#include "ui/LoadingState.h"
#include "ui/MessageBox.h"
#include "ui/MoneyField.h"
#include "ui/ObservationRunner.h"
#include "ui/QtText.h"
#include "ui/SavingState.h"
#include "ui/SheetFooter.h"
#include "ui/TextBound.h"
#include "ui/TextStyle.h"
#include "ui/UnsavedWork.h"

namespace varnolt {

namespace {

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = textLabel(text, parent);
    setSecondary(label);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A free text's row of the details grid: its label, the field, and under the field the note that
// shows while the text is too long.
struct BoundTextRow
{
    QLineEdit* field;
    QLabel* note;
};

// Puts the label in column 0 and stacks the field and its note in column 1. Both pointers are
// returned because the caller keeps them as members, to refill the field later and to expose the
// note.
BoundTextRow addBoundTextRow(QGridLayout* grid,
                             int row,
                             const QString& name,
                             const QString& placeholder,
                             const std::string& text,
                             QWidget* form)
{
    grid->addWidget(fieldLabel(name, form), row, 0);
    auto* field = new QLineEdit(form);
    field->setAccessibleName(name);
    field->setPlaceholderText(placeholder);
    field->setText(QString::fromStdString(text));
    QLabel* note = boundTextField(field);
    auto* cell = new QVBoxLayout;
    cell->setSpacing(4);
    cell->addWidget(field);
    cell->addWidget(note);
    grid->addLayout(cell, row, 1);
    return {field, note};
}

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    auto* label = textLabel(text, parent);
    setTextStyle(label, TextStyle::headline);
    return label;
}

QDate toQDate(Day day)
{
    return QDate(day.year(), day.month(), day.day());
}

// An invalid QDate reports 0 for year, month and day. When Day::fromYmd gives no day for the three
// numbers, the result falls back to a default Day instead of failing.
Day fromQDate(const QDate& date)
{
    return Day::fromYmd(date.year(), date.month(), date.day()).value_or(Day{});
}

// The receipt banner's box: a light tint of the accent tone behind what the receipt offers.
class ReceiptBanner : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    // The tint is painted first, so that whatever QFrame draws lies on top of it. At an alpha of
    // 0.08 the accent colour covers 8 % and the window's background shows through.
    void paintEvent(QPaintEvent* event) override
    {
        QColor tint = toneColor(Tone::accent, palette());
        tint.setAlphaF(0.08F);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        // Must end before the base class paints: QFrame opens its own painter on this widget, and
        // Qt allows one active painter per paint device.
        painter.end();
        QFrame::paintEvent(event);
    }
};

// Push buttons in a QDialog are auto-default from the start, so Return in a text field would press
// one of them. With both flags off, Return cannot book, cancel or use a receipt by accident;
// booking from the keyboard goes through the Ctrl shortcuts in buildFooter().
void noDefault(QPushButton* button)
{
    button->setAutoDefault(false);
    button->setDefault(false);
}

} // namespace

// Members are initialised in the order the class declares them: m_model comes before m_database,
// so the model is built from `database` before that parameter is moved from. Swapping the two
// declarations would hand the model a moved-from database.
VoucherEditor::VoucherEditor(VoucherEditorModel::Input input,
                             AppDatabase database,
                             VoucherEditorModel::OnSave onSave,
                             QWidget* parent)
    : QDialog(parent)
    , m_model(std::make_unique<VoucherEditorModel>(std::move(input), database))
    , m_database(std::move(database))
    , m_onSave(std::move(onSave))
    , m_alert(new ErrorAlert(this))
    , m_receiptReader([](const std::filesystem::path& file, Day today) {
        // Created inside the call, so each reading has its own OCR object on the thread it runs on
        // and shares none with the editor.
        const TesseractOcr ocr;
        return ReceiptReader::suggestion(file, ocr, today);
    })
{
    setWindowTitle(QStringLiteral("Verifikation"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(880, 520);
    resize(1100, 700);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    // The splitter holds the form and the documents but not the footer, so the lock save() puts on
    // m_body leaves the busy line outside it.
    m_body = split;
    auto* scroll = new QScrollArea(split);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(580);
    // buildForm() runs while m_documents and the footer's labels are still null. Nothing in it may
    // call refresh() directly, since that dereferences both; its signal handlers may, because they
    // are connected after the start values are set.
    scroll->setWidget(buildForm());
    split->addWidget(scroll);
    m_documents = new VoucherDocumentsPane(*m_model, m_database, m_background, split);
    split->addWidget(m_documents);
    connect(m_documents, &VoucherDocumentsPane::edited, this, [this] {
        if (m_started)
            startReceiptReading();
    });
    // The pane works on the same model, and showError() takes the reason from there. If the model
    // holds no error, no alert appears.
    connect(m_documents, &VoucherDocumentsPane::refused, this, [this] {
        showError(QStringLiteral("Kan inte lägga till underlaget"));
    });
    // Saving waits for the documents being imported, so the voucher takes them along.
    connect(m_documents, &VoucherDocumentsPane::importingChanged, this, [this] { refresh(); });
    split->setStretchFactor(0, 7);
    split->setStretchFactor(1, 4);
    layout->addWidget(split, 1);
    layout->addWidget(buildFooter());

    // The first fill waits until the form, the documents and the footer exist. rebuildRows() goes
    // before refresh(), which fills in account names and button states for the rows it finds.
    // followCompany() comes last because its callbacks reach into these same widgets.
    rebuildRows();
    refreshAttachments();
    refresh();
    followCompany();
}

// Defined here rather than in the header because m_formLock is a unique_ptr to SavingState, which
// the header only forward-declares. Deleting it needs the complete type.
VoucherEditor::~VoucherEditor() = default;

// Creates the widgets, gives them the model's values and connects their signals last, so that
// filling them is not taken for input. The returned widget has no parent; the scroll area takes
// ownership of it.
QWidget* VoucherEditor::buildForm()
{
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(22);
    column->addWidget(buildNotices(form));

    auto* details = new QGridLayout;
    details->setHorizontalSpacing(12);
    details->setVerticalSpacing(10);
    details->addWidget(fieldLabel(QStringLiteral("Datum"), form), 0, 0);
    auto* dateRow = new QHBoxLayout;
    // The kit's spacing between "Serie" and its picker, as in the grid around it.
    dateRow->setSpacing(12);
    // The kit's date field: its calendar opens wide enough for the Swedish day names.
    m_date = new DayEdit(m_model->date(), form);
    m_date->setAccessibleName(QStringLiteral("Datum"));
    dateRow->addWidget(m_date);
    dateRow->addStretch(1);
    auto* seriesLabel = textLabel(QStringLiteral("Serie"), form);
    setSecondary(seriesLabel);
    dateRow->addWidget(seriesLabel);
    m_series = new QComboBox(form);
    m_series->setAccessibleName(QStringLiteral("Serie"));
    // The items must stand in the order of the enumerators' numeric values, starting at 0: the
    // initial selection further down uses the series' number as an index. The change handler reads
    // the number from the item data instead.
    for (const VoucherSeries series : {VoucherSeries::general,
                                       VoucherSeries::invoices,
                                       VoucherSeries::vat,
                                       VoucherSeries::closing})
        m_series->addItem(qs(title(series)), static_cast<int>(series));
    dateRow->addWidget(m_series);
    details->addLayout(dateRow, 0, 1);

    m_vatNotice = textLabel(form);
    m_vatNotice->setWordWrap(true);
    setTone(m_vatNotice, Tone::waiting);
    details->addWidget(m_vatNotice, 1, 1);

    const BoundTextRow text =
        addBoundTextRow(details,
                        2,
                        QStringLiteral("Text"),
                        QStringLiteral("Vad avser händelsen? t.ex. Inköp av skruv och plugg"),
                        m_model->text(),
                        form);
    m_text = text.field;
    m_textNote = text.note;
    const BoundTextRow counterparty = addBoundTextRow(details,
                                                      3,
                                                      QStringLiteral("Motpart"),
                                                      QStringLiteral("t.ex. Byggvaruhuset Nord AB"),
                                                      m_model->counterparty(),
                                                      form);
    m_counterparty = counterparty.field;
    m_counterpartyNote = counterparty.note;
    column->addLayout(details);

    auto* templates = new QVBoxLayout;
    templates->setSpacing(8);
    templates->addWidget(sectionTitle(QStringLiteral("Snabbkontering"), form));
    m_panel = new TemplatePanel(m_model->panel(), form);
    templates->addWidget(m_panel);
    column->addLayout(templates);

    auto* linesSection = new QVBoxLayout;
    linesSection->setSpacing(8);
    linesSection->addWidget(sectionTitle(QStringLiteral("Kontering"), form));
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(6);
    m_grid->setVerticalSpacing(6);
    // Spare width goes to the account name in column 1; the other columns keep to what their
    // widgets need.
    m_grid->setColumnStretch(1, 1);
    int column0 = 0;
    // The headings fill row 0, columns 0 to 4, which is why rebuildRows() starts its lines at row
    // 1. The remove buttons in column 5 have no heading. Columns 2 and 3 are the amounts and get
    // right-aligned headings.
    for (const char* heading : {"Konto", "Kontonamn", "Debet", "Kredit", "Notering"}) {
        auto* label = textLabel(QString::fromUtf8(heading), form);
        setSecondary(label);
        setTextStyle(label, TextStyle::caption);
        if (column0 == 2 || column0 == 3)
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_grid->addWidget(label, 0, column0++);
    }
    linesSection->addLayout(m_grid);
    // A note is too narrow a field for a caption of its own: one under the lines speaks for all.
    m_noteTooLong = captionLabel(QString::fromStdString(tooLongText("Noteringen")), form);
    setTone(m_noteTooLong, Tone::alert);
    m_noteTooLong->setWordWrap(true);
    m_noteTooLong->hide();
    linesSection->addWidget(m_noteTooLong);
    auto* addLine = new QToolButton(form);
    addLine->setText(QStringLiteral("Lägg till rad"));
    addLine->setIcon(symbolIcon("plus"));
    addLine->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addLine->setAutoRaise(true);
    linesSection->addWidget(addLine, 0, Qt::AlignLeft);
    column->addLayout(linesSection);
    column->addStretch(1);

    // Date and series are set before their signals are connected, so opening a voucher does not
    // write these values back to the model.
    showDateBounds();
    m_series->setCurrentIndex(static_cast<int>(m_model->series()));

    connect(m_date, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        m_model->setDate(fromQDate(date));
        refresh();
    });
    connect(m_series, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_model->setSeries(static_cast<VoucherSeries>(m_series->itemData(index).toInt()));
    });
    // textEdited fires when the user types, not on setText(). Code that copies the model's text
    // into the field, such as useReceipt(), therefore does not come back through this handler.
    connect(m_text, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model->setText(text.toStdString());
    });
    connect(m_counterparty, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model->setCounterparty(text.toStdString());
    });
    // The panel has already changed the model when this runs, so the handler just reads it back.
    // The rows are rebuilt because a template can bring other lines, with other ids, than those on
    // screen.
    connect(m_panel, &TemplatePanel::edited, this, [this] {
        rebuildRows();
        // setText() moves the cursor to the end and clears the field's undo history, so it is left
        // out when the text is the same.
        if (m_text->text().toStdString() != m_model->text())
            m_text->setText(QString::fromStdString(m_model->text()));
        refresh();
        if (m_templateNotice)
            refreshNotices();
        showError(QStringLiteral("Kan inte använda mallen"));
    });
    connect(addLine, &QToolButton::clicked, this, [this] {
        m_model->addLine();
        rebuildRows();
        refresh();
        // What is typed next goes into the new row.
        if (!m_rows.empty())
            m_rows.back().account->numberField()->setFocus(Qt::OtherFocusReason);
    });
    return form;
}

// Stacks the receipt banner, the receipt notice and the undo row in one container, which
// refreshNotices() shows or hides as a whole. It is built before the rest of the form, so nothing
// here may touch the date, text or line widgets except from a click handler.
QWidget* VoucherEditor::buildNotices(QWidget* parent)
{
    auto* notices = new QWidget(parent);
    auto* layout = new QVBoxLayout(notices);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_banner = new ReceiptBanner(notices);
    m_banner->setObjectName(QStringLiteral("receiptBanner"));
    auto* row = new QHBoxLayout(m_banner);
    row->setContentsMargins(8, 8, 8, 8);
    auto* icon = textLabel(m_banner);
    icon->setPixmap(symbolIcon("text.viewfinder").pixmap(16, 16));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    m_bannerText = textLabel(m_banner);
    m_bannerText->setWordWrap(true);
    // Limits a long receipt summary to about two lines plus 4 pixels: with a line spacing of 17,
    // the maximum is 17 * 2 + 4 = 38 pixels. Without it, a wrapped summary could push the form
    // down.
    m_bannerText->setMaximumHeight(m_bannerText->fontMetrics().lineSpacing() * 2 + 4);
    m_bannerText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_bannerText, 1, Qt::AlignVCenter);
    m_useReceipt = new QPushButton(QStringLiteral("Använd"), m_banner);
    noDefault(m_useReceipt);
    row->addWidget(m_useReceipt, 0, Qt::AlignVCenter);
    m_closeReceipt = new QToolButton(m_banner);
    m_closeReceipt->setAutoRaise(true);
    m_closeReceipt->setIcon(symbolIcon("xmark"));
    m_closeReceipt->setToolTip(QStringLiteral("Stäng"));
    m_closeReceipt->setAccessibleName(QStringLiteral("Stäng"));
    row->addWidget(m_closeReceipt, 0, Qt::AlignVCenter);
    layout->addWidget(m_banner);

    m_receiptNotice = textLabel(notices);
    m_receiptNotice->setWordWrap(true);
    setTone(m_receiptNotice, Tone::waiting);
    layout->addWidget(m_receiptNotice);

    m_templateNotice = new QWidget(notices);
    auto* undoRow = new QHBoxLayout(m_templateNotice);
    undoRow->setContentsMargins(0, 0, 0, 0);
    auto* replaced =
        textLabel(QStringLiteral("Mallen ersatte raderna du hade skrivit."), m_templateNotice);
    replaced->setWordWrap(true);
    undoRow->addWidget(replaced, 1);
    m_undoTemplate = new QPushButton(QStringLiteral("Ångra"), m_templateNotice);
    noDefault(m_undoTemplate);
    undoRow->addWidget(m_undoTemplate);
    layout->addWidget(m_templateNotice);
    // Undoing restores values in the model alone. The panel, the rows and the text are then read
    // back from it, and refreshNotices() takes the undo row away once the model has nothing more
    // to undo.
    connect(m_undoTemplate, &QPushButton::clicked, this, [this] {
        m_model->undoTemplate();
        m_panel->refresh();
        rebuildRows();
        m_text->setText(QString::fromStdString(m_model->text()));
        refresh();
        refreshNotices();
    });

    connect(m_useReceipt, &QPushButton::clicked, this, [this] { useReceipt(); });
    connect(m_closeReceipt, &QToolButton::clicked, this, [this] {
        m_model->dismissReceipt();
        refreshNotices();
    });
    refreshNotices();
    return notices;
}

// Can be called after a change to the receipt or the template state, since it derives everything
// from the model. The banner's old text stays in place while hidden and is replaced before the
// banner shows again.
void VoucherEditor::refreshNotices()
{
    const auto& receipt = m_model->receipt();
    m_banner->setVisible(receipt.has_value());
    if (receipt) {
        m_bannerText->setText(QStringLiteral("Från kvittot: ")
                              + QString::fromStdString(receipt->summary()));
    }
    const auto& notice = m_model->receiptNotice();
    m_receiptNotice->setVisible(notice.has_value());
    m_receiptNotice->setText(notice ? QStringLiteral("⚠ ") + QString::fromStdString(*notice)
                                    : QString());
    m_templateNotice->setVisible(m_model->canUndoTemplate());
    // The parent is the container from buildNotices(). Hiding it when none of the three notices
    // applies keeps the form's column from spending its 22-pixel spacing on an empty box.
    m_banner->parentWidget()->setVisible(receipt || notice || m_model->canUndoTemplate());
}

// The model decides whether there is a document to read and gives a ticket for that reading. The
// ticket goes back with the answer, so the model can tell which request a late result belongs to
// after the preview has changed. Without a reading to start, or without a reader, nothing happens.
void VoucherEditor::startReceiptReading()
{
    const auto reading = m_model->receiptReadingToStart();
    if (!reading || !m_receiptReader)
        return;
    // The path and today's date are worked out here, and the job captures them and the reader by
    // value. The worker thread thus touches neither the editor nor the model.
    const std::filesystem::path file = m_database.fileURL(reading->attachment);
    const Day today = Day::today(m_database.clock());
    const std::uint64_t ticket = reading->ticket;
    m_receipts.run([reader = m_receiptReader, file, today] { return reader(file, today); },
                   [this, ticket](std::optional<ReceiptSuggestion> suggestion) {
                       m_model->receiptRead(ticket, std::move(suggestion));
                       refreshNotices();
                   },
                   [this, ticket](std::exception_ptr) {
                       // A failed reading ends like one that found nothing: the model gets an
                       // empty suggestion for the ticket, and no alert interrupts the typing.
                       m_model->receiptRead(ticket, std::nullopt);
                       refreshNotices();
                   });
}

// Lets the model take the receipt's values and then reads back what they may have changed: date,
// text, counterparty, template panel and lines. refresh() must follow rebuildRows(), since it
// works on the rows that exist at that moment.
void VoucherEditor::useReceipt()
{
    // Plain auto makes a copy here. The model may drop its own receipt while taking the values,
    // and a reference into it would then be left dangling.
    const auto receipt = m_model->receipt();
    if (!receipt)
        return;
    m_model->useReceipt(*receipt);
    showDateBounds();
    m_text->setText(QString::fromStdString(m_model->text()));
    m_counterparty->setText(QString::fromStdString(m_model->counterparty()));
    m_panel->refresh();
    rebuildRows();
    refresh();
    refreshNotices();
    // What it can refuse is the template's: an amount from the receipt it cannot take.
    showError(QStringLiteral("Kan inte använda mallen"));
}

void VoucherEditor::showDateBounds()
{
    // The picker keeps to the voucher's year; a date outside it (a re-registration dated today in
    // a later year) stays as it is until the year follows it.
    const QSignalBlocker blocker(m_date);
    const Day date = m_model->date();
    // Widens the range just far enough to hold the voucher's date. For a year running from 1
    // January to 31 December and a date of 10 February in the year after, the range is 1 January
    // to that 10 February. Without this the picker would clamp the date to 31 December. The
    // blocker above keeps these calls from sending dateChanged and writing to the model.
    m_date->setDateRange(toQDate(std::min(m_model->year().start, date)),
                         toQDate(std::max(m_model->year().end, date)));
    m_date->setDate(toQDate(date));
}

// Discards the row widgets and builds new ones from the model's lines, in their order. Focus and
// half-typed text are lost with the old widgets, so this is for added, removed or replaced lines;
// a changed amount or account goes through refresh() instead. Callers follow up with refresh(),
// which fills in the account names and the state of the remove buttons.
void VoucherEditor::rebuildRows()
{
    for (const Row& row : m_rows) {
        for (QWidget* widget : std::initializer_list<QWidget*>{
                 row.account, row.name, row.debit, row.credit, row.note, row.remove}) {
            // The call may come from a signal of one of these widgets, such as the row's own
            // remove button, so deleting at once would destroy the sender in the middle of its
            // signal. deleteLater() waits for the event loop. Until then the widget is still a
            // child of the form, hence the removal from the grid and the hiding.
            m_grid->removeWidget(widget);
            widget->hide();
            widget->deleteLater();
        }
    }
    m_rows.clear();
    // The grid is nested in other layouts; parentWidget() finds the form they are installed on,
    // which becomes the parent of the new widgets.
    QWidget* form = m_grid->parentWidget();
    int gridRow = 1;
    for (const EditableLine& line : m_model->lines()) {
        Row row;
        row.id = line.id;
        row.account = new AccountField(m_model->accounts(), form);
        // The fields are filled before their signals are connected below. Otherwise filling one
        // could write to the model while this loop is still walking through its lines.
        row.account->setNumber(line.account);
        row.name = new ElidedLabel(QString(), form);
        row.debit = new MoneyField(QStringLiteral("Debet"), form);
        row.debit->setFixedWidth(100);
        row.debit->setValue(line.debit);
        row.credit = new MoneyField(QStringLiteral("Kredit"), form);
        row.credit->setFixedWidth(100);
        row.credit->setValue(line.credit);
        row.note = new QLineEdit(QString::fromStdString(line.note), form);
        row.note->setAccessibleName(QStringLiteral("Notering"));
        row.note->setMinimumWidth(80);
        row.note->setMaximumWidth(100);
        // Too long a note is told under the lines and refused as the voucher is saved.
        holdPastBound(row.note);
        row.remove = new QToolButton(form);
        row.remove->setAutoRaise(true);
        row.remove->setToolTip(QStringLiteral("Ta bort rad"));
        row.remove->setAccessibleName(QStringLiteral("Ta bort rad"));
        row.remove->setIcon(symbolIcon("minus.circle"));

        // The handlers keep the line's id, not its position or a reference. Lines come and go
        // while the widgets live, and `line` is gone once the loop moves on.
        const Uuid id = line.id;
        connect(row.account, &AccountField::numberChanged, this, [this, id](auto number) {
            m_model->setAccount(id, number);
            refresh();
        });
        connect(row.debit, &MoneyField::valueEdited, this, [this, id](std::optional<Money> value) {
            m_model->setDebit(id, value);
            refresh();
        });
        connect(row.credit, &MoneyField::valueEdited, this, [this, id](std::optional<Money> value) {
            m_model->setCredit(id, value);
            refresh();
        });
        // The totals and "Bokför" follow each key, not only a field left: the amount being typed
        // counts as it reads now, as leaving the field would take it.
        connect(row.debit, &QLineEdit::textEdited, this, [this, id, field = row.debit] {
            m_model->setDebit(id, typedAmount(field));
            refresh();
        });
        connect(row.credit, &QLineEdit::textEdited, this, [this, id, field = row.credit] {
            m_model->setCredit(id, typedAmount(field));
            refresh();
        });
        connect(row.note, &QLineEdit::textEdited, this, [this, id](const QString& text) {
            m_model->setNote(id, text.toStdString());
            refreshNoteBound();
        });
        connect(row.remove, &QToolButton::clicked, this, [this, id] {
            m_model->removeLine(id);
            rebuildRows();
            refresh();
        });

        m_grid->addWidget(row.account, gridRow, 0);
        m_grid->addWidget(row.name, gridRow, 1);
        m_grid->addWidget(row.debit, gridRow, 2);
        m_grid->addWidget(row.credit, gridRow, 3);
        m_grid->addWidget(row.note, gridRow, 4);
        m_grid->addWidget(row.remove, gridRow, 5);
        ++gridRow;
        m_rows.push_back(row);
    }
    // The note fields are new, so the shared warning is judged again: the line with the long note
    // may have been removed or replaced.
    refreshNoteBound();
}

std::optional<Money> VoucherEditor::typedAmount(const MoneyField* field)
{
    // A text that is no amount leaves the amount as the field last took it, as leaving it would.
    try {
        // The result can be empty, meaning no amount, which differs from text that cannot be read:
        // that arrives as FormattingError. If the field last took 100 and its present text is
        // refused, the line keeps 100 instead of dropping to nothing.
        return OptionalMoneyFormat::parse(field->text().toStdString());
    } catch (const FormattingError&) {
        return field->value();
    }
}

// Reads the note fields themselves. One note past the bound is enough to show the warning, and
// with no rows it is hidden.
void VoucherEditor::refreshNoteBound()
{
    const bool tooLong = std::any_of(m_rows.begin(), m_rows.end(), [](const Row& row) {
        return !fitsTextBound(row.note->text().toStdString());
    });
    m_noteTooLong->setVisible(tooLong);
}

QWidget* VoucherEditor::buildFooter()
{
    auto* totalsBox = new QWidget;
    auto* totals = new QHBoxLayout(totalsBox);
    totals->setContentsMargins(0, 0, 0, 0);
    totals->setSpacing(16);
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Kept so that save() can insert its busy line in front of the buttons.
    m_buttonRow = row;
    // `value` is a reference to the member pointer, so each call below both creates the label and
    // stores it where refresh() will find it.
    const auto labelled = [&](const QString& title, QLabel*& value) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(4);
        auto* label = textLabel(title, totalsBox);
        setSecondary(label);
        pair->addWidget(label);
        value = textLabel(totalsBox);
        pair->addWidget(value);
        totals->addLayout(pair);
    };
    labelled(QStringLiteral("Debet"), m_debitValue);
    labelled(QStringLiteral("Kredit"), m_creditValue);
    labelled(QStringLiteral("Differens"), m_differenceValue);

    m_cancel = new QPushButton(QStringLiteral("Avbryt"), footer);
    noDefault(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(m_cancel);
    // Without drafts m_draft stays null and Ctrl+S is not set up. refresh() tests the pointer
    // before using it, and reject() reads it to decide which question to ask.
    if (m_model->allowsDraft()) {
        m_draft = new QPushButton(QStringLiteral("Spara utkast"), footer);
        noDefault(m_draft);
        m_draft->setToolTip(QStringLiteral("Spara utkast (Ctrl+S)"));
        connect(m_draft, &QPushButton::clicked, this, [this] { save(false); });
        row->addWidget(m_draft);
        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+S")), this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The shortcut belongs to the dialog, not to the button, so it fires even while the
            // button is disabled. This check makes both obey the same state.
            if (m_draft->isEnabled())
                save(false);
        });
    }
    m_post = new QPushButton(QStringLiteral("Bokför"), footer);
    noDefault(m_post);
    m_post->setToolTip(QStringLiteral("Bokför (Ctrl+Retur)"));
    connect(m_post, &QPushButton::clicked, this, [this] { save(true); });
    row->addWidget(m_post);
    // Qt treats the main Return key and the keypad's Enter as different keys, so each needs a
    // shortcut of its own.
    for (const auto* keys : {"Ctrl+Return", "Ctrl+Enter"}) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // Typed amounts count once their field is left; commit the one being typed.
            if (auto* field = qobject_cast<MoneyField*>(focusWidget()))
                field->commit();
            // Tested after the commit, because the committed amount can balance the voucher or
            // unbalance it, and refresh() then changes the button's state.
            if (m_post->isEnabled())
                save(true);
        });
    }
    return new SheetFooter(totalsBox, footer, this);
}

void VoucherEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Show events can come again when the dialog is hidden and shown; the flag lets the opening
    // start a reading once. It also tells the document handlers that they may now start readings
    // themselves.
    if (!m_started) {
        m_started = true;
        startReceiptReading();
    }
}

// Sets up four observations that share one failure handler. Each delivery first updates the model
// and then just the part of the sheet that shows it: templates the panel, inbox the documents, VAT
// returns the totals and notices, fiscal years the date range. The reading lambdas hold their own
// database object rather than the editor.
void VoucherEditor::followCompany()
{
    // Each follows the company while the sheet is open; the first reading runs off the GUI thread.
    const auto failed = [this](std::exception_ptr error) {
        m_model->setError(std::move(error));
        showError();
    };
    ObservationRunner::observe(
        this,
        [database = m_database] { return database.observeTemplates(); },
        failed,
        [this](const std::vector<BookingTemplate>& templates) {
            m_model->setTemplates(templates);
            m_panel->refresh();
        });
    ObservationRunner::observe(
        this,
        [database = m_database] { return database.observeInbox(); },
        failed,
        [this](std::vector<Attachment> inbox) {
            m_model->setInbox(std::move(inbox));
            refreshAttachments();
        });
    ObservationRunner::observe(
        this,
        [database = m_database] { return database.observeVatReturns(); },
        failed,
        [this](std::vector<VatReturn> returns) {
            m_model->setFiledVatReturns(std::move(returns));
            refresh();
        });
    ObservationRunner::observe(
        this,
        [database = m_database] { return database.observeFiscalYears(); },
        failed,
        [this](std::vector<FiscalYear> years) {
            m_model->setYears(std::move(years));
            showDateBounds();
        });
}

// Brings the existing widgets in line with the model without creating or removing rows, which
// leaves focus and cursor alone. It runs on every key typed in an amount, so it must stay cheap
// and must not overwrite what is being typed.
void VoucherEditor::refresh()
{
    for (Row& row : m_rows) {
        const auto line = std::find_if(m_model->lines().begin(),
                                       m_model->lines().end(),
                                       [&](const EditableLine& l) { return l.id == row.id; });
        // A row whose line has left the model is skipped; it goes away at the next rebuildRows().
        if (line == m_model->lines().end())
            continue;
        // Setting the number can send numberChanged, whose handler calls refresh() again. The
        // comparison ends that round as soon as field and model agree.
        if (row.account->number() != line->account)
            row.account->setNumber(line->account);
        // A field being typed in keeps its text: the model already holds what it reads as.
        if (row.debit->value() != line->debit && !row.debit->isModified())
            row.debit->setValue(line->debit);
        if (row.credit->value() != line->credit && !row.credit->isModified())
            row.credit->setValue(line->credit);
        const auto label = m_model->accountLabel(*line);
        row.name->setFullText(QString::fromStdString(label.text));
        // A warning takes precedence over a missing account. With neither, the tone stays empty
        // and the name is shown without a special one.
        std::optional<Tone> tone;
        if (label.isWarning)
            tone = Tone::waiting;
        else if (!label.hasAccount)
            tone = Tone::secondary;
        setTone(row.name, tone);
        row.remove->setEnabled(m_model->canRemoveLines());
    }

    // Takes a function rather than a finished amount because adding up the lines can itself throw
    // ArithmeticError. The error's message then stands where the total would have been.
    const auto formatted = [](auto compute) {
        try {
            return QString::fromStdString(compute().formatted());
        } catch (const ArithmeticError& e) {
            return QString::fromUtf8(e.what());
        }
    };
    m_debitValue->setText(formatted([&] { return m_model->debitTotal(); }));
    m_creditValue->setText(formatted([&] { return m_model->creditTotal(); }));
    // Starts as false, so totals that cannot be computed count as uneven and get the alert tone.
    bool even = false;
    try {
        even = m_model->debitTotal() == m_model->creditTotal();
    } catch (const ArithmeticError&) {
    }
    // Debit minus credit: 1000 against 800 shows 200, and 800 against 1000 shows -200, so the sign
    // tells which side is short.
    m_differenceValue->setText(
        formatted([&] { return m_model->debitTotal() - m_model->creditTotal(); }));
    setTone(m_differenceValue, even ? Tone::secondary : Tone::alert);
    const bool importing = m_documents->isImporting();
    // Booking needs a balanced voucher, whereas a draft may be saved uneven. Both wait for imports
    // and a running save, and the cancel button waits for the save alone.
    m_post->setEnabled(m_model->isBalanced() && !importing && !isSaving());
    if (m_draft)
        m_draft->setEnabled(!importing && !isSaving());
    m_cancel->setEnabled(!isSaving());

    const auto notice = m_model->vatNotice();
    m_vatNotice->setVisible(notice.has_value());
    m_vatNotice->setText(notice ? QStringLiteral("⚠ ") + QString::fromStdString(*notice)
                                : QString());
}

void VoucherEditor::refreshAttachments()
{
    m_documents->refresh();
    // A change of the previewed document reads it; before the sheet shows, the opening does.
    if (m_started)
        startReceiptReading();
}

void VoucherEditor::attach(const QStringList& paths)
{
    m_documents->attach(paths);
}

void VoucherEditor::previewDocument(const Uuid& attachment)
{
    m_documents->preview(attachment);
}

QToolButton* VoucherEditor::addAttachmentButton() const
{
    return m_documents->addButton();
}

LoadingState* VoucherEditor::importingState() const
{
    return m_documents->importingState();
}

void VoucherEditor::setFilePicker(FilePicker picker)
{
    m_documents->setFilePicker(std::move(picker));
}

// Commits the focused amount, lets the model check and assemble the voucher, locks the sheet and
// hands the storing to the background. Calls during an import or another save are ignored, which
// also covers callers that do not go through the buttons.
void VoucherEditor::save(bool post)
{
    // The documents being imported are not in the voucher yet.
    if (m_documents->isImporting() || isSaving())
        return;
    // A typed amount counts even when its field still has the focus.
    if (auto* field = qobject_cast<MoneyField*>(focusWidget()))
        field->commit();
    const QString refused = post ? QStringLiteral("Kan inte bokföra verifikationen")
                                 : QStringLiteral("Kan inte spara utkastet");
    // An empty result means the model refused the voucher; its error is shown and nothing has been
    // locked yet, so the user can go on editing.
    const std::optional<VoucherDetail> detail = m_model->detailToSave(post);
    if (!detail) {
        showError(refused);
        return;
    }
    // The write may wait for another program's: the sheet stays open meanwhile, read-only, since
    // what was typed now would not be in the voucher. It holds only values, so a screen closed
    // meanwhile loses nothing; its late result is dropped.
    m_savingState = new LoadingState(post ? QStringLiteral("Bokför verifikationen…")
                                          : QStringLiteral("Sparar utkastet…"));
    m_buttonRow->insertWidget(0, m_savingState);
    // m_savingState is set by now, so isSaving() is true and this call disables the footer's
    // buttons.
    refresh();
    m_formLock = std::make_unique<SavingState>(m_body);
    // Shared by success and failure, and run first in both. m_savingState must be null before
    // refresh(), which otherwise would still see a running save and leave the buttons disabled.
    const auto settled = [this] {
        m_formLock.reset();
        m_savingState->hide();
        m_savingState->deleteLater();
        m_savingState = nullptr;
        refresh();
    };
    // The job holds copies of the callback and the voucher and uses nothing of the editor. An
    // exception from onSave leads to the failure handler, which keeps the sheet open.
    m_background.write(
        [onSave = m_onSave, detail = *detail, post] {
            onSave(detail, post);
            return detail;
        },
        [this, settled](const VoucherDetail& saved) {
            settled();
            if (m_onSaved)
                m_onSaved(saved);
            accept();
        },
        [this, settled, refused](std::exception_ptr error) {
            settled();
            // This error comes straight from the write and not from the model, so it goes to the
            // alert without showError().
            m_alert->setError(error, refused);
        });
}

// The cancel button, Escape and the window's close button all end up here, and QDialog ignores a
// close request if the dialog is still visible afterwards. Returning without calling the base
// class therefore keeps the sheet open.
void VoucherEditor::reject()
{
    if (isSaving())
        return;
    // The amount being typed counts as typed work.
    if (auto* field = qobject_cast<MoneyField*>(focusWidget()))
        field->commit();
    if (m_discarding || !m_model->hasChanges()) {
        QDialog::reject();
        return;
    }
    // A second attempt to close brings the open question forward instead of stacking another. The
    // pointer is a QPointer, so it turns null when the box is deleted.
    if (m_unsavedQuestion && m_unsavedQuestion->isVisible()) {
        m_unsavedQuestion->raise();
        return;
    }
    const bool draft = m_draft != nullptr;
    m_unsavedQuestion =
        askAboutUnsavedWork(this,
                            draft ? QStringLiteral("Spara verifikationen som utkast?")
                                  : QStringLiteral("Släng verifikationen?"),
                            draft ? QStringLiteral("Spara utkast") : QString(),
                            [this](UnsavedAnswer answer) {
                                // Saving closes the sheet through save() once the draft is stored;
                                // if it is refused, the sheet stays. An answer that is neither of
                                // these two changes nothing, and the editing goes on.
                                if (answer == UnsavedAnswer::save) {
                                    save(false);
                                } else if (answer == UnsavedAnswer::discard) {
                                    // Set before closing, so that a further reject() during the
                                    // close passes straight through without asking again.
                                    m_discarding = true;
                                    QDialog::reject();
                                }
                            });
}

// Hands the model's error to the alert and clears it, so one error is shown once. Without an error
// it does nothing, which lets handlers call it unconditionally after an action that may have been
// refused.
void VoucherEditor::showError(const QString& refused)
{
    if (!m_model->error())
        return;
    if (refused.isEmpty())
        m_alert->setError(m_model->error());
    else
        m_alert->setError(m_model->error(), refused);
    m_model->clearError();
}

VoucherEditor*
openVoucherEditorSheet(const WindowContext& context, VoucherEditorRequest request, QWidget* parent)
{
    // The values are given by position, so their order must match the fields of Input. The request
    // is moved from piece by piece; its onSave is left for the constructor call below.
    VoucherEditorModel::Input input{std::move(request.year),
                                    std::move(request.accounts),
                                    std::move(request.original),
                                    std::move(request.attachments),
                                    request.allowsDraft,
                                    context.legalForm,
                                    request.templateAmountValue};
    auto* editor =
        new VoucherEditor(std::move(input), context.database, std::move(request.onSave), parent);
    // The editor deletes itself when closed, and open() returns at once instead of waiting for the
    // user. A caller that keeps the returned pointer must expect it to become invalid, for
    // instance by holding it in a QPointer.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
    return editor;
}

} // namespace varnolt

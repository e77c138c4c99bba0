/*
 * Builds and runs the sheet where an invoice or credit note is edited, saved as a draft or issued.
 * Edits go from the fields into m_model, and what is derived is read back from it: rebuildLines
 * remakes the rows and goes on to refreshCodes, which refills the VAT pickers and goes on to
 * refreshTotals. Observations of customers, VAT codes and the company row feed the same model and
 * refresh the parts that show them. Saving and issuing share save(), which makes a draft from the
 * model and writes it in the background while m_busy turns away a second save, an issue and a
 * close. The constructor has to create the widgets before its final reload(), because the
 * refreshing methods use them without asking whether they exist.
 */
#include "features/Invoices/InvoiceEditor.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/foundation/SwedishFormat.h"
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
#include "ui/TextBound.h"
#include "ui/TextStyle.h"
#include "ui/UnsavedWork.h"

namespace varnolt {

namespace {

QDate qdate(Day day)
{
    return QDate(day.year(), day.month(), day.day());
}

QLabel* trailingSecondary(const QString& text)
{
    auto* label = textLabel(text);
    setSecondary(label);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLabel* heading(const QString& text)
{
    auto* label = textLabel(text);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

// The "Belopp" column: wide enough for every amount a line may hold, with its sign.
int lineAmountWidth(const QFont& base)
{
    // Measured from a formatted sample in the amount font, so the column follows the user's font
    // size; 100 is the floor for small fonts and 4 pixels are slack.
    const QFontMetrics metrics(amountFont(base));
    return std::max(100,
                    metrics.horizontalAdvance(qs(Money(-99'999'999'999).formattedAmount())) + 4);
}

QString noteTooLongText()
{
    // The limit is formatted from longestFreeText, so the caption under the field and the refusal
    // in save() name the same number.
    return QStringLiteral("Meddelandet är för långt: högst ")
           + QString::fromStdString(swedishWholeNumber(longestFreeText))
           + QStringLiteral(" tecken.");
}

// A message past what may be stored: refused before anything is written.
class NoteTooLongError : public VarnoltError
{
public:
    // Deriving from VarnoltError and carrying the caption's own text, it can be thrown inside
    // save()'s try block and reach the alert by the same path as a failure from the model.
    NoteTooLongError()
        : VarnoltError(noteTooLongText().toStdString())
    {}
};

} // namespace

// The amount comes as a function and not as a value so that its arithmetic runs inside this try
// block: a product that cannot be held then puts the error's message where the figure would stand.
// Exceptions other than ArithmeticError pass through to the caller.
QString amountOrError(const std::function<Money()>& amount, bool withUnit)
{
    try {
        const Money m = amount();
        return qs(withUnit ? m.formatted() : m.formattedAmount());
    } catch (const ArithmeticError& error) {
        return QString::fromUtf8(error.what());
    }
}

// m_model reads the clock from `database` before m_database moves from it. Members are initialised
// in the order the class declares them, not in the order written here, so m_model has to stay
// declared ahead of m_database.
InvoiceEditor::InvoiceEditor(std::optional<InvoiceDetail> detail,
                             Company company,
                             AppDatabase database,
                             IssueHandler onIssue,
                             CustomerEditorOpener customerEditor,
                             QWidget* parent)
    : QDialog(parent)
    , m_model(std::move(detail), std::move(company), Day::today(database.clock()))
    , m_database(std::move(database))
    , m_onIssue(std::move(onIssue))
    , m_customerEditor(std::move(customerEditor))
{
    // Only the window the sheet belongs to is blocked; other top-level windows stay usable.
    setWindowModality(Qt::WindowModal);
    // The narrowest sheet still shows a whole line, its widest amount included.
    setMinimumSize(760 + lineAmountWidth(font()), 520);
    // Over the window the sheet reaches the window's bottom edge: one a little shorter left a
    // strip of the window's lowest controls under it (the list's white, a letter of the year
    // picker's label), read as stray marks.
    resize(980, parent ? std::max(minimumHeight(), parent->window()->height()) : 720);
    // Made early because the observations set up at the end of the constructor hand their errors
    // to its sink.
    m_alert = new ErrorAlert(this);
    const bool credit = m_model.isCreditNote();

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(22);

    auto* title = textLabel(credit ? QStringLiteral("Kreditfaktura") : QStringLiteral("Faktura"));
    setTextStyle(title, TextStyle::title, true);
    column->addWidget(title);

    // Details: label, value, label, value.
    auto* details = new QGridLayout;
    details->setHorizontalSpacing(12);
    details->setVerticalSpacing(10);
    int row = 0;
    details->addWidget(trailingSecondary(QStringLiteral("Kund")), row, 0);
    auto* customerRow = new QHBoxLayout;
    // The grid's two spacings differ, so a nested row would inherit none and its button would
    // touch the picker.
    customerRow->setSpacing(details->horizontalSpacing());
    m_customer = new QComboBox;
    m_customer->setAccessibleName(QStringLiteral("Kund"));
    // The picker's width follows its longest name, which is why rebuildCustomers ends by measuring
    // the form again with fitForm.
    m_customer->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_newCustomer = new QPushButton(QStringLiteral("Ny kund…"));
    m_newCustomer->setAutoDefault(false);
    // A credit note keeps the customer it was made with: neither the picker nor the button for a
    // new customer can be used.
    m_customer->setEnabled(!credit);
    m_newCustomer->setEnabled(!credit);
    customerRow->addWidget(m_customer);
    customerRow->addWidget(m_newCustomer);
    customerRow->addStretch();
    details->addLayout(customerRow, row++, 1, 1, 3);
    // Whether this line is seen is decided in rebuildCustomers, each time the customer or the
    // customer list changes.
    m_warning = textLabel(QStringLiteral("⚠ Kunden saknar adress, som måste stå på fakturan."));
    QPalette warningPalette = m_warning->palette();
    warningPalette.setColor(QPalette::WindowText, toneColor(Tone::waiting, warningPalette));
    m_warning->setPalette(warningPalette);
    details->addWidget(m_warning, row++, 1, 1, 3);

    m_issueDate = new DayEdit(m_model.issueDate);
    m_deliveryDate = new DayEdit(m_model.deliveryDate);
    details->addWidget(trailingSecondary(QStringLiteral("Fakturadatum")), row, 0);
    details->addWidget(m_issueDate, row, 1);
    details->addWidget(trailingSecondary(QStringLiteral("Leveransdatum")), row, 2);
    details->addWidget(m_deliveryDate, row++, 3);
    // Created for a credit note too, though hidden there, because showDates sets its minimum and
    // its day without asking which kind of document is open.
    m_dueDate = new DayEdit(m_model.dueDate);
    if (!credit) {
        details->addWidget(trailingSecondary(QStringLiteral("Förfallodatum")), row, 0);
        details->addWidget(m_dueDate, row++, 1);
    } else {
        m_dueDate->hide();
    }
    m_yourReference = new QLineEdit(qs(m_model.yourReference));
    m_yourReference->setPlaceholderText(QStringLiteral("Er referens"));
    m_ourReference = new QLineEdit(qs(m_model.ourReference));
    m_ourReference->setPlaceholderText(QStringLiteral("Vår referens"));
    details->addWidget(trailingSecondary(QStringLiteral("Er referens")), row, 0);
    details->addWidget(m_yourReference, row, 1);
    details->addWidget(trailingSecondary(QStringLiteral("Vår referens")), row, 2);
    details->addWidget(m_ourReference, row++, 3);
    details->setColumnStretch(1, 1);
    details->setColumnStretch(3, 1);
    column->addLayout(details);

    // Lines.
    auto* linesSection = new QVBoxLayout;
    linesSection->setSpacing(8);
    linesSection->addWidget(heading(QStringLiteral("Rader")));
    m_lineGrid = new QWidget;
    m_lineLayout = new QGridLayout(m_lineGrid);
    m_lineLayout->setContentsMargins(0, 0, 0, 0);
    m_lineLayout->setHorizontalSpacing(8);
    m_lineLayout->setVerticalSpacing(6);
    linesSection->addWidget(m_lineGrid);
    // Borderless as a tool button, which still draws the keyboard's focus (a flat push button
    // draws none: Tab reached it unseen).
    auto* addLine = m_addLine = new QToolButton;
    addLine->setText(QStringLiteral("Lägg till rad"));
    addLine->setIcon(symbolIcon("plus"));
    addLine->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addLine->setAutoRaise(true);
    addLine->setFocusPolicy(Qt::StrongFocus);
    linesSection->addWidget(addLine, 0, Qt::AlignLeft);
    column->addLayout(linesSection);

    // Other.
    auto* other = new QVBoxLayout;
    other->setSpacing(8);
    other->addWidget(heading(QStringLiteral("Övrigt")));
    m_note = new BoundPlainTextEdit;
    m_note->setPlainText(qs(m_model.note));
    m_note->setPlaceholderText(QStringLiteral("Meddelande på fakturan (valfritt)"));
    m_note->setAccessibleName(QStringLiteral("Meddelande"));
    // Tab leaves the field, so the keyboard reaches the buttons below; a message needs no tabs.
    m_note->setTabChangesFocus(true);
    const int lineHeight = QFontMetrics(m_note->font()).lineSpacing();
    // Room for two lines of text at the least and four at the most, plus 12 pixels for the field's
    // frame and margins; longer messages scroll inside the field.
    m_note->setMinimumHeight(lineHeight * 2 + 12);
    m_note->setMaximumHeight(lineHeight * 4 + 12);
    other->addWidget(m_note);
    // The caption only informs while typing. The refusal itself is in save(), which asks the field
    // whether its text fits.
    m_noteTooLong = boundTextCaption(m_note, noteTooLongText());
    other->addWidget(m_noteTooLong);
    m_rounding = new QCheckBox(QStringLiteral("Avrunda till hela kronor (öresavrundning)"));
    m_rounding->setChecked(m_model.roundsToWholeKronor);
    other->addWidget(m_rounding);
    column->addLayout(other);
    column->addStretch();

    auto* scroll = m_scroll = new QScrollArea;
    // The form scrolls with the wheel and follows the focus; as a Tab stop of its own it would
    // take the keyboard with nothing to show for it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    // Kept for two uses: fitForm measures it, and save() locks it during a write. The footer lies
    // outside it, so its buttons are disabled separately by updateButtons.
    m_form = content;

    // Footer.
    // The totals have a line of their own: with a rounding line they are wider than the room
    // beside the buttons in the narrowest sheet.
    auto* footer = new QWidget;
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(20, 12, 20, 12);
    footerColumn->setSpacing(8);
    m_totals = textLabel();
    // Amounts only, the total in bold.
    m_totals->setTextFormat(Qt::RichText);
    m_totals->setFont(amountFont(m_totals->font()));
    // Figures in the billions do not fit one line of the narrowest sheet: they wrap between
    // the parts rather than being cut.
    m_totals->setWordWrap(true);
    footerColumn->addWidget(m_totals);
    auto* footerRow = new QHBoxLayout;
    footerRow->setSpacing(10);
    // Kept so that save() can put its busy line at index 0, to the left of the stretch and the
    // buttons.
    m_footerRow = footerRow;
    footerColumn->addLayout(footerRow);
    footerRow->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Avbryt"));
    m_save = new QPushButton(QStringLiteral("Spara utkast"));
    m_issue = new QPushButton(credit ? QStringLiteral("Utfärda kreditfaktura…")
                                     : QStringLiteral("Utfärda faktura…"));
    // In a dialog, Return pressed in a text field clicks an auto-default button. Without this,
    // finishing a quantity with Return could save, issue or cancel.
    for (QPushButton* b : {cancel, m_save, m_issue})
        b->setAutoDefault(false);
    m_save->setToolTip(QStringLiteral("Ctrl+S"));
    m_issue->setToolTip(QStringLiteral("Ctrl+Retur"));
    footerRow->addWidget(cancel);
    footerRow->addWidget(m_save);
    footerRow->addWidget(m_issue);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroll, 1);
    layout->addWidget(divider);
    layout->addWidget(footer);

    // The base class's slot is named, but the call is virtual and lands in InvoiceEditor::reject,
    // with its question about unsaved work.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] { save(false); });
    connect(m_issue, &QPushButton::clicked, this, &InvoiceEditor::confirmIssue);
    auto* saveKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+S")), this);
    connect(saveKey, &QShortcut::activated, this, [this] {
        // A shortcut of the sheet fires even when the button it stands for is disabled, so the
        // button's state is asked here; it covers both a running write and a missing customer.
        if (m_save->isEnabled())
            save(false);
    });
    // Qt tells the main Return key from the keypad's Enter, so each needs a shortcut of its own.
    for (const char* key : {"Ctrl+Return", "Ctrl+Enter"}) {
        auto* issueKey = new QShortcut(QKeySequence(QString::fromLatin1(key)), this);
        connect(issueKey, &QShortcut::activated, this, [this] {
            if (m_issue->isEnabled())
                confirmIssue();
        });
    }
    connect(addLine, &QToolButton::clicked, this, [this] {
        // Row 0 of the grid holds the headings, so line n stands in row n and the last line's row
        // equals the number of lines: with two lines before the click there are three after it,
        // and the focus goes to row 3, column 0.
        m_model.addLine();
        rebuildLines();
        // What is typed next goes into the new row's description.
        if (QLayoutItem* first =
                m_lineLayout->itemAtPosition(static_cast<int>(m_model.lines.size()), 0);
            first && first->widget())
            first->widget()->setFocus(Qt::OtherFocusReason);
    });
    // `activated` comes only from the user's choice, not from setCurrentIndex, so refilling the
    // picker never ends up here. The first item, "Välj kund", carries no data and therefore clears
    // the customer, which also disables saving and issuing.
    connect(m_customer, &QComboBox::activated, this, [this](int index) {
        const QVariant data = m_customer->itemData(index);
        m_model.setCustomerId(data.isValid() ? Uuid::parse(data.toString().toStdString())
                                             : std::nullopt);
        // The dates are read back from the model after its setter has run, so the fields show
        // whatever the model holds for the new customer.
        showDates();
        rebuildCustomers();
    });
    connect(m_newCustomer, &QPushButton::clicked, this, [this] {
        if (!m_customerEditor)
            return;
        CustomerEditorRequest request;
        // The write holds its own copy of the database and not the sheet, so it does not depend on
        // the sheet still being open.
        request.onSave = [db = m_database](const Customer& c) {
            db.save(c);
        };
        // The customer editor may report back after this sheet is gone; the QPointer is then null
        // and the answer is dropped.
        request.onSaved = [self = QPointer<InvoiceEditor>(this)](const Customer& c) {
            if (!self)
                return;
            // The id is set without waiting for the customer list. Should the observation deliver
            // the new customer later, receiveCustomers rebuilds the picker and finds the selection
            // by this id.
            self->m_model.setCustomerId(c.id);
            self->reload();
        };
        m_customerEditor(std::move(request), this);
    });
    connect(m_issueDate, &DayEdit::dayEdited, this, [this](Day day) {
        m_model.setIssueDate(day);
        showDates();
    });
    // A new delivery date asks the model for its available VAT codes again, and refreshCodes then
    // brings the totals along.
    connect(m_deliveryDate, &DayEdit::dayEdited, this, [this](Day day) {
        m_model.deliveryDate = day;
        refreshCodes();
    });
    connect(m_dueDate, &DayEdit::dayEdited, this, [this](Day day) { m_model.dueDate = day; });
    // textEdited reports typing only, not text set by the program.
    connect(m_yourReference, &QLineEdit::textEdited, this, [this](const QString& t) {
        m_model.yourReference = t.toStdString();
    });
    connect(m_ourReference, &QLineEdit::textEdited, this, [this](const QString& t) {
        m_model.ourReference = t.toStdString();
    });
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] {
        m_model.note = m_note->toPlainText().toStdString();
    });
    connect(m_rounding, &QCheckBox::toggled, this, [this](bool on) {
        m_model.roundsToWholeKronor = on;
        refreshTotals();
    });

    ObservationRunner::observe(
        this,
        [db = m_database] { return db.observeCustomers(); },
        m_alert->sink(),
        [this](std::vector<Customer> customers) { receiveCustomers(std::move(customers)); });
    ObservationRunner::observe(
        this,
        [db = m_database] { return db.observeVatCodes(); },
        m_alert->sink(),
        [this](std::vector<VatCode> codes) { receiveCodes(std::move(codes)); });
    // The sheet follows the company row: another program may rename the company or change its
    // terms while it is open.
    ObservationRunner::observe(
        this,
        [db = m_database] { return db.observeCompany(); },
        m_alert->sink(),
        [this](std::optional<Company> company) {
            // An absent row keeps the company already held, and an unchanged one is ignored, so
            // such a delivery does not write the date fields again under the user's hands.
            if (!company || *company == m_model.company())
                return;
            m_model.setCompany(std::move(*company));
            showDates();
        });

    // Fills the sheet from the model as it stands. The rows depend on this call: the observations
    // refresh customers, codes and dates, but none of them runs rebuildLines.
    reload();
}

void InvoiceEditor::showEvent(QShowEvent* event)
{
    // Measured before the base class handles the event, so the sheet has its full minimum width
    // when it appears.
    fitForm();
    QDialog::showEvent(event);
}

void InvoiceEditor::fitForm()
{
    // The narrowest sheet shows the whole form, its dates and a whole line, without a sideways
    // scroll; the room of the vertical scroll bar is kept for a long form. The form widens with
    // what it shows (a customer's name in the picker), so it is measured again each time.
    if (!m_form || !m_scroll)
        return;
    // The minimum only ever grows. If it is 860 and the form asks for 900 with a 16 pixel scroll
    // bar and no frame, it becomes 916, and it stays there when a shorter customer name later
    // needs less.
    setMinimumWidth(std::max(minimumWidth(),
                             m_form->minimumSizeHint().width()
                                 + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this)
                                 + 2 * m_scroll->frameWidth()));
}

void InvoiceEditor::reload()
{
    rebuildCustomers();
    showDates();
    rebuildLines();
}

void InvoiceEditor::receiveCustomers(std::vector<Customer> customers)
{
    m_model.customers = std::move(customers);
    rebuildCustomers();
}

void InvoiceEditor::receiveCodes(std::vector<VatCode> codes)
{
    m_model.codes = std::move(codes);
    refreshCodes();
}

void InvoiceEditor::rebuildCustomers()
{
    // Clearing and refilling moves the current index several times; the blocker keeps those
    // intermediate steps from being announced as changes.
    const QSignalBlocker block(m_customer);
    m_customer->clear();
    m_customer->addItem(QStringLiteral("Välj kund"));
    // Index 0 is the placeholder and stays selected when no customer is chosen or the chosen one
    // is not among those offered. A match takes the index just added: for the second customer the
    // count is 3, so it is selected at index 2.
    int selected = 0;
    for (const Customer& c : m_model.pickableCustomers()) {
        m_customer->addItem(qs(c.name), qs(c.id.text()));
        if (m_model.customerId && c.id == *m_model.customerId)
            selected = m_customer->count() - 1;
    }
    m_customer->setCurrentIndex(selected);
    const auto customer = m_model.customer();
    // Only a chosen customer without address lines raises the warning; with no customer it is
    // hidden. It informs and does not block, since updateButtons does not look at it.
    m_warning->setVisible(customer && customer->addressLines().empty());
    updateButtons();
    fitForm();
}

void InvoiceEditor::showDates()
{
    m_issueDate->setDay(m_model.issueDate);
    m_deliveryDate->setDay(m_model.deliveryDate);
    // The minimum is moved before the day is set, so the due date is held against the new issue
    // date. With the issue date moved from the 10th to the 1st and a due date of the 5th, the old
    // minimum would still rule out the 5th.
    m_dueDate->setMinimumDate(qdate(m_model.issueDate));
    m_dueDate->setDay(m_model.dueDate);
}

void InvoiceEditor::rebuildLines()
{
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
    while (QLayoutItem* item = m_lineLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once: the old row would stand over the new one until it is deleted.
            w->hide();
            // Deletion has to wait for the event loop: the rebuild can be running inside the click
            // of a row's own remove button, which must outlive its signal.
            w->deleteLater();
        }
        delete item;
    }
    // These lists point at widgets that are about to be deleted; left filled, refreshCodes would
    // go on to use the old pickers.
    m_codePickers.clear();
    m_amounts.clear();
    const char* const titles[] = {
        "Beskrivning", "Antal", "Enhet", "À-pris exkl. moms", "Moms", "Belopp"};
    // Six headings for seven columns: the last column holds the remove button and has none.
    for (int c = 0; c < 6; ++c) {
        auto* label = textLabel(QString::fromUtf8(titles[c]));
        setSecondary(label);
        setTextStyle(label, TextStyle::caption);
        const bool trailing = c == 1 || c == 3 || c == 5;
        m_lineLayout->addWidget(label, 0, c, trailing ? Qt::AlignRight : Qt::AlignLeft);
    }
    m_lineLayout->setColumnStretch(0, 1);
    int row = 1;
    // The rows are made after the footer: without an order of their own Tab would reach them
    // only after the sheet's buttons.
    QWidget* previous = m_ourReference;
    for (const EditableInvoiceLine& line : m_model.lines) {
        // The handlers below keep the line's id rather than a reference, because adding or
        // removing a line can move the others within the vector. Each handler looks its line up
        // anew and gets null once it has been removed, as when a hidden row still sends a late
        // signal.
        const Uuid id = line.id;
        auto find = [this, id]() -> EditableInvoiceLine* {
            for (auto& l : m_model.lines) {
                if (l.id == id)
                    return &l;
            }
            return nullptr;
        };
        auto* description = new QLineEdit(qs(line.description));
        description->setPlaceholderText(QStringLiteral("Vara eller tjänst"));
        description->setMinimumWidth(240);
        auto* quantity = new QLineEdit(qs(QuantityFormat::format(line.quantity)));
        quantity->setAccessibleName(QStringLiteral("Antal"));
        quantity->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        quantity->setFixedWidth(60);
        auto* unit = new QLineEdit(qs(line.unit));
        unit->setAccessibleName(QStringLiteral("Enhet"));
        unit->setFixedWidth(50);
        auto* price = new MoneyField(QStringLiteral("0,00"));
        price->setValue(line.unitPrice);
        price->setFixedWidth(110);
        auto* code = new QComboBox;
        code->setAccessibleName(QStringLiteral("Moms"));
        code->setFixedWidth(210);
        // Ties the picker to its line, so refreshCodes can find the line's code without relying on
        // the order of the rows.
        code->setProperty("lineId", qs(id.text()));
        // A product past the widest line amount (a large quantity) or a refusal gives way with
        // an ellipsis, whole in its tooltip.
        auto* amount = new ElidedLabel;
        amount->setFont(amountFont(amount->font()));
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        amount->setFixedWidth(lineAmountWidth(font()));
        // Its width asked for, so the sheet never squeezes the column below it.
        amount->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        auto* remove = new QToolButton;
        remove->setIcon(symbolIcon("minus.circle"));
        remove->setToolTip(QStringLiteral("Ta bort rad"));
        remove->setAccessibleName(QStringLiteral("Ta bort rad"));
        remove->setAutoRaise(true);
        // The last remaining line cannot be removed. The state is set when the rows are built,
        // which is enough because adding and removing both rebuild all rows.
        remove->setEnabled(m_model.lines.size() >= 2);

        m_lineLayout->addWidget(description, row, 0);
        m_lineLayout->addWidget(quantity, row, 1);
        m_lineLayout->addWidget(unit, row, 2);
        m_lineLayout->addWidget(price, row, 3);
        m_lineLayout->addWidget(code, row, 4);
        m_lineLayout->addWidget(amount, row, 5);
        m_lineLayout->addWidget(remove, row, 6);
        m_codePickers.push_back(code);
        m_amounts.push_back(amount);
        // Each field is chained after the one before it, starting from "Vår referens" and going
        // row by row; the amount is left out because it cannot be edited. The casts give the list
        // a single element type.
        for (QWidget* field : {static_cast<QWidget*>(description),
                               static_cast<QWidget*>(quantity),
                               static_cast<QWidget*>(unit),
                               static_cast<QWidget*>(price),
                               static_cast<QWidget*>(code),
                               static_cast<QWidget*>(remove)}) {
            setTabOrder(previous, field);
            previous = field;
        }

        // Shows quantity times unit price, with a missing price counted as zero, and then
        // refreshes the totals. The product is computed inside amountOrError, so an amount that is
        // too large shows as a message in the row instead of throwing out of a signal handler.
        auto showAmount = [this, find, amount] {
            if (const EditableInvoiceLine* l = find()) {
                const Quantity q = l->quantity;
                const Money p = l->unitPrice.value_or(Money::zero);
                amount->setFullText(amountOrError([q, p] { return q.times(p); }, false));
            }
            refreshTotals();
        };
        showAmount();
        connect(description, &QLineEdit::textEdited, this, [find, showAmount](const QString& t) {
            if (auto* l = find())
                l->description = t.toStdString();
            showAmount();
        });
        connect(unit, &QLineEdit::textEdited, this, [find](const QString& t) {
            if (auto* l = find())
                l->unit = t.toStdString();
        });
        // Read when the user leaves the field or presses Return, not at each key, since a
        // half-typed number need not be readable.
        connect(quantity, &QLineEdit::editingFinished, this, [this, find, quantity, showAmount] {
            auto* l = find();
            if (l == nullptr)
                return;
            try {
                l->quantity = QuantityFormat::parse(quantity->text().toStdString());
            } catch (const FormattingError&) {
                m_alert->setError(std::current_exception(),
                                  QStringLiteral("Kan inte läsa antalet"));
            }
            // The field is always rewritten from the model. A readable entry takes the standard
            // form; an unreadable one has left the quantity untouched, so the former number
            // returns beside the alert.
            quantity->setText(qs(QuantityFormat::format(l->quantity)));
            showAmount();
        });
        connect(price, &MoneyField::valueEdited, this, [find, showAmount](std::optional<Money> v) {
            if (auto* l = find())
                l->unitPrice = v;
            showAmount();
        });
        // The choice is stored on the line before refreshCodes, which clears every picker and
        // selects again from what the lines hold.
        connect(code, &QComboBox::activated, this, [this, find, code](int index) {
            if (auto* l = find())
                l->vatCodeId = code->itemData(index).toString().toStdString();
            refreshCodes();
        });
        // Only the id is used, so nothing here touches the row's widgets while rebuildLines
        // replaces them.
        connect(remove, &QToolButton::clicked, this, [this, id] {
            m_model.removeLine(id);
            rebuildLines();
        });
        ++row;
    }
    // Closes the chain, so Tab goes from the last row's remove button to "Lägg till rad".
    setTabOrder(previous, m_addLine);
    refreshCodes();
}

// Refills every row's picker with the codes the model offers now and selects each line's own code
// by id. A code no longer offered leaves the picker without a selection at index -1, while the
// line keeps its code id until the user picks another.
void InvoiceEditor::refreshCodes()
{
    const std::vector<VatCode> available = m_model.availableCodes();
    for (QComboBox* picker : m_codePickers) {
        const std::string lineId = picker->property("lineId").toString().toStdString();
        std::string selected;
        for (const auto& l : m_model.lines) {
            if (l.id.text() == lineId)
                selected = l.vatCodeId;
        }
        // As in rebuildCustomers, the passing index changes of a refill are not announced.
        const QSignalBlocker block(picker);
        picker->clear();
        int index = -1;
        for (const VatCode& code : available) {
            picker->addItem(qs(code.name), qs(code.id));
            if (code.id == selected)
                index = picker->count() - 1;
        }
        picker->setCurrentIndex(index);
    }
    refreshTotals();
    fitForm();
}

void InvoiceEditor::refreshTotals()
{
    const std::optional<InvoiceTotals> totals = m_model.totals();
    // Without totals the line is emptied, so figures from an earlier state do not remain in view.
    if (!totals) {
        m_totals->clear();
        return;
    }
    QStringList parts;
    parts << QStringLiteral("Exkl. moms %1").arg(qs(totals->net().formatted()).toHtmlEscaped())
          << QStringLiteral("Moms %1").arg(qs(totals->vat().formatted()).toHtmlEscaped());
    // The rounding is listed only when it changes something: a rounding of -0,40 gives four parts,
    // a rounding of zero gives three.
    if (totals->rounding != Money::zero)
        parts << QStringLiteral("Avrundning %1")
                     .arg(qs(totals->rounding.formatted()).toHtmlEscaped());
    parts << QStringLiteral("<b>%1 %2</b>")
                 .arg(m_model.isCreditNote() ? QStringLiteral("Att återfå")
                                             : QStringLiteral("Att betala"),
                      qs(totals->total().formatted()).toHtmlEscaped());
    // The separator ends in an ordinary space because a line cannot break at the non-breaking
    // ones; that is where long totals wrap.
    m_totals->setText(parts.join(QStringLiteral("&nbsp;&nbsp;&nbsp; ")));
}

void InvoiceEditor::updateButtons()
{
    // The shortcuts ask the buttons for their state, so this condition governs them too. It must
    // be evaluated again whenever m_busy or the customer changes.
    const bool ready = !m_busy && m_model.customerId.has_value();
    m_save->setEnabled(ready);
    m_issue->setEnabled(ready);
}

void InvoiceEditor::confirmIssue()
{
    if (m_busy || !m_model.customerId)
        return;
    // A confirmation left from an earlier request is discarded, so that only one is held at a
    // time.
    if (m_confirmation)
        m_confirmation->deleteLater();
    m_confirmation = messageBox(this,
                                MessageBox::NoIcon,
                                {},
                                QStringLiteral("Utfärda ")
                                    + (m_model.isCreditNote() ? QStringLiteral("kreditfakturan")
                                                              : QStringLiteral("fakturan"))
                                    + QStringLiteral("?"),
                                issueConsequence(m_model.isCreditNote()),
                                Confirmation::destructive);
    QPushButton* issue =
        m_confirmation->addButton(QStringLiteral("Utfärda"), MessageBox::AcceptRole);
    m_confirmation->addButton(QStringLiteral("Avbryt"), MessageBox::RejectRole);
    connect(issue, &QPushButton::clicked, this, [this] { save(true); });
    // Runs for either answer. Deletion is deferred because the box is still sending this signal,
    // and the pointer is cleared so the next request starts afresh.
    connect(m_confirmation, &MessageBox::finished, this, [this] {
        if (m_confirmation)
            m_confirmation->deleteLater();
        m_confirmation = nullptr;
    });
    // open() returns at once; the answer arrives through the connections above, with no nested
    // event loop.
    m_confirmation->open();
}

void InvoiceEditor::save(bool issue)
{
    if (m_busy)
        return;
    // A refusal says what could not be done; the user can mend it.
    const QString refused = issue ? QStringLiteral("Kan inte utfärda fakturan")
                                  : QStringLiteral("Kan inte spara utkastet");
    // The draft is made before anything is marked busy, so a message that is too long or a refusal
    // from the model reaches the alert with the form still open for editing.
    std::optional<InvoiceDetail> draft;
    try {
        if (!m_note->fits())
            throw NoteTooLongError();
        draft = m_model.draft(m_database.clock().now());
    } catch (...) {
        m_alert->setError(std::current_exception(), refused);
        return;
    }
    // The model may give no draft without raising an error; there is then nothing to write and the
    // sheet stays as it was.
    if (!draft)
        return;
    // From here until `settled` runs, save, confirmIssue and reject all return early, so the sheet
    // can neither write twice nor close under a running write.
    m_busy = true;
    m_savingState = new LoadingState(issue ? QStringLiteral("Utfärdar fakturan…")
                                           : QStringLiteral("Sparar utkastet…"));
    m_footerRow->insertWidget(0, m_savingState);
    updateButtons();
    m_formLock.emplace(m_form);
    // Undoes the busy state for both outcomes. The buttons are not part of it: success closes the
    // sheet, and the failure branch calls updateButtons itself.
    const auto settled = [this] {
        m_formLock.reset();
        m_busy = false;
        m_savingState->hide();
        m_savingState->deleteLater();
        m_savingState = nullptr;
    };
    const Uuid id = draft->id();
    // The work captures copies of the database, the draft and the archive handler but not the
    // sheet, so it touches neither widgets nor the model. Only the two callbacks after it use
    // `this`.
    m_background.write(
        [db = m_database, draft = *draft, issue, archive = m_onIssue.archive, id] {
            if (!issue) {
                db.saveInvoiceDraft(draft);
                return std::exception_ptr();
            }
            (void)db.issueInvoice(draft);
            // The invoice is issued by now, so an archiving error is returned as a value and not
            // treated as a failed issue. It travels through the success branch to
            // m_onIssue.issued, and the sheet closes. A null pointer means no error, or no archive
            // handler.
            return archive ? archive(id) : std::exception_ptr();
        },
        [this, settled, issue, id](std::exception_ptr archiveError) {
            settled();
            // A saved draft closes the sheet without this call. For an issued invoice the handler
            // runs before accept(), while the sheet is still open.
            if (issue && m_onIssue.issued)
                m_onIssue.issued(id, archiveError);
            accept();
        },
        [this, settled, refused](std::exception_ptr error) {
            // The sheet stays open with everything entered, so the user can correct it and try
            // again.
            settled();
            updateButtons();
            m_alert->setError(error, refused);
        });
}

// Cancel, Escape and closing the window all come through here, so this is the one place that
// protects unsaved changes.
void InvoiceEditor::reject()
{
    if (m_busy)
        return;
    // m_discarding remembers that the user has already chosen to discard, so a further reject
    // closes without asking again.
    if (m_discarding || !m_model.hasChanges()) {
        QDialog::reject();
        return;
    }
    // A second attempt to close brings the open question forward instead of stacking another on
    // top.
    if (m_unsavedQuestion && m_unsavedQuestion->isVisible()) {
        m_unsavedQuestion->raise();
        return;
    }
    const bool credit = m_model.isCreditNote();
    // A draft is stored only with a customer: without one "Spara utkast" would do nothing.
    m_unsavedQuestion =
        askAboutUnsavedWork(this,
                            credit ? QStringLiteral("Spara kreditfakturan som utkast?")
                                   : QStringLiteral("Spara fakturan som utkast?"),
                            m_model.customer() ? QStringLiteral("Spara utkast") : QString(),
                            [this](UnsavedAnswer answer) {
                                // Saving closes the sheet only once the write has succeeded; a
                                // failure leaves it open with the alert. An answer other than save
                                // or discard changes nothing, and editing continues.
                                if (answer == UnsavedAnswer::save) {
                                    save(false);
                                } else if (answer == UnsavedAnswer::discard) {
                                    m_discarding = true;
                                    QDialog::reject();
                                }
                            });
}

QString issueConsequence(bool creditNote)
{
    // An invoice is corrected by a credit note; a credit note itself is not credited.
    return creditNote
               ? QStringLiteral("Den får nästa nummer i serien och kan sedan inte ändras.")
               : QStringLiteral("Den får nästa nummer i serien och kan sedan inte ändras. Fel "
                                "rättas med en kreditfaktura.");
}

} // namespace varnolt

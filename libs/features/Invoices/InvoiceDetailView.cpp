/*
 * Shows one invoice as a PDF above a column of status lines and action buttons. setSummary() is
 * the way in: it stores the summary and its family, starts a PDF load when pdfKey() has changed,
 * and rebuilds lines and buttons from m_summary. Observers of reminders, attachments and the
 * company row refresh the same state between those calls. Slow work runs through m_background,
 * while m_loadRun and m_pdfDataKey keep outdated bytes from being shown, mailed or exported.
 * Issuing and deleting a draft go through runAction(), which refuses a second run while one is
 * busy.
 */
#include "features/Invoices/InvoiceDetailView.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/foundation/Text.h"
#include "core/invoicing/InvoiceCoding.h"
#include "features/Invoices/InvoiceEditor.h"
#include "features/Invoices/InvoiceIssuing.h"
#include "features/Invoices/InvoicePDF.h"
#include "features/Invoices/PDFPreview.h"
#include "features/Invoices/PaymentSheet.h"
#include "features/Invoices/ReminderSheet.h"
#include "ui/ErrorAlert.h"
#include "ui/Handoff.h"
#include "ui/Icons.h"
#include "ui/LoadingState.h"
#include "ui/MessageBox.h"
#include "ui/MoneyField.h"
#include "ui/ObservationRunner.h"
#include "ui/QtText.h"
#include "ui/SymbolButton.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// Makes a title fit inside a sentence: "Kreditfaktura 2" becomes "kreditfaktura 2" after
// "Krediteras av".
std::string lowered(const std::string& s)
{
    return text::lowercased(s);
}

// The amount's display text, or ArithmeticError's message when it does not fit.
QString formatted(const std::function<Money()>& amount)
{
    // The callable runs inside the try, so a sum or negation that overflows is caught as well.
    // Callers must pass the arithmetic itself; a Money worked out beforehand would throw outside
    // this guard.
    try {
        return qs(amount().formatted());
    } catch (const ArithmeticError& error) {
        return QString::fromUtf8(error.what());
    }
}

// Empty means that the balance cannot be expressed, which is not the same as zero: rebuildStatus()
// then prints the error's text and rebuildActions() offers neither payment nor refund.
std::optional<Money> openAmount(const InvoiceSummary& summary)
{
    try {
        return summary.balance.remaining();
    } catch (const ArithmeticError&) {
        return std::nullopt;
    }
}

} // namespace

// Tells whether the PDF on show still fits the summary; an equal key means no reload. The whole
// detail goes in, so an edited draft gets a new key. So does an issued invoice once its document
// is stored, because "-" gives way to the document's id. The value comes from std::hash and is
// only fit for comparison within the running process, not for storing.
std::size_t pdfKey(const InvoiceSummary& summary)
{
    std::string text = toJson(summary.detail).dump();
    text += summary.document ? summary.document->id.text() : std::string("-");
    return std::hash<std::string>{}(text);
}

QColor stateColour(InvoiceState state, const QPalette& palette)
{
    switch (state) {
    case InvoiceState::unpaid:
    case InvoiceState::partlyPaid:
        return toneColor(Tone::waiting, palette);
    case InvoiceState::overdue:
    case InvoiceState::refundDue:
        return toneColor(Tone::alert, palette);
    case InvoiceState::paid:
    case InvoiceState::credited:
        return toneColor(Tone::done, palette);
    // Listed although they only fall through to the secondary colour: with no default label, a
    // compiler's switch warning can point out a state added later.
    case InvoiceState::draft:
    case InvoiceState::creditNote:
        break;
    }
    return secondaryColor(palette);
}

// Builds the fixed frame once; m_statusLines and m_actions start as empty layouts that
// rebuildStatus() and rebuildActions() fill again and again. Widgets created without a parent are
// adopted when their layout is installed. The observers are registered last because their
// callbacks use the labels and layouts made above.
InvoiceDetailView::InvoiceDetailView(AppDatabase database,
                                     InvoiceServices services,
                                     QWidget* parent)
    : QWidget(parent)
    , m_database(std::move(database))
    , m_services(std::move(services))
{
    m_alert = new ErrorAlert(this);
    m_preview = new PDFPreview;

    auto* bottom = new QWidget;
    auto* column = new QVBoxLayout(bottom);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* status = new QVBoxLayout;
    status->setSpacing(4);
    auto* header = new QHBoxLayout;
    // The state reads as a word of its own beside the title, not run into it.
    header->setSpacing(8);
    m_title = textLabel();
    setTextStyle(m_title, TextStyle::title2, true);
    m_state = textLabel();
    m_total = textLabel();
    QFont totalFont = amountFont(m_title->font());
    totalFont.setBold(false);
    m_total->setFont(totalFont);
    header->addWidget(m_title);
    header->addWidget(m_state);
    header->addStretch();
    header->addWidget(m_total);
    status->addLayout(header);
    m_statusLines = new QVBoxLayout;
    m_statusLines->setSpacing(4);
    status->addLayout(m_statusLines);
    column->addLayout(status);
    m_actions = new QVBoxLayout;
    m_actions->setSpacing(6);
    column->addLayout(m_actions);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_preview, 1);
    layout->addWidget(divider);
    layout->addWidget(bottom);

    // The list is kept as delivered, not narrowed to the invoice on show; rebuildStatus() picks
    // out the matching ones, so a change of invoice needs no new observation.
    ObservationRunner::observe(
        this,
        [db = m_database] { return db.observeReminders(); },
        m_alert->sink(),
        [this](std::vector<InvoiceReminder> reminders) {
            m_reminders = std::move(reminders);
            rebuildStatus();
        });
    ObservationRunner::observe(
        this,
        [db = m_database] { return db.observeAttachments(); },
        m_alert->sink(),
        [this](std::vector<AttachmentListItem> items) {
            // Refilled from scratch, so an attachment missing from the new list also leaves the
            // map. Reminders and attachments arrive independently, and each delivery rebuilds the
            // status, so an "Öppna" button appears once both are here.
            m_attachments.clear();
            for (AttachmentListItem& item : items)
                m_attachments.emplace(item.attachment.id, std::move(item.attachment));
            rebuildStatus();
        });
    // Another program may rename the company or change its details while a draft shows.
    ObservationRunner::observe(
        this,
        [db = m_database] { return db.observeCompany(); },
        m_alert->sink(),
        [this](std::optional<Company> company) {
            // The order matters: the draft must carry the new company before showPreview()
            // computes its key, or the change would go unnoticed. An issued invoice is left
            // untouched by this, so its key stays the same and nothing is reloaded.
            m_company = std::move(company);
            showCurrentSeller();
            showPreview();
        });
}

// Changes only this pane's copy in m_summary; nothing is written to the database. An issued
// invoice keeps the seller it came with. Does nothing until both a summary and a company have
// arrived, which is why setSummary() and the company observer both call it.
void InvoiceDetailView::showCurrentSeller()
{
    // Saving and issuing a draft take the company row as it is then.
    if (m_summary && m_company && !m_summary->invoice().isIssued())
        m_summary->detail.invoice.seller = *m_company;
}

void InvoiceDetailView::showPreview()
{
    if (!m_summary)
        return;
    const std::size_t key = pdfKey(*m_summary);
    // Before the first load m_key is empty and so differs from every key. It is set before
    // loadPreview(), which dereferences it. From then on pdfData() is empty until the new bytes
    // arrive, since m_pdfDataKey still holds the old key.
    if (m_key != key) {
        m_key = key;
        loadPreview();
    }
}

// Takes the day from the database's clock, so the status, the buttons and the payment sheet agree
// on what counts as today.
Day InvoiceDetailView::today() const
{
    return Day::today(m_database.clock());
}

// Can be called again for the same invoice: the PDF is reloaded only when its key differs, while
// status and buttons are rebuilt each time. The seller is put in before the key is computed,
// otherwise a draft would first load with the old company details.
void InvoiceDetailView::setSummary(const InvoiceSummary& summary,
                                   std::vector<InvoiceSummary> family,
                                   std::function<void()> onEdit,
                                   std::function<void()> onCredit)
{
    m_summary = summary;
    m_family = std::move(family);
    m_onEdit = std::move(onEdit);
    m_onCredit = std::move(onCredit);
    showCurrentSeller();
    showPreview();
    // Archiving is tried when an invoice comes on show, not at every update of it, so a failing
    // write does not raise its alert again and again. A draft issued from this pane already has
    // its id here, and issue() archives it itself.
    if (m_archivedFor != summary.id()) {
        m_archivedFor = summary.id();
        archiveIfNeeded();
    }
    rebuildStatus();
    rebuildActions();
}

QByteArray InvoiceDetailView::pdfData() const
{
    // Empty until the bytes for the current key have arrived, which callers read as "not ready".
    // The first test is needed because before any load both keys are empty and would compare
    // equal.
    return m_pdfDataKey && m_pdfDataKey == m_key ? m_pdfData : QByteArray();
}

// Requires m_key and m_summary, which showPreview() sees to. Each call takes the next number from
// m_loadRun: if load 4 starts while load 3 is running, the result of load 3 finds that 3 is not 4
// and is dropped.
void InvoiceDetailView::loadPreview()
{
    const std::uint64_t run = ++m_loadRun;
    const std::size_t key = *m_key;
    // A copy, because the worker reads it while setSummary() may replace m_summary on the main
    // thread.
    const InvoiceSummary summary = *m_summary;
    std::optional<std::filesystem::path> file;
    if (summary.document)
        file = m_database.fileURL(*summary.document);
    const bool credit = summary.invoice().isCreditNote();
    const QString unreadable =
        credit ? QStringLiteral("Kreditfakturan kunde inte läsas in och kan inte visas här.")
               : QStringLiteral("Fakturan kunde inte läsas in och kan inte visas här.");
    m_preview->wait(credit ? QStringLiteral("Läser kreditfakturan…")
                           : QStringLiteral("Läser fakturan…"),
                    unreadable);
    // The key has already moved on, so pdfData() is empty now and this rebuild turns off the mail
    // and export buttons. The rebuild on arrival turns them on again.
    rebuildActions();
    m_background.run(
        [summary, file] {
            // The stored file comes first. If it is missing, cannot be opened or is empty, control
            // falls through and the PDF is rendered from the summary instead of failing.
            if (file) {
                QFile stored(QString::fromStdString(file->string()));
                if (stored.open(QIODevice::ReadOnly)) {
                    QByteArray bytes = stored.readAll();
                    if (!bytes.isEmpty())
                        return bytes;
                }
            }
            return InvoicePDF::render(
                summary.detail, summary.totals, summary.creditedInvoiceNumber);
        },
        [this, run, key](QByteArray bytes) {
            // Only the newest load counts: bytes of an invoice no longer shown are dropped.
            if (run != m_loadRun)
                return;
            m_pdfData = std::move(bytes);
            m_pdfDataKey = key;
            m_preview->show(m_pdfData, key);
            rebuildActions();
            emit pdfLoaded();
        },
        [this, run, unreadable](std::exception_ptr error) {
            // A failure of an older load leaves the preview alone, as that belongs to a newer load
            // by now, but its error is still reported.
            if (run == m_loadRun)
                m_preview->fail(unreadable);
            m_alert->sink()(error);
        });
}

void InvoiceDetailView::archiveIfNeeded()
{
    const InvoiceSummary& summary = *m_summary;
    // A draft can still change, so no PDF is stored for it; an invoice that has a document needs
    // no second one.
    if (!summary.invoice().isIssued() || summary.document)
        return;
    m_background.write(
        [db = m_database, id = summary.id()] {
            InvoiceIssuing(db).archive(id);
            return true;
        },
        [](bool) {},
        m_alert->sink(QStringLiteral("Kan inte spara fakturans PDF")));
}

// Reads the texts back from the layout and so depends on the two shapes rebuildStatus() makes: a
// lone label, or a row whose first item is the label. A row must not be empty, since itemAt(0)
// would then be null.
QStringList InvoiceDetailView::statusLines() const
{
    QStringList lines;
    for (int i = 0; i < m_statusLines->count(); ++i) {
        QLayoutItem* item = m_statusLines->itemAt(i);
        if (auto* label = qobject_cast<QLabel*>(item->widget()))
            lines << label->text();
        else if (QLayout* row = item->layout()) {
            if (auto* label = qobject_cast<QLabel*>(row->itemAt(0)->widget()))
                lines << label->text();
        }
    }
    return lines;
}

void InvoiceDetailView::rebuildStatus()
{
    // takeAt() hands over the item, and deleting a layout item does not delete the widget it
    // manages, so the two are freed separately. A row is emptied before it is deleted, while its
    // widgets can still be reached through it.
    while (QLayoutItem* item = m_statusLines->takeAt(0)) {
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* inner = row->takeAt(0)) {
                if (inner->widget())
                    inner->widget()->deleteLater();
                delete inner;
            }
        }
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    if (!m_summary)
        return;
    const InvoiceSummary& s = *m_summary;
    const Invoice& invoice = s.invoice();
    const InvoiceState state = s.state(today());
    m_title->setText(qs(invoice.title()));
    // The title already says a draft or a credit note ("Fakturautkast", "Kreditfaktura 2").
    const bool named = state == InvoiceState::draft || state == InvoiceState::creditNote;
    m_state->setText(named ? QString() : qs(std::string(title(state))));
    m_state->setVisible(!named);
    QPalette palette = m_state->palette();
    palette.setColor(QPalette::WindowText, stateColour(state, palette));
    m_state->setPalette(palette);
    m_total->setText(formatted([&] { return s.totals.total(); }));

    auto secondary = [this](const QString& text) {
        auto* label = textLabel(text);
        setSecondary(label);
        return label;
    };
    // The sign of the balance picks the line: 500 left gives "Kvar att betala", -500 gives "Att
    // återbetala till kunden" with 500, and zero gives no line. A draft gets none of them.
    const std::optional<Money> open = openAmount(s);
    if (invoice.isIssued()) {
        if (!open)
            m_statusLines->addWidget(secondary(QString::fromUtf8(ArithmeticError().what())));
        else if (*open > Money::zero)
            m_statusLines->addWidget(
                secondary(QStringLiteral("Kvar att betala: ") + qs(open->formatted())));
        else if (*open < Money::zero)
            m_statusLines->addWidget(secondary(QStringLiteral("Att återbetala till kunden: ")
                                               + formatted([&] { return -*open; })));
    }
    // A refund is a payment with a negative amount. The word carries the sign, so -200 reads
    // "Återbetalt" followed by 200.
    for (const InvoicePayment& payment : s.payments) {
        m_statusLines->addWidget(
            secondary((payment.amount > Money::zero ? QStringLiteral("Betalt ")
                                                    : QStringLiteral("Återbetalt "))
                      + formatted([&] {
                            return payment.amount < Money::zero ? -payment.amount : payment.amount;
                        })
                      + QStringLiteral(" den ") + qs(payment.date.description())));
    }
    for (const InvoiceReminder& reminder : m_reminders) {
        if (reminder.invoiceId != s.id())
            continue;
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(secondary(
            QStringLiteral("Påminnelse skickad ") + qs(reminder.date.description())
            + QStringLiteral(", ny förfallodag ") + qs(reminder.newDueDate.description())));
        // Without an attachment, or before the attachment list has arrived, the line stands alone
        // with no button.
        if (reminder.attachmentId) {
            const auto found = m_attachments.find(*reminder.attachmentId);
            if (found != m_attachments.end()) {
                auto* open = new QPushButton(QStringLiteral("Öppna"));
                open->setFlat(true);
                // A link, as wide as its word: the style's least button width would take the
                // room the line beside it needs.
                open->setFixedWidth(open->fontMetrics().horizontalAdvance(open->text()) + 20);
                open->setCursor(Qt::PointingHandCursor);
                QPalette link = open->palette();
                link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
                open->setPalette(link);
                // The attachment is captured by value because the next delivery clears
                // m_attachments, and a reference into the map would dangle while the button still
                // exists.
                connect(open, &QPushButton::clicked, this, [this, attachment = found->second] {
                    openDocument(attachment);
                });
                row->addWidget(open);
            }
        }
        row->addStretch();
        m_statusLines->addLayout(row);
    }
    // The member's kind gives the direction: a credit note in the family credits the invoice on
    // show, while an ordinary invoice there is the one being credited.
    for (const InvoiceSummary& member : m_family) {
        m_statusLines->addWidget(
            secondary((member.invoice().isCreditNote() ? QStringLiteral("Krediteras av ")
                                                       : QStringLiteral("Krediterar "))
                      + qs(lowered(member.invoice().title()))));
    }
}

// Compares the whole label, including its "…", and returns null when that action is not offered
// now. The pointer is good only until the next rebuildActions().
QPushButton* InvoiceDetailView::action(const QString& label) const
{
    for (QPushButton* button : m_actionButtons) {
        if (button->text() == label)
            return button;
    }
    return nullptr;
}

QStringList InvoiceDetailView::actionLabels() const
{
    QStringList labels;
    for (QPushButton* button : m_actionButtons)
        labels << button->text();
    return labels;
}

void InvoiceDetailView::rebuildActions()
{
    // deleteLater() matters here, since a rebuild can run inside a click on one of these very
    // buttons: "Skicka med e-post…" calls email(), which rebuilds before the click has returned. A
    // plain delete would destroy the sender in the middle of its own signal.
    while (QLayoutItem* row = m_actions->takeAt(0)) {
        if (QLayout* buttons = row->layout()) {
            while (QLayoutItem* item = buttons->takeAt(0)) {
                if (item->widget())
                    item->widget()->deleteLater();
                delete item;
            }
        }
        delete row;
    }
    // Cleared before the early return below, so that action() and actionLabels() cannot reach
    // buttons that are about to be deleted.
    m_actionButtons.clear();
    if (!m_summary)
        return;
    const InvoiceSummary& s = *m_summary;
    const Invoice& invoice = s.invoice();
    // Two rows, so that the pane at its narrowest still shows every title whole.
    QHBoxLayout* row = nullptr;
    auto newRow = [&] {
        row = new QHBoxLayout;
        m_actions->addLayout(row);
    };
    newRow();
    if (isBusy())
        row->addWidget(new LoadingState(m_working));
    // Holds row by reference, so after newRow() the buttons land in the new row. The button is
    // returned so that a caller can narrow its enabled state further.
    auto add = [this, &row](const char* label, std::string_view symbol, auto run) {
        auto* button = symbolButton(QString::fromUtf8(label), symbol);
        button->setEnabled(!isBusy());
        connect(button, &QPushButton::clicked, this, run);
        row->addWidget(button);
        m_actionButtons.push_back(button);
        return button;
    };
    if (!invoice.isIssued()) {
        add("Redigera…", "pencil", [this] {
            if (m_onEdit)
                m_onEdit();
        });
        add("Utfärda…", "checkmark.seal", [this] {
            confirm(QStringLiteral("Utfärda ")
                        + (m_summary->invoice().isCreditNote() ? QStringLiteral("kreditfakturan")
                                                               : QStringLiteral("fakturan"))
                        + QStringLiteral("?"),
                    issueConsequence(m_summary->invoice().isCreditNote()),
                    QStringLiteral("Utfärda"),
                    Answer::irreversible,
                    [this] { issue(); });
        });
        row->addStretch();
        add("Ta bort", "trash", [this] {
            confirm(QStringLiteral("Ta bort utkastet?"),
                    {},
                    QStringLiteral("Ta bort"),
                    Answer::deleting,
                    [this] { deleteDraft(); });
        });
        // A draft ends here: payment, reminder, mail, export and crediting are offered for issued
        // invoices only.
        return;
    }
    const InvoiceState state = s.state(today());
    const std::optional<Money> open = openAmount(s);
    const bool credit = invoice.isCreditNote();
    // A credit note gets no payment button, but the refund button below serves both kinds. A
    // reminder needs an overdue state as well as a positive balance.
    if (open && *open > Money::zero && !credit) {
        add("Registrera betalning…", "banknote", [this] { registerPayment(); });
        if (state == InvoiceState::overdue)
            add("Skicka påminnelse…", "bell", [this] { sendReminder(); });
    }
    if (open && *open < Money::zero)
        add("Registrera återbetalning…", "banknote", [this] { registerPayment(); });
    // A fully paid invoice has put nothing in the first row, which is then reused for the buttons
    // below. While an action runs, the LoadingState counts as content and a second row is started.
    if (row->count() > 0) {
        row->addStretch();
        newRow();
    }
    // E-mail and export send only the bytes loaded for the invoice shown.
    const bool loaded = !pdfData().isEmpty();
    add("Skicka med e-post…", "envelope", [this] { email(); })->setEnabled(!isBusy() && loaded);
    add("Exportera PDF…", "square.and.arrow.up", [this] {
        exportPdf();
    })->setEnabled(!isBusy() && loaded);
    row->addStretch();
    if (s.canBeCredited()) {
        add("Kreditera…", "arrow.uturn.backward", [this] {
            const auto& inv = m_summary->invoice();
            confirm(QStringLiteral("Kreditera faktura ")
                        + (inv.number ? QString::number(*inv.number) : QString())
                        + QStringLiteral("?"),
                    QStringLiteral("En kreditfaktura med samma rader och negativa belopp skapas "
                                   "som utkast. Du kan ändra den innan den utfärdas, t.ex. för "
                                   "att bara kreditera en del."),
                    QStringLiteral("Skapa kreditfaktura"),
                    Answer::ordinary,
                    [this] {
                        if (m_onCredit)
                            m_onCredit();
                    });
        });
    }
}

// open() returns at once, so the connection keeps run and calls it when the button is pressed;
// "Avbryt" leads to no call. An earlier question is discarded first. Both irreversible and
// deleting answers get the destructive style, but only deleting gets the destructive button role.
void InvoiceDetailView::confirm(const QString& title,
                                const QString& message,
                                const QString& action,
                                Answer answer,
                                std::function<void()> run)
{
    if (m_confirmation)
        m_confirmation->deleteLater();
    MessageBox* box =
        messageBox(this,
                   MessageBox::NoIcon,
                   {},
                   title,
                   message,
                   answer == Answer::ordinary ? Confirmation::ordinary : Confirmation::destructive);
    QPushButton* button = box->addButton(
        action, answer == Answer::deleting ? MessageBox::DestructiveRole : MessageBox::AcceptRole);
    box->addButton(QStringLiteral("Avbryt"), MessageBox::RejectRole);
    connect(button, &QPushButton::clicked, this, [run = std::move(run)] { run(); });
    m_confirmation = box;
    box->open();
}

// The shared path for database writes. m_working is set before the first rebuild, so the progress
// row has its text, and cleared before the second one. The callback gets a null error on success;
// done may be empty and is skipped after a failure.
void InvoiceDetailView::runAction(const QString& working,
                                  std::function<void()> work,
                                  const QString& refused,
                                  std::function<void()> done)
{
    if (isBusy())
        return;
    m_working = working;
    rebuildActions();
    // The write holds only values: a pane closed meanwhile loses nothing, its result is dropped.
    m_background.write(std::move(work),
                       [this, refused, done = std::move(done)](std::exception_ptr error) {
                           m_working.clear();
                           rebuildActions();
                           if (error)
                               m_alert->setError(error, refused);
                           else if (done)
                               done();
                       });
}

void InvoiceDetailView::issue()
{
    // The answer comes some time after the question, so the conditions are tested again before
    // m_summary is dereferenced.
    if (isBusy() || !m_summary)
        return;
    const bool creditNote = m_summary->invoice().isCreditNote();
    runAction(
        creditNote ? QStringLiteral("Utfärdar kreditfakturan…")
                   : QStringLiteral("Utfärdar fakturan…"),
        // What the question was asked over is what is issued: a draft another program changed
        // meanwhile is refused and shown as it is once delivered, never issued unseen.
        [db = m_database, seen = m_summary->detail] {
            // An exception here skips the archiving below, so no PDF is stored for a draft that
            // was refused.
            db.issueSeenInvoiceDraft(seen);
            InvoiceIssuing(db).archive(seen.id());
        },
        creditNote ? QStringLiteral("Kan inte utfärda kreditfakturan")
                   : QStringLiteral("Kan inte utfärda fakturan"));
}

void InvoiceDetailView::deleteDraft()
{
    if (isBusy() || !m_summary)
        return;
    runAction(
        QStringLiteral("Tar bort utkastet…"),
        [db = m_database, id = m_summary->id()] { db.deleteInvoiceDraft(id); },
        QStringLiteral("Kan inte ta bort utkastet"));
}

void InvoiceDetailView::registerPayment()
{
    if (!m_summary)
        return;
    const InvoiceSummary summary = *m_summary;
    Uuid target = summary.id();
    std::optional<Uuid> refundTarget;
    if (!summary.invoice().isCreditNote()) {
        // Finds where a refund belongs when an ordinary invoice is on show: the last issued member
        // of the family. With credit note 2 issued and credit note 3 still a draft, the search
        // from the back passes 3 and takes 2. An amount of -500 is then booked on credit note 2,
        // and 500 on the invoice itself. With no issued member, or with a credit note on show,
        // everything goes to the invoice shown.
        for (auto it = m_family.rbegin(); it != m_family.rend(); ++it) {
            if (it->invoice().isIssued()) {
                refundTarget = it->id();
                break;
            }
        }
    }
    auto* sheet = new PaymentSheet(
        summary,
        today(),
        [db = m_database, target, refundTarget](Money amount, Day date, std::int64_t account) {
            const Uuid to = amount < Money::zero && refundTarget ? *refundTarget : target;
            db.registerPayment(to, amount, date, account);
        },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_paymentSheet = sheet;
    sheet->open();
}

void InvoiceDetailView::sendReminder()
{
    if (!m_summary)
        return;
    // The sheet gets the summary as it is now and deletes itself when closed; open() does not wait
    // for the outcome.
    auto* sheet = new ReminderSheet(*m_summary, m_database, m_services.mail, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_reminderSheet = sheet;
    sheet->open();
}

// The PDF bytes and all the texts are taken together before the background step, so a change of
// invoice meanwhile cannot pair one invoice's PDF with another's message.
void InvoiceDetailView::email()
{
    const QByteArray data = pdfData();
    if (!m_summary || data.isEmpty() || isBusy())
        return;
    const Invoice& invoice = m_summary->invoice();
    const std::string title = invoice.title();
    MailDraft draft;
    draft.to = invoice.buyer.email;
    draft.subject = title + " från " + invoice.seller.name;
    // A credit note asks for no payment, so its message leaves out the amount and the due date.
    if (invoice.isCreditNote()) {
        draft.body = "Hej!\n\nBifogat finns " + lowered(title) + ".\n\nVänliga hälsningar\n"
                     + invoice.seller.name;
    } else {
        std::string total;
        try {
            total = m_summary->totals.total().formatted();
        } catch (const ArithmeticError& error) {
            total = error.what();
        }
        draft.body = "Hej!\n\nBifogat finns " + lowered(title) + " på " + total
                     + ", att betala senast " + invoice.dueDate.description()
                     + ".\n\nVänliga hälsningar\n" + invoice.seller.name;
    }
    const QString filename = qs(title + " " + invoice.seller.name + ".pdf");
    const std::string advice = mailFailureAdvice(
        invoice.isCreditNote()
            ? "Spara kreditfakturan som PDF och skicka den från ditt e-postprogram."
            : "Spara fakturan som PDF och skicka den från ditt e-postprogram.");
    // Set by hand because this is no database write and does not pass through runAction(). Both
    // callbacks below must therefore clear m_working and rebuild, or the progress row would stay.
    m_working = QStringLiteral("Förbereder e-post…");
    rebuildActions();
    // The file off the main thread; the mail program is started from the main thread, which
    // follows it without waiting.
    m_background.run(
        [filename, data] { return writeMailAttachment(filename, data); },
        [this, draft, advice](const QString& attachment) mutable {
            m_working.clear();
            rebuildActions();
            draft.attachment = attachment;
            if (m_services.mail)
                m_services.mail->compose(
                    draft,
                    [alert = m_alert->sink(QStringLiteral("Kan inte skicka med e-post")),
                     advice](bool composed) {
                        // The mail program reports failure as a plain false, so the advice is
                        // wrapped in an exception to reach the same alert as other errors.
                        if (!composed)
                            alert(std::make_exception_ptr(HandoffError(advice)));
                    });
        },
        [this](std::exception_ptr error) {
            m_working.clear();
            rebuildActions();
            m_alert->setError(error, QStringLiteral("Kan inte skicka med e-post"));
        });
}

void InvoiceDetailView::exportPdf()
{
    const QByteArray data = pdfData();
    if (!m_summary || data.isEmpty())
        return;
    const Invoice& invoice = m_summary->invoice();
    ExportedFile file;
    // The bytes are copied by length, so zero bytes inside the PDF survive.
    file.document.data = data.toStdString();
    // The buyer's name is free text and is cleaned by itself before the whole name is checked. The
    // file is named after the buyer, whereas the mail attachment carries the seller's name.
    file.document.filename =
        safeFilename(qs(invoice.title() + " " + cleanedFilename(invoice.buyer.name) + ".pdf"))
            .toStdString();
    file.contentType = UniformType::pdf();
    exportFile(
        this, file, m_services.savePicker, m_alert->sink(QStringLiteral("Kan inte spara PDF:en")));
}

void InvoiceDetailView::openDocument(const Attachment& attachment)
{
    // Takes the path from the database and passes the attachment's original file name beside it;
    // failures end in the pane's alert.
    openStoredCopy(m_background,
                   QString::fromStdString(m_database.fileURL(attachment).string()),
                   QString::fromStdString(attachment.originalFilename),
                   m_services.openUrl,
                   m_alert->sink(QStringLiteral("Kan inte öppna dokumentet")));
}

} // namespace varnolt

/*
 * Shows one voucher with its facts, lines, documents and actions, and starts the writes those
 * actions ask for. New data, an inbox delivery and the start or end of a write are first stored in
 * members, and rebuild() then draws the whole pane anew from them. Correcting, posting and
 * deleting ask a question first; the answer, like an added document, goes through runWrite(). It
 * lets one write run at a time, marked by a text in m_working, and reports a refusal through
 * m_alert.
 */
#include "features/Vouchers/VoucherDetailView.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/books/Posting.h"
#include "core/foundation/SwedishFormat.h"
#include "database/SeenDraft.h"
#include "features/Vouchers/VoucherActions.h"
#include "ui/AccountName.h"
#include "ui/AttachmentImporter.h"
#include "ui/ElidedLabel.h"
#include "ui/ErrorAlert.h"
#include "ui/FileThumbnail.h"
#include "ui/Icons.h"
#include "ui/LoadingState.h"
#include "ui/MessageBox.h"
#include "ui/MoneyField.h"
#include "ui/ObservationRunner.h"
#include "ui/SymbolButton.h"
#include "ui/SystemViewer.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

QLabel* secondary(const QString& text, QWidget* parent)
{
    return secondaryLabel(text, TextStyle::body, parent);
}

AmountText* boldAmount(Money amount, QWidget* parent)
{
    auto* label = new AmountText(amount, false, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

VoucherDetailView::VoucherDetailView(AppDatabase database, QWidget* parent)
    : QWidget(parent)
    , m_database(std::move(database))
    , m_filePicker(systemFilePicker())
    , m_urlOpener(systemUrlOpener())
    , m_alert(new ErrorAlert(this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The content follows the width of the pane; otherwise it would keep its own size and could
    // need sideways scrolling.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent because the scroll area takes ownership in setWidget().
    m_content = new QWidget;
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(20, 20, 20, 20);
    m_layout->setSpacing(16);
    scroll->setWidget(m_content);
    outer->addWidget(scroll);
    // Comes last because a delivery ends in rebuild(), which needs m_content and m_layout.
    followInbox();
}

// The query holds its own copy of the database object and touches no member of the pane; only the
// delivery changes m_inbox and redraws.
void VoucherDetailView::followInbox()
{
    // The inbox's documents are offered in "Lägg till underlag" while the pane is shown.
    ObservationRunner::observe(
        this,
        [database = m_database] { return database.observeInbox(); },
        m_alert->sink(),
        [this](std::vector<Attachment> inbox) {
            m_inbox = std::move(inbox);
            rebuild();
        });
}

// All three values are stored before the one redraw, so a voucher is not drawn with the
// corrections or accounts of the one before. A running write is left alone: m_working still holds,
// and the new voucher's buttons stay disabled until it has ended.
void VoucherDetailView::setVoucher(const VoucherDetail& detail,
                                   const Corrections& corrections,
                                   const std::vector<Account>& accounts)
{
    m_detail = detail;
    m_corrections = corrections;
    m_accounts = accounts;
    rebuild();
}

// Throws away all widgets in the content and builds them again, so a pointer to one of them, such
// as those in m_actions, is good only until the next call. What must last longer has to live in a
// member.
void VoucherDetailView::rebuild()
{
    // takeAt() gives up the layout item but not its widget, so each is disposed of separately. The
    // widget is deleted later because a rebuild can be started by a click on one of these same
    // widgets, whose signal is still being handled. Until then it is hidden so that it does not
    // show through the new content.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These pointed to widgets that are now waiting for deletion.
    m_actions.clear();
    m_addAttachment = nullptr;
    const Voucher& voucher = m_detail.voucher;
    const bool posted = voucher.isPosted();

    // Header.
    auto* header = new QWidget(m_content);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    auto* reference =
        textLabel(QString::fromStdString(voucher.reference().value_or("Utkast")), header);
    reference->setFont(textFont(TextStyle::title, reference->font(), true));
    titleRow->addWidget(reference);
    // A draft's title already says "Utkast".
    if (posted)
        titleRow->addWidget(
            secondary(QString::fromStdString(m_corrections.status(voucher)), header),
            0,
            Qt::AlignBottom);
    titleRow->addStretch(1);
    headerLayout->addLayout(titleRow);
    auto* text = textLabel(voucher.text.empty() ? QStringLiteral("Ingen beskrivning")
                                                : QString::fromStdString(voucher.text),
                           header);
    text->setFont(textFont(TextStyle::title2, text->font()));
    text->setWordWrap(true);
    headerLayout->addWidget(text);
    auto* facts = new QGridLayout;
    facts->setHorizontalSpacing(12);
    facts->setVerticalSpacing(4);
    int factRow = 0;
    // Counts the rows itself, so an optional fact leaves no gap: the first three take rows 0 to 2
    // and "Bokförd", when present, row 3.
    const auto fact = [&](const QString& label, const std::string& value) {
        facts->addWidget(secondary(label, header), factRow, 0);
        facts->addWidget(new ElidedLabel(QString::fromStdString(value), header), factRow, 1);
        ++factRow;
    };
    fact(QStringLiteral("Datum"), voucher.date.description());
    fact(QStringLiteral("Motpart"), voucher.counterparty.empty() ? "–" : voucher.counterparty);
    fact(QStringLiteral("Upprättad"), swedishTimestamp(voucher.createdAt));
    if (voucher.postedAt)
        fact(QStringLiteral("Bokförd"), swedishTimestamp(*voucher.postedAt));
    facts->setColumnStretch(1, 1);
    headerLayout->addLayout(facts);
    m_layout->addWidget(header);

    // Lines and totals.
    auto* lines = new QWidget(m_content);
    auto* grid = new QGridLayout(lines);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    // The name column takes the spare width, which leaves the amounts only the room they need at
    // the right edge.
    grid->setColumnStretch(1, 1);
    int column = 0;
    for (const char* heading : {"Konto", "Namn", "Debet", "Kredit"}) {
        auto* label = secondary(QString::fromUtf8(heading), lines);
        label->setFont(textFont(TextStyle::caption, label->font()));
        // Columns 2 and 3 are "Debet" and "Kredit".
        if (column >= 2)
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, 0, column++);
    }
    const auto divider = [&](int row) {
        auto* line = new QFrame(lines);
        line->setFrameShape(QFrame::HLine);
        grid->addWidget(line, row, 0, 1, 4);
    };
    // Row 0 holds the headings and row 1 this divider, so voucher lines start at row 2. Three
    // lines fill rows 2 to 4, the next divider takes row 5 and the totals row 6.
    divider(1);
    int row = 2;
    Money debit = Money::zero;
    Money credit = Money::zero;
    for (const VoucherLine& line : m_detail.lines) {
        // QString::number() adds no digit grouping, so an account reads 1930 and not 1 930; the
        // fixed font keeps the digits in line from row to row.
        auto* number = textLabel(QString::number(line.account), lines);
        number->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        grid->addWidget(number, row, 0, Qt::AlignTop);
        // Name and note share one grid cell, so a line takes one row whether it has a note or not.
        auto* nameBox = new QWidget(lines);
        auto* nameLayout = new QVBoxLayout(nameBox);
        nameLayout->setContentsMargins(0, 0, 0, 0);
        nameLayout->setSpacing(0);
        // The name gives way to the amounts: a long one is shortened, whole on hover.
        nameLayout->addWidget(
            new ElidedLabel(QString::fromStdString(name(m_accounts, line.account)), nameBox));
        if (!line.note.empty()) {
            auto* note = new ElidedLabel(QString::fromStdString(line.note), nameBox);
            setSecondary(note);
            setTextStyle(note, TextStyle::caption);
            nameLayout->addWidget(note);
        }
        grid->addWidget(nameBox, row, 1);
        grid->addWidget(new AmountText(line.debit(), true, lines), row, 2, Qt::AlignTop);
        grid->addWidget(new AmountText(line.credit(), true, lines), row, 3, Qt::AlignTop);
        // An ArithmeticError from the amounts ends here, so the remaining lines, documents and
        // buttons are still drawn.
        try {
            debit += line.debit();
            credit += line.credit();
        } catch (const ArithmeticError&) {
        }
        ++row;
    }
    divider(row++);
    auto* sumLabel = textLabel(QStringLiteral("Summa"), lines);
    sumLabel->setFont(textFont(TextStyle::headline, sumLabel->font()));
    grid->addWidget(sumLabel, row, 1);
    grid->addWidget(boldAmount(debit, lines), row, 2);
    grid->addWidget(boldAmount(credit, lines), row, 3);
    m_layout->addWidget(lines);

    // Documents.
    auto* documents = new QWidget(m_content);
    auto* documentsLayout = new QVBoxLayout(documents);
    documentsLayout->setContentsMargins(0, 0, 0, 0);
    documentsLayout->setSpacing(6);
    auto* documentsTitle = textLabel(QStringLiteral("Underlag"), documents);
    documentsTitle->setFont(textFont(TextStyle::headline, documentsTitle->font()));
    documentsLayout->addWidget(documentsTitle);
    if (m_detail.attachments.empty()) {
        documentsLayout->addWidget(
            secondary(posted ? QStringLiteral("Inget underlag. Lägg till kvitto eller faktura.")
                             : QStringLiteral("Inget underlag."),
                      documents));
    }
    for (std::size_t i = 0; i < m_detail.attachments.size(); ++i) {
        const Attachment& attachment = m_detail.attachments[i];
        auto* documentRow = new QHBoxLayout;
        auto* thumbnail = new FileThumbnail(32, documents);
        thumbnail->setPath(QString::fromStdString(m_database.fileURL(attachment).string()));
        documentRow->addWidget(thumbnail);
        // A long file name is shortened, whole on hover, so it never widens the pane past its
        // amounts.
        const QString filename = QString::fromStdString(attachment.originalFilename);
        auto* link = new QPushButton(documents);
        // Cutting in the middle keeps both the start of the name and its extension in sight,
        // within 280 pixels.
        const QString shown = link->fontMetrics().elidedText(filename, Qt::ElideMiddle, 280);
        // A button reads "&" in its text as a shortcut mark, so a file name cannot be set as it
        // stands.
        link->setText(literalMnemonic(shown));
        if (shown != filename)
            link->setToolTip(filename);
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(
            QStringLiteral("QPushButton { color: palette(link); text-align: left; }"));
        // The button remembers a position, not the document; openAttachment() checks it against
        // the list as it is when clicked.
        connect(link, &QPushButton::clicked, this, [this, i] { openAttachment(i); });
        documentRow->addWidget(link);
        documentRow->addStretch(1);
        documentRow->addWidget(
            secondary(QString::fromStdString(formattedSize(attachment)), documents));
        documentsLayout->addLayout(documentRow);
    }
    m_addAttachment = new QToolButton(documents);
    m_addAttachment->setText(QStringLiteral("Lägg till underlag"));
    m_addAttachment->setIcon(symbolIcon("paperclip"));
    m_addAttachment->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addAttachment->setPopupMode(QToolButton::InstantPopup);
    // Owned by the button, so each rebuild removes the old menu along with it.
    auto* menu = new QMenu(m_addAttachment);
    menu->addAction(QStringLiteral("Välj fil…"), this, [this] {
        const QStringList paths = m_filePicker(this);
        // The list is empty when no file was chosen; no write is started then.
        if (!paths.isEmpty())
            addFiles(paths);
    });
    if (!m_inbox.empty()) {
        menu->addSection(QStringLiteral("Från inkorgen"));
        // Each entry keeps its own copy of the document, because the next inbox delivery replaces
        // m_inbox.
        for (const Attachment& offer : m_inbox) {
            menu->addAction(literalMnemonic(QString::fromStdString(offer.originalFilename)),
                            this,
                            [this, offer] {
                                // The voucher id is copied when the entry is chosen, so the link
                                // goes to the voucher shown at that moment even if another is
                                // shown before the write runs.
                                runWrite(
                                    QStringLiteral("Kopplar underlaget…"),
                                    [database = m_database, offer, id = m_detail.voucher.id] {
                                        VoucherActions::link(database, {offer}, id);
                                        // An empty result tells runWrite() that there is no new
                                        // draft to hand on.
                                        return std::optional<VoucherDetail>();
                                    },
                                    QStringLiteral("Kan inte koppla underlaget"));
                            });
        }
    }
    m_addAttachment->setMenu(menu);
    // This button is not in m_actions, so the loop that disables those during a write does not
    // reach it.
    m_addAttachment->setEnabled(m_working.isEmpty());
    documentsLayout->addWidget(m_addAttachment, 0, Qt::AlignLeft);
    if (posted) {
        auto* caption = secondary(
            QStringLiteral(
                "Underlag som läggs till i efterhand registreras i behandlingshistoriken."),
            documents);
        caption->setFont(textFont(TextStyle::caption, caption->font()));
        caption->setWordWrap(true);
        documentsLayout->addWidget(caption);
    }
    m_layout->addWidget(documents);

    // Actions.
    auto* actions = new QWidget(m_content);
    auto* actionColumn = new QVBoxLayout(actions);
    actionColumn->setContentsMargins(0, 0, 0, 0);
    actionColumn->setSpacing(8);
    // The busy line has a line of its own above the buttons: beside them it would widen the
    // narrow pane past its room, cutting the amounts and the last buttons.
    if (!m_working.isEmpty())
        actionColumn->addWidget(new LoadingState(m_working, actions));
    auto* actionRow = new QHBoxLayout;
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionColumn->addLayout(actionRow);
    // Buttons made here are also entered in m_actions, which is how the end of this method finds
    // them to disable.
    const auto button = [&](const QString& title, std::string_view icon) {
        auto* b = symbolButton(title, icon, actions);
        m_actions.push_back(b);
        return b;
    };
    if (posted) {
        auto* correct = button(QStringLiteral("Rätta…"), "arrow.uturn.backward");
        // The button stays in sight but disabled for a voucher that is already reversed or is
        // itself a reversal.
        correct->setEnabled(
            VoucherActions::canCorrect(voucher, m_corrections.reversedBy.contains(voucher.id)));
        connect(correct, &QPushButton::clicked, this, [this] { confirmCorrection(); });
        actionRow->addWidget(correct);
        actionRow->addStretch(1);
    } else {
        auto* edit = button(QStringLiteral("Redigera…"), "square.and.pencil");
        connect(edit, &QPushButton::clicked, this, [this] {
            // Looked up at the click, so a handler set after the button was drawn is still found.
            if (m_onEdit)
                m_onEdit();
        });
        actionRow->addWidget(edit);
        auto* post = button(QStringLiteral("Bokför…"), "checkmark.circle");
        connect(post, &QPushButton::clicked, this, [this] { confirmPost(); });
        actionRow->addWidget(post);
        actionRow->addStretch(1);
        auto* remove = button(QStringLiteral("Ta bort"), "trash");
        connect(remove, &QPushButton::clicked, this, [this] { confirmDelete(); });
        actionRow->addWidget(remove);
    }
    // Must come after the buttons are set up, so that it overrides what canCorrect() allowed.
    if (!m_working.isEmpty()) {
        for (QPushButton* action : m_actions)
            action->setEnabled(false);
    }
    m_layout->addWidget(actions);
    // Takes the spare height, so a short voucher stays at the top of the pane.
    m_layout->addStretch(1);
}

// Runs `write` in the background between two redraws, the first with the busy line and the second
// without. A draft in the result goes to m_onCorrect; an error is shown under the heading
// `refused`.
void VoucherDetailView::runWrite(const QString& working,
                                 std::function<std::optional<VoucherDetail>()> write,
                                 const QString& refused)
{
    // A request made during another write is dropped, not queued. The disabled buttons alone are
    // not enough, since an answer to a question box also leads here.
    if (!m_working.isEmpty())
        return;
    // Set before the redraw, which reads it to show the busy line and disable the buttons.
    m_working = working;
    rebuild();
    // The write holds only values: a pane closed meanwhile loses nothing, its result is dropped.
    const auto settled = [this] {
        // Cleared before the redraw for the same reason; otherwise the buttons would stay
        // disabled.
        m_working.clear();
        rebuild();
    };
    m_background.write(
        std::move(write),
        [this, settled](const std::optional<VoucherDetail>& draft) {
            // Comes first so that m_onCorrect finds the pane idle and could start a write of its
            // own.
            settled();
            if (draft && m_onCorrect)
                m_onCorrect(*draft);
        },
        [this, settled, refused](std::exception_ptr error) {
            // The pane is idle and shows the stored draft, where there is one, before the alert is
            // set, so the refusal is read beside the current contents.
            settled();
            showStoredDraft(error);
            m_alert->setError(error, refused);
        });
}

void VoucherDetailView::showStoredDraft(const std::exception_ptr& error)
{
    // A draft another program changed is shown as it is stored now, before the journal's own
    // delivery catches up, so the next "Bokför" is of what the pane shows.
    try {
        // Rethrowing is the way to learn the type inside an exception_ptr. Other errors end in the
        // last handler without effect, because the caller shows them all.
        std::rethrow_exception(error);
    } catch (const DraftChangedError& changed) {
        // The error may carry no stored draft, and the pane may have moved on to another voucher
        // while the write ran; in both cases the contents stay as they are.
        if (changed.current() && changed.current()->voucher.id == m_detail.voucher.id) {
            m_detail = *changed.current();
            rebuild();
        }
    } catch (...) {
    }
}

// m_question holds the box opened last, since each confirm method overwrites it. Rejecting it
// closes the question without choosing an action.
void VoucherDetailView::closeQuestions()
{
    if (m_question)
        m_question->reject();
}

// Import and linking form one background write, so the pane is busy until both are done. The
// voucher id is taken now, and showing another voucher meanwhile does not redirect the documents.
void VoucherDetailView::addFiles(const QStringList& paths)
{
    std::vector<std::filesystem::path> files;
    for (const QString& path : paths)
        files.emplace_back(path.toStdString());
    runWrite(
        QStringLiteral("Importerar underlag…"),
        [database = m_database, files = std::move(files), id = m_detail.voucher.id] {
            // A failed import links nothing.
            const AttachmentImportResult imported = AttachmentImporter(database).importFiles(files);
            // Linked in the order the importer returned them.
            VoucherActions::link(database, imported.attachments, id);
            return std::optional<VoucherDetail>();
        },
        QStringLiteral("Kan inte lägga till underlaget"));
}

// Returns while the question is still open; the answer arrives later through buttonClicked.
MessageBox* VoucherDetailView::confirmCorrection()
{
    const QString question = QStringLiteral("Rätta ")
                             + QString::fromStdString(m_detail.voucher.reference().value_or(""))
                             + QStringLiteral("?");
    MessageBox* box = messageBox(
        this,
        MessageBox::Question,
        question,
        question,
        QStringLiteral("En bokförd verifikation kan inte ändras. En rättelseverifikation daterad "
                       "idag vänder alla rader, och originalet finns kvar."),
        Confirmation::destructive);
    auto* registerNew =
        box->addButton(QStringLiteral("Återför och registrera ny"), MessageBox::AcceptRole);
    // Shares its role with the button above, so the answer is told by comparing button pointers
    // and not by role.
    auto* onlyReverse = box->addButton(QStringLiteral("Endast återför"), MessageBox::AcceptRole);
    box->addButton(QStringLiteral("Avbryt"), MessageBox::RejectRole);
    // The voucher is copied when the question is asked, so the answer applies to it even if the
    // pane has since been given another.
    const VoucherDetail corrected = m_detail;
    connect(box, &MessageBox::buttonClicked, this, [=, this](QAbstractButton* clicked) {
        // "Avbryt" ends here.
        if (clicked != registerNew && clicked != onlyReverse)
            return;
        runWrite(
            QStringLiteral("Bokför rättelsen…"),
            [database = m_database, corrected, registerNew = clicked == registerNew] {
                // Gives back a draft for "Återför och registrera ny", which runWrite() passes to
                // m_onCorrect, and nothing for "Endast återför".
                return VoucherActions::correct(database, corrected, registerNew);
            },
            QStringLiteral("Kan inte rätta verifikationen"));
    });
    m_question = box;
    // open() does not wait for the answer, unlike exec(), so the box can be returned and
    // m_question can be used to close it.
    box->open();
    return box;
}

// Asks, then checks the draft by itself, then posts it in the background. Both the check and the
// write work on the copy taken when the question was opened.
MessageBox* VoucherDetailView::confirmPost()
{
    const QString question = QStringLiteral("Bokför utkastet?");
    MessageBox* box =
        messageBox(this,
                   MessageBox::Question,
                   question,
                   question,
                   QStringLiteral("Verifikationen får nästa nummer i serien och kan sedan "
                                  "inte ändras, bara rättas."),
                   Confirmation::destructive);
    auto* post = box->addButton(QStringLiteral("Bokför"), MessageBox::AcceptRole);
    box->addButton(QStringLiteral("Avbryt"), MessageBox::RejectRole);
    const VoucherDetail draft = m_detail;
    // One heading for both ways to fail, the check here and the refusal by the books.
    const QString refused = QStringLiteral("Kan inte bokföra verifikationen");
    connect(box, &MessageBox::buttonClicked, this, [=, this](QAbstractButton* clicked) {
        if (clicked != post)
            return;
        // What the draft itself lacks is said at once, without waiting for the books.
        try {
            // Throws when the draft cannot be posted; the alert is then set directly, and the pane
            // never goes busy.
            Posting::validateEntry(draft);
        } catch (...) {
            m_alert->setError(std::current_exception(), refused);
            return;
        }
        // What the box was asked over is what is posted: a draft another program changed
        // meanwhile is refused and shown again, never booked unseen.
        runWrite(
            QStringLiteral("Bokför verifikationen…"),
            [database = m_database, draft] {
                (void)postSeenDraft(database, draft);
                return std::optional<VoucherDetail>();
            },
            refused);
    });
    m_question = box;
    box->open();
    return box;
}

MessageBox* VoucherDetailView::confirmDelete()
{
    const QString question = QStringLiteral("Ta bort utkastet?");
    MessageBox* box =
        messageBox(this, MessageBox::Warning, question, question, {}, Confirmation::destructive);
    auto* remove = box->addButton(QStringLiteral("Ta bort"), MessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Avbryt"), MessageBox::RejectRole);
    // The id is enough here: unlike posting, deletion does not pass on the contents the user saw.
    const Uuid id = m_detail.voucher.id;
    connect(box, &MessageBox::buttonClicked, this, [=, this](QAbstractButton* clicked) {
        if (clicked == remove)
            runWrite(
                QStringLiteral("Tar bort utkastet…"),
                [database = m_database, id] {
                    database.deleteDraft(id);
                    return std::optional<VoucherDetail>();
                },
                QStringLiteral("Kan inte ta bort utkastet"));
    });
    m_question = box;
    box->open();
    return box;
}

// Opens the document at `index` in the current list, with the pane's own opener and with errors
// sent to its alert.
void VoucherDetailView::openAttachment(std::size_t index)
{
    // The index comes from a button drawn earlier, so it is checked against the list as it is now.
    if (index >= m_detail.attachments.size())
        return;
    const Attachment& attachment = m_detail.attachments[index];
    openStoredDocument(this,
                       m_background,
                       QString::fromStdString(m_database.fileURL(attachment).string()),
                       QString::fromStdString(attachment.originalFilename),
                       opensInSystemViewer(attachment),
                       m_urlOpener,
                       m_alert->sink(QStringLiteral("Kan inte öppna underlaget")));
}

// Returns the labels first and then the push buttons, so the order is not that of the screen.
// "Lägg till underlag" is a QToolButton and is not among them.
QStringList VoucherDetailView::visibleTexts() const
{
    QStringList texts;
    for (const QLabel* label : m_content->findChildren<QLabel*>()) {
        // Not the rows of a voucher shown before, hidden until their deletion.
        if (!label->isVisibleTo(m_content) || label->text().isEmpty())
            continue;
        // The label may show a shortened text; the list gets the whole one.
        const auto* elided = qobject_cast<const ElidedLabel*>(label);
        texts << (elided ? elided->fullText() : label->text());
    }
    for (const QPushButton* b : m_content->findChildren<QPushButton*>()) {
        // isVisibleTo() asks about the content widget only, so the texts are found even while the
        // pane itself is not on screen.
        if (b->isVisibleTo(m_content))
            texts << b->text();
    }
    return texts;
}

} // namespace varnolt

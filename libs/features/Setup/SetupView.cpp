/*
 * Shows the two set-up pages, a number lookup and a details form, over one SetupModel. User
 * actions change the model first and then call refresh(), which copies the model's state into the
 * widgets of both pages, so widget state is not kept by hand elsewhere. A lookup goes from
 * beginLookup() through the register client to lookupAnswered(), which reloads the form. Storing
 * runs through m_background on a copy of the model, and m_savingState being non-null is what marks
 * it as under way. Both pages must be built before the first refresh(), because it dereferences
 * their widgets unchecked.
 */
#include "features/Setup/SetupView.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/foundation/Text.h"
#include "features/Support/CompanySession.h"
#include "features/Support/LeavingQuestion.h"
#include "ui/CompanyForm.h"
#include "ui/DayEdit.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/LoadingState.h"
#include "ui/QtText.h"
#include "ui/TextStyle.h"
#include "ui/UserMessage.h"

namespace varnolt {

namespace {

QLabel* logo(int size)
{
    auto* label = textLabel();
    label->setPixmap(symbolIcon("bird").pixmap(size, size));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The least width of the large lookup field and of the refusal under it.
constexpr int lookupWidth = 460;

// A wrapped label that asks for the height its lines take at the width it gets: the pages stack
// and the scroll area do not ask their content for its height at a width, so a plain wrapped
// label is given one line's height and cut.
class WrappedLabel : public QLabel
{
public:
    explicit WrappedLabel(const QString& text = {})
        : QLabel(text)
    {
        // No height is set here: the label has not been given its real width yet, and the first
        // resizeEvent() does the fitting.
        setWordWrap(true);
    }

    // Hides QLabel::setText(), which is not virtual. A call through a QLabel pointer reaches the
    // base version and leaves the old minimum height, so callers holding such a pointer must cast
    // first.
    void setText(const QString& text)
    {
        QLabel::setText(text);
        fitHeight();
    }

protected:
    // A new width wraps the text into a different number of lines, so the height is worked out
    // again after each resize.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fitHeight();
    }

private:
    void fitHeight()
    {
        // Empty text gives 0, so a cleared label reserves no room. The width is raised to at least
        // 1 for a label that has not been laid out.
        const int needed = text().isEmpty() ? 0 : heightForWidth(std::max(width(), 1));
        // Setting a minimum height makes the layout run again, which may resize the label and come
        // back here. Skipping an unchanged value lets that settle.
        if (needed != minimumHeight())
            setMinimumHeight(needed);
    }
};

// The object made is a WrappedLabel although the return type is QLabel. refresh() relies on this
// when it casts m_yearNote, so that label must keep coming from here.
QLabel* secondary(const QString& text)
{
    auto* label = new WrappedLabel(text);
    label->setTextFormat(Qt::PlainText);
    setSecondary(label);
    return label;
}

// Stands in for the session's list when there is no session. The static vector lets callers keep
// the reference after the call.
const std::vector<CompanyLibrary::Entry>& noEntries()
{
    static const std::vector<CompanyLibrary::Entry> none;
    return none;
}

} // namespace

// m_model takes its day from the member m_database, not from the parameter, which has been moved
// from by then. This needs m_database to stay declared before m_model.
SetupView::SetupView(AppDatabase database,
                     CompanySession* session,
                     VatRegisterClient::Settings registerSettings,
                     QWidget* parent)
    : QWidget(parent)
    , m_database(std::move(database))
    , m_session(session)
    , m_model(Day::today(m_database.clock()))
{
    m_register = new VatRegisterClient(std::move(registerSettings), this);
    m_alert = new ErrorAlert(this);
    // The order of the pages counts: refresh() selects index 0 for the lookup and index 1 for the
    // details.
    m_pages = new QStackedWidget;
    m_pages->addWidget(buildLookupPage());
    m_pages->addWidget(buildDetailsPage());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    // Escape leaves through "Avbryt" where there is one; Return starts the books in the details,
    // but a lookup field keeps Return for its lookup.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    // The target is checked with the same call that decides whether "Avbryt" shows, so Escape does
    // nothing where the button is hidden.
    connect(escape, &QShortcut::activated, this, [this] {
        if (SetupModel::cancelTarget(m_session ? m_session->entries() : noEntries(),
                                     m_session ? m_session->activeId() : std::string{}))
            cancel();
    });
    // Qt reports the main Return key and the keypad's Enter as two different keys, so each gets
    // its own shortcut.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        enter->setContext(Qt::WidgetWithChildrenShortcut);
        connect(enter, &QShortcut::activated, this, [this] {
            // Focus decides first: the small field sits on the details page, where Return would
            // otherwise start the books while the user means to fetch a number.
            QWidget* focus = QApplication::focusWidget();
            if (focus == m_largeField || focus == m_smallField)
                lookUp();
            else if (m_model.phase() == SetupModel::Phase::details && m_start->isEnabled())
                m_start->click();
        });
    }
    // The title and both "Avbryt" buttons depend on the session's entries and active id, so a
    // change in either one redraws the view.
    if (m_session) {
        connect(m_session, &CompanySession::entriesChanged, this, &SetupView::refresh);
        connect(m_session, &CompanySession::activeIdChanged, this, &SetupView::refresh);
    }
    // Gives the widgets their first texts, visibility and enabled states; the build functions
    // leave most of these unset.
    refresh();
}

// Builds the framed field for either page and stores its field, arrow and busy bar in the large or
// the small members. It must run once with each value of the flag, as refresh() and typed() use
// both sets.
QWidget* SetupView::lookupField(bool large)
{
    auto* box = new QFrame;
    box->setFrameShape(QFrame::StyledPanel);
    box->setObjectName(large ? QStringLiteral("largeLookup") : QStringLiteral("smallLookup"));
    auto* row = new QHBoxLayout(box);
    row->setSpacing(8);
    row->setContentsMargins(large ? 18 : 10, large ? 14 : 6, large ? 18 : 10, large ? 14 : 6);
    auto* glass = textLabel();
    glass->setPixmap(symbolIcon("magnifyingglass").pixmap(large ? 20 : 14, large ? 20 : 14));
    row->addWidget(glass);
    auto* field = new QLineEdit;
    field->setFrame(false);
    field->setPlaceholderText(large ? QStringLiteral("ÅÅMMDD-NNNN eller organisationsnummer")
                                    : QStringLiteral("Hämta igen med org.nr"));
    // The font has to be set before the minimum width below is measured, since the font metrics
    // follow it.
    if (large)
        field->setFont(textFont(TextStyle::title2, field->font()));
    // The prompt is the field's only explanation: it is never cut.
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(field->placeholderText()) + 8);
    row->addWidget(field, 1);
    auto* busy = new QProgressBar;
    // An equal minimum and maximum makes Qt show a moving busy bar without a percentage, as the
    // length of a lookup is not known.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumWidth(large ? 40 : 24);
    busy->setMaximumHeight(large ? 12 : 8);
    busy->hide();
    row->addWidget(busy);
    auto* arrow = new QToolButton;
    arrow->setAutoRaise(true);
    arrow->setIcon(symbolIcon("arrow.right.circle.fill"));
    arrow->setIconSize(large ? QSize(28, 28) : QSize(18, 18));
    arrow->setToolTip(QStringLiteral("Hämta från EU:s momsregister"));
    arrow->setAccessibleName(QStringLiteral("Hämta från EU:s momsregister"));
    row->addWidget(arrow);
    // textEdited is sent for the user's typing but not for setText(), so typed() can copy the text
    // into the other field without being called again.
    connect(field, &QLineEdit::textEdited, this, &SetupView::typed);
    connect(arrow, &QToolButton::clicked, this, &SetupView::lookUp);
    if (large) {
        m_largeField = field;
        m_largeArrow = arrow;
        m_largeBusy = busy;
        box->setMinimumWidth(lookupWidth);
    } else {
        m_smallField = field;
        m_smallArrow = arrow;
        m_smallBusy = busy;
    }
    return box;
}

QWidget* SetupView::buildLookupPage()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(28);
    column->setContentsMargins(40, 40, 40, 40);
    // Spare height is shared with the stretch of 2 at the end: with 300 pixels over, 100 go above
    // the content and 200 below, which places it above the middle.
    column->addStretch(1);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(logo(44));
    m_title = textLabel();
    m_title->setFont(textFont(TextStyle::largeTitle, m_title->font(), true));
    m_title->setAlignment(Qt::AlignCenter);
    header->addWidget(m_title);
    auto* intro = secondary(QStringLiteral(
        "Börja med ditt personnummer eller organisationsnummer så hämtar vi resten."));
    intro->setAlignment(Qt::AlignCenter);
    header->addWidget(intro);
    column->addLayout(header);

    auto* fieldColumn = new QVBoxLayout;
    fieldColumn->setSpacing(10);
    fieldColumn->addWidget(lookupField(true), 0, Qt::AlignHCenter);
    // Kept as a QLabel pointer but made as a WrappedLabel, which the cast in refresh() depends on.
    m_refusal = new WrappedLabel;
    m_refusal->setTextFormat(Qt::PlainText);
    m_refusal->setAlignment(Qt::AlignCenter);
    setTone(m_refusal, Tone::alert);
    // As wide as the field above it, not squeezed to the width a wrapped label guesses.
    m_refusal->setFixedWidth(lookupWidth);
    fieldColumn->addWidget(m_refusal, 0, Qt::AlignHCenter);
    column->addLayout(fieldColumn);

    m_manual = new QPushButton(QStringLiteral("Fyll i uppgifterna själv"));
    m_manual->setFlat(true);
    m_manual->setCursor(Qt::PointingHandCursor);
    m_manual->setStyleSheet(QStringLiteral("color: palette(link); border: none;"));
    connect(m_manual, &QPushButton::clicked, this, &SetupView::showDetails);
    column->addWidget(m_manual, 0, Qt::AlignHCenter);

    m_lookupCancel = new QPushButton(QStringLiteral("Avbryt"));
    connect(m_lookupCancel, &QPushButton::clicked, this, &SetupView::cancel);
    column->addWidget(m_lookupCancel, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return page;
}

QWidget* SetupView::buildDetailsPage()
{
    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    // Keeps the form's lines at a readable length: in a window wider than 720 pixels the body
    // stops growing.
    body->setMaximumWidth(720);
    outer->addWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    header->setContentsMargins(24, 20, 24, 8);
    header->addWidget(logo(24));
    m_smallTitle = textLabel();
    m_smallTitle->setFont(textFont(TextStyle::title2, m_smallTitle->font(), true));
    header->addWidget(m_smallTitle);
    header->addStretch();
    QWidget* small = lookupField(false);
    small->setFixedWidth(320);
    header->addWidget(small);
    column->addLayout(header);

    // Icon and text share one row widget, so refresh() can show or hide the whole banner in one
    // call.
    m_bannerRow = new QWidget;
    auto* bannerLine = new QHBoxLayout(m_bannerRow);
    bannerLine->setContentsMargins(24, 4, 24, 4);
    m_bannerIcon = textLabel();
    bannerLine->addWidget(m_bannerIcon);
    m_banner = textLabel();
    m_banner->setWordWrap(true);
    bannerLine->addWidget(m_banner, 1);
    column->addWidget(m_bannerRow);

    auto* content = new QWidget;
    auto* sections = new QVBoxLayout(content);
    m_form = new CompanyForm(m_model.company(), {.showsLookup = false, .choosesLegalForm = true});
    // An edit in the form can change the legal form and whether set-up is possible, which the year
    // rows and the start button follow.
    connect(m_form, &CompanyForm::changed, this, &SetupView::refresh);
    sections->addWidget(m_form);

    auto* yearBox = new QGroupBox(QStringLiteral("Första räkenskapsåret"));
    // The layout is kept in a member because refresh() hides the end month's row through it, label
    // and field together.
    auto* yearRows = m_yearRows = new QFormLayout(yearBox);
    m_firstDay = new DayEdit(m_model.firstDay());
    yearRows->addRow(QStringLiteral("Bokföringen börjar"), m_firstDay);
    connect(m_firstDay, &DayEdit::dayEdited, this, [this](Day day) {
        m_model.setFirstDay(day);
        refresh();
    });
    m_endMonth = new QComboBox;
    // Each item carries its month number as data while its index is one less: December is month 12
    // at index 11. The handler below reads the data, not the index.
    for (int month = 1; month <= 12; ++month)
        m_endMonth->addItem(qs(SetupModel::monthEnd(month)), month);
    m_endMonth->setCurrentIndex(m_model.lastMonth() - 1);
    yearRows->addRow(QStringLiteral("Räkenskapsåret slutar"), m_endMonth);
    // activated is sent for the user's choice and not for setCurrentIndex(), so setting the
    // starting month does not write back to the model.
    connect(m_endMonth, &QComboBox::activated, this, [this](int index) {
        m_model.setLastMonth(m_endMonth->itemData(index).toInt());
        refresh();
    });
    m_yearLabel = textLabel();
    yearRows->addRow(QStringLiteral("Räkenskapsår"), m_yearLabel);
    m_yearNote = secondary({});
    m_yearNote->setFont(textFont(TextStyle::caption, m_yearNote->font()));
    yearRows->addRow(m_yearNote);
    sections->addWidget(yearBox);
    sections->addStretch();

    // Only the sections scroll; the header, the banner and the footer with its buttons lie outside
    // and stay in view.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 20, 20, 20);
    // Kept so that setUp() can insert the busy line at position 0, to the left of the stretch and
    // the buttons.
    m_footer = footer;
    footer->addStretch();
    m_detailsCancel = new QPushButton(QStringLiteral("Avbryt"));
    connect(m_detailsCancel, &QPushButton::clicked, this, &SetupView::cancel);
    footer->addWidget(m_detailsCancel);
    m_start = new QPushButton(QStringLiteral("Kom igång"));
    m_start->setDefault(true);
    connect(m_start, &QPushButton::clicked, this, &SetupView::setUp);
    footer->addWidget(m_start);
    column->addLayout(footer);
    return page;
}

void SetupView::typed(const QString& text)
{
    m_model.setInput(text.toStdString());
    // One input behind both fields.
    for (QLineEdit* field : {m_largeField, m_smallField}) {
        // The field being typed in already holds this text and is skipped; setText() would move
        // its cursor to the end in the middle of an edit.
        if (field->text() != text)
            field->setText(text);
    }
    refresh();
}

// Sends one lookup at a time. Both outcomes go into the model first and then through
// lookupAnswered(), which updates the widgets.
void SetupView::lookUp()
{
    if (m_model.isLoading())
        return;
    const auto digits = m_model.beginLookup();
    // Runs before the digits are checked, so whatever beginLookup() changed in the model shows
    // even when nothing is sent.
    refresh();
    if (!digits)
        return;
    Customer blank;
    blank.id = Uuid::random();
    blank.isActive = true;
    // A reply after the screen is gone is dropped.
    QPointer<SetupView> self(this);
    // This refers to the local optional, which ends with the function. The failure callback
    // captures it by value and so keeps its own string for the later reply.
    const std::string& sent = *digits;
    m_register->customer(
        sent,
        blank,
        [self](const Customer& customer) {
            if (!self)
                return;
            self->m_model.lookupSucceeded(customer);
            self->lookupAnswered();
        },
        [self, sent](std::exception_ptr error) {
            if (!self)
                return;
            self->m_model.lookupFailed(sent, userMessage(error));
            self->lookupAnswered();
        });
}

void SetupView::lookupAnswered()
{
    // The model already holds the reply here. The form is reloaded first, then refresh() brings
    // the remaining widgets into line.
    m_form->reload();
    refresh();
}

void SetupView::showDetails()
{
    m_model.showDetails();
    refresh();
}

void SetupView::setUp()
{
    // The conditions of the start button are tested again because this method is public and can be
    // called without it. The second one prevents a second company from being written while the
    // first write runs.
    if (!m_model.canSetUp() || isSaving())
        return;
    // The new company shows once its record comes back through the observation; until then the
    // write may wait for another program's, off the main thread.
    m_savingState = new LoadingState(QStringLiteral("Skapar företaget…"));
    // The busy line must exist before refresh() is called, since isSaving() tests this pointer and
    // refresh() uses the answer to disable the buttons.
    m_footer->insertWidget(0, m_savingState);
    refresh();
    // The task works on copies of the database handle and the model, so later edits in the form do
    // not alter what is being stored.
    m_background.write([database = m_database, model = m_model] { model.setUp(database); },
                       [this](std::exception_ptr error) {
                           // Hidden at once because deleteLater() waits for the event loop. The
                           // pointer is cleared before refresh(), or the buttons would stay
                           // disabled.
                           m_savingState->hide();
                           m_savingState->deleteLater();
                           m_savingState = nullptr;
                           refresh();
                           if (error)
                               m_alert->setError(error, QStringLiteral("Kan inte skapa företaget"));
                       });
}

void SetupView::cancel()
{
    if (!m_session)
        return;
    // Worked out anew on the click, and the id is then copied into the callback, so the company
    // opened is the one found before the question was put.
    const auto target = SetupModel::cancelTarget(m_session->entries(), m_session->activeId());
    if (!target)
        return;
    // Leaving cuts off a write that has not ended: asked as closing asks.
    askBeforeLeaving(this, m_session->database(), switchingCompanyTexts(), [this, id = *target] {
        // A failure to open the other company is caught here and shown in the alert, so it does
        // not escape into Qt's event handling.
        try {
            // The session removes the abandoned company's folder when it holds no company.
            m_session->open(id);
        } catch (...) {
            m_alert->setError(std::current_exception(),
                              QStringLiteral("Kan inte lämna det nya företaget"));
        }
    });
}

// Writes the current state of the model and the session into both pages, the hidden one included,
// so a page is up to date when it is turned to. It can be called repeatedly, and has to follow
// each change to the model.
void SetupView::refresh()
{
    const auto& entries = m_session ? m_session->entries() : noEntries();
    const std::string activeId = m_session ? m_session->activeId() : std::string{};
    const QString title = qs(SetupModel::title(entries, activeId));
    m_title->setText(title);
    m_smallTitle->setText(title);
    const bool cancellable = SetupModel::cancelTarget(entries, activeId).has_value();
    m_lookupCancel->setVisible(cancellable);
    m_detailsCancel->setVisible(cancellable);

    const bool loading = m_model.isLoading();
    // Both fields are locked during a lookup, which keeps the number on screen the same as the one
    // that was sent.
    for (QLineEdit* field : {m_largeField, m_smallField})
        field->setEnabled(!loading);
    for (QToolButton* arrow : {m_largeArrow, m_smallArrow}) {
        // The arrow gives way to the busy bar while loading and comes back afterwards, enabled
        // only if the model accepts the input for a lookup.
        arrow->setVisible(!loading);
        arrow->setEnabled(m_model.canLookUp());
    }
    m_largeBusy->setVisible(loading);
    m_smallBusy->setVisible(loading);

    const auto& message = m_model.lookupMessage();
    // The lookup page shows failures alone, while the banner on the details page shows successes
    // too.
    m_refusal->setVisible(message && message->failed);
    // The cast picks WrappedLabel::setText(), which refits the height; through the QLabel pointer
    // a refusal of several lines could be cut.
    static_cast<WrappedLabel*>(m_refusal)->setText(message && message->failed ? qs(message->text)
                                                                              : QString{});
    // Without a message the banner keeps its former text, but its row is hidden below, so the old
    // text is not seen.
    if (message) {
        m_banner->setText(qs(message->text));
        setTone(m_banner, message->failed ? Tone::alert : Tone::done);
        m_bannerIcon->setPixmap(
            symbolIcon(message->failed ? "exclamationmark.triangle" : "checkmark.circle")
                .pixmap(16, 16));
    }
    m_bannerRow->setVisible(message.has_value());

    m_pages->setCurrentIndex(m_model.phase() == SetupModel::Phase::lookup ? 0 : 1);

    // The choice of end month is offered to a limited company only; for another legal form the row
    // disappears and the note explains the calendar year.
    const bool limited = m_model.company().legalForm == LegalForm::limitedCompany;
    m_yearRows->setRowVisible(m_endMonth, limited);
    const FiscalYear year = m_model.firstYear();
    m_yearLabel->setText(qs(year.start.description() + " – " + year.end.description()));
    static_cast<WrappedLabel*>(m_yearNote)
        ->setText(limited
                      ? QStringLiteral(
                          "Ett aktiebolag kan ha brutet räkenskapsår, som slutar vid ett annat "
                          "månadsskifte än nyår. Det första året får vara kortare än tolv månader.")
                      : QStringLiteral("En enskild firma har kalenderår som räkenskapsår. Startade "
                                       "verksamheten under året blir det första året kortare."));
    m_start->setEnabled(m_model.canSetUp() && !isSaving());
    // Held back during the write as well, so this button cannot be used to leave while the company
    // is being stored.
    m_detailsCancel->setEnabled(!isSaving());
}

} // namespace varnolt

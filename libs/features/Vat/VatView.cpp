/*
 * Shows the VAT periods of one fiscal year as a list with a detail pane, and starts settlement,
 * file export and declaration for the selected one. Observed snapshots go through setSnapshot to
 * computeStates, which works out m_states on a worker; refresh then redraws the rows and
 * refreshDetail the pane. m_selection holds a period's start day rather than a row, so it outlives
 * a rebuilt list. A booking or declaration passes a confirmation and then runWrite, and a
 * non-empty m_working marks the view busy until that write ends.
 */
#include "features/Vat/VatView.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/formats/VatDeclarationFile.h"
#include "features/Vat/PeriodDetail.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/LoadingState.h"
#include "ui/MessageBox.h"
#include "ui/ObservationRunner.h"
#include "ui/QtText.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// Item data beside the display text, written by refresh. The delegate paints the first three;
// startRole carries the period's start day as text, so that selectionChanged can get from a row
// back to a period.
enum Role {
    deadlineRole = Qt::UserRole + 1,
    statusRole,
    statusColorRole,
    startRole,
};

// A period row: the title over its deadline, the status at the right edge.
class PeriodRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // As wide as the title beside the status, or the deadline under them, whichever is wider.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFontMetrics metrics(option.font);
        const QFontMetrics captionMetrics(textFont(TextStyle::caption, option.font));
        const int title = metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
        const int status = captionMetrics.horizontalAdvance(index.data(statusRole).toString());
        const int deadline = captionMetrics.horizontalAdvance(index.data(deadlineRole).toString());
        // The 16 is the 8 pixel margin that paint takes off each side. Two lines of 16 pixels give
        // 32 + 2 + 4 + 8 = 46, and paint's 4 pixel margins leave 38 of them for the texts. Margins
        // and gaps here must change together with those in paint.
        return {std::max(title + 8 + status, deadline) + 16, metrics.height() * 2 + 2 + 2 * 2 + 8};
    }

    void paint(QPainter* painter,
               const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // With the text emptied, the style draws the row's background and selection but no title,
        // which is drawn by hand below.
        base.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        const QColor primary = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QColor secondary = selected ? primary : secondaryColor(palette);
        QColor statusColor = index.data(statusColorRole).value<QColor>();
        // A status colour meant for the plain background can be hard to read on the highlight, so
        // a selected row draws its three texts in one colour.
        if (selected)
            statusColor = primary;

        const QRect area = option.rect.adjusted(8, 4, -8, -4);
        const QFont caption = textFont(TextStyle::caption, option.font);
        const QString status = index.data(statusRole).toString();
        // The 8 keeps a long title off the status: in an area 274 wide with a status 60 wide, the
        // title is elided at 274 - 68 = 206.
        const int statusWidth = QFontMetrics(caption).horizontalAdvance(status) + 8;

        // The painter is shared with the rest of the view's drawing, so the font and pen set here
        // are undone by restore.
        painter->save();
        painter->setFont(option.font);
        painter->setPen(primary);
        const QFontMetrics metrics(option.font);
        const QRect titleRect(
            area.left(), area.top(), area.width() - statusWidth, metrics.height());
        painter->drawText(titleRect,
                          Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                             Qt::ElideRight,
                                             titleRect.width()));
        painter->setFont(caption);
        painter->setPen(secondary);
        // The status stands beside the title, so the deadline under them has the whole width.
        const QRect deadlineRect(
            area.left(), titleRect.bottom() + 3, area.width(), QFontMetrics(caption).height());
        // QRect::bottom() is top + height - 1, so the + 3 above starts the deadline 2 pixels under
        // the title, the same gap that sizeHint counts.
        painter->drawText(deadlineRect,
                          Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(caption).elidedText(index.data(deadlineRole).toString(),
                                                           Qt::ElideRight,
                                                           deadlineRect.width()));
        painter->setPen(statusColor);
        painter->drawText(QRect(area.left(), area.top(), area.width(), metrics.height()),
                          Qt::AlignRight | Qt::AlignVCenter,
                          status);
        painter->restore();
    }
};

} // namespace

// Builds the notice, the loading page and the split view, then draws once before it starts
// observing. The order matters: refresh and failureSink use the widgets, m_error and m_states set
// up before them.
VatView::VatView(AppDatabase database, Company company, FiscalYear year, QWidget* parent)
    : QWidget(parent)
    , m_database(std::move(database))
    , m_company(std::move(company))
    , m_year(std::move(year))
    , m_picker(systemSaveLocationPicker())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    // The settings' path is kept on one line.
    m_notRegistered = new EmptyState(
        "percent",
        QStringLiteral("Inte momsregistrerad"),
        QStringLiteral("Företaget är inte registrerat för moms. Är omsättningen under 120 000 kr "
                       "per år kan det vara befriat. Ange momsregistreringsnummer under "
                       "Inställningar\u00a0→\u00a0Företag om det är registrerat."),
        m_stack);
    m_stack->addWidget(m_notRegistered);
    m_loading = new LoadingState(m_stack);
    m_stack->addWidget(m_loading);

    auto* split = new QSplitter(Qt::Horizontal, m_stack);
    // Without this, the handle could drag a pane past its minimum width and hide it.
    split->setChildrenCollapsible(false);
    m_split = split;
    m_list = new QListView(split);
    m_list->setMinimumWidth(240);
    m_list->setMaximumWidth(320);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setItemDelegate(new PeriodRowDelegate(m_list));
    m_model = new QStandardItemModel(m_list);
    m_list->setModel(m_model);
    // setModel gives the view a new selection model, so a connection made before it would miss the
    // selection changes of this model.
    connect(m_list->selectionModel(),
            &QItemSelectionModel::currentChanged,
            this,
            &VatView::selectionChanged);
    split->addWidget(m_list);

    m_detailStack = new QStackedWidget(split);
    m_detailStack->setMinimumWidth(400);
    m_noSelection = new EmptyState("percent", QStringLiteral("Välj en period"), {}, m_detailStack);
    m_detailStack->addWidget(m_noSelection);
    m_detail = new PeriodDetail(m_detailStack);
    m_detailStack->addWidget(m_detail);
    split->addWidget(m_detailStack);
    // Extra width goes to the detail pane, while the list starts at 290 and stays between 240 and
    // 320.
    split->setStretchFactor(1, 1);
    split->setSizes({290, 700});
    m_stack->addWidget(split);

    connect(m_detail, &PeriodDetail::settleRequested, this, &VatView::confirmSettlement);
    connect(m_detail, &PeriodDetail::exportRequested, this, &VatView::exportSelected);
    connect(m_detail, &PeriodDetail::declaredRequested, this, &VatView::confirmDeclared);

    m_error = new ErrorAlert(this);
    // No snapshot has arrived yet, but the periods are needed to choose a selection. m_statesKnown
    // stays false, so a registered company sees the loading page meanwhile.
    m_states =
        VatStates::computed(nullptr, VatReportingPeriod::periods(m_year, m_company.vatPeriod));
    m_selection = defaultSelection(m_states.periods(), std::nullopt, today());
    refresh();

    // Copies, so that the observing function does not reach into the view.
    const AppDatabase db = m_database;
    const Uuid yearId = m_year.id;
    ObservationRunner::observe(
        this,
        [db, yearId] { return db.observeVat(yearId); },
        m_loading->failureSink(m_error, QStringLiteral("Momsen kan inte visas")),
        [this](VatSnapshot snapshot) { setSnapshot(std::move(snapshot)); });
}

VatView::~VatView()
{
    // The year's lines: freed off the main thread as the screen closes.
    BackgroundWork::release(std::move(m_snapshot));
}

QString VatView::subtitle() const
{
    return qs(vatSubtitle(m_company.vatPeriod, m_year));
}

// Drops the known states only when the new company row gives other periods; a change of
// registration alone just switches the page in refresh.
void VatView::setCompany(Company company)
{
    // Read before m_company is replaced, or the comparison at the end would never find a
    // difference.
    const QString before = subtitle();
    m_company = std::move(company);
    std::vector<VatReportingPeriod> periods =
        VatReportingPeriod::periods(m_year, m_company.vatPeriod);
    if (periods != m_states.periods()) {
        // Another period kind: no period keeps a state of another interval while its own are
        // worked out.
        m_states = VatStates::computed(nullptr, std::move(periods));
        m_statesKnown = false;
        // Takes its periods from m_states, so it must follow the assignment above. Without a
        // snapshot it does nothing, and the first one to arrive starts the work.
        computeStates();
    }
    // The selected start day may begin none of the new periods: 1 February starts a month but no
    // quarter of a calendar year.
    m_selection = defaultSelection(m_states.periods(), m_selection, today());
    refresh();
    if (subtitle() != before)
        emit subtitleChanged(subtitle());
}

// A day that starts no listed period is stored too; selected() then finds nothing and the pane
// shows the notice to choose a period.
void VatView::select(Day start)
{
    m_selection = start;
    refresh();
}

QWidget* VatView::currentContent() const
{
    return m_stack->currentWidget();
}

// A row outside the list gives an empty string, since an invalid index has no data.
QString VatView::statusText(int row) const
{
    return m_model->index(row, 0).data(statusRole).toString();
}

void VatView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Statuses follow the day; a screen shown again draws them anew.
    refresh();
}

// The day comes from the database's clock, so statuses, the default selection and the pane go by
// the same one.
Day VatView::today() const
{
    return Day::today(m_database.clock());
}

// Matches the start day exactly; a day in the middle of a period finds nothing. The pointer leads
// into the periods of m_states and must not be kept past a new assignment to it.
const VatReportingPeriod* VatView::selected() const
{
    if (!m_selection)
        return nullptr;
    for (const VatReportingPeriod& period : m_states.periods()) {
        if (period.interval.start == *m_selection)
            return &period;
    }
    return nullptr;
}

// Leaves m_statesKnown as it is, so after the first result a new snapshot keeps the old states on
// show until the new ones arrive, without a return to the loading page.
void VatView::setSnapshot(VatSnapshot snapshot)
{
    m_snapshot = std::make_shared<const VatSnapshot>(std::move(snapshot));
    computeStates();
}

void VatView::computeStates()
{
    if (!m_snapshot)
        return;
    // The worker holds a share of the snapshot and its own copy of the periods, so the view can
    // replace its members while the run goes on.
    m_work.run([snapshot = m_snapshot,
                periods = m_states.periods()] { return VatStates::computed(snapshot, periods); },
               [this](VatStates states) {
                   // Only the newest run arrives and every change of the periods starts one, so
                   // these are the shown periods' states.
                   m_states = std::move(states);
                   m_statesKnown = true;
                   refresh();
               },
               m_loading->failureSink(m_error, QStringLiteral("Momsen kan inte visas")));
}

// Brings the page, the rows and the pane in line with the members. It leaves the selection and the
// states alone, so it can be repeated after any change.
void VatView::refresh()
{
    m_stack->setCurrentWidget(!m_company.isVatRegistered() ? static_cast<QWidget*>(m_notRegistered)
                              : m_statesKnown              ? m_split
                                                           : static_cast<QWidget*>(m_loading));
    // Read once, so that rows drawn around midnight agree with each other.
    const Day now = today();
    const std::vector<VatReportingPeriod>& periods = m_states.periods();
    // Rebuilding rows and setting the current index fire currentChanged; the flag makes
    // selectionChanged ignore these, or it would take them for the user's choice.
    m_updatingList = true;
    // Items are rebuilt only when the count changes, say from 4 rows to 12. Otherwise they are
    // refilled in place, which keeps the list's current row.
    if (m_model->rowCount() != static_cast<int>(periods.size())) {
        m_model->clear();
        for (std::size_t i = 0; i < periods.size(); ++i)
            m_model->appendRow(new QStandardItem);
    }
    int selectedRow = -1;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        const VatReportingPeriod& period = periods[i];
        QStandardItem* item = m_model->item(static_cast<int>(i));
        const PeriodStatus status = PeriodStatus::of(period, m_states.state(period.interval), now);
        item->setText(qs(period.title()));
        item->setData(qs("Deklareras senast " + period.deadline.description()), deadlineRole);
        item->setData(qs(status.text), statusRole);
        item->setData(statusColor(status.color, palette()), statusColorRole);
        // selectionChanged parses this text again, so it must stay in a form that Day::parse
        // reads.
        item->setData(qs(period.interval.start.description()), startRole);
        if (m_selection && period.interval.start == *m_selection)
            selectedRow = static_cast<int>(i);
    }
    if (selectedRow >= 0)
        m_list->setCurrentIndex(m_model->index(selectedRow, 0));
    else
        m_list->clearSelection();
    m_updatingList = false;
    refreshDetail();
}

void VatView::refreshDetail()
{
    const VatReportingPeriod* period = selected();
    if (!period) {
        m_detailStack->setCurrentWidget(m_noSelection);
        return;
    }
    // A redraw of the pane, as when a write starts or ends, should not move the reader, so the
    // position is put back after present. The scroll bar clamps it if the new content is shorter.
    const int scroll = m_detail->verticalScrollBar() ? m_detail->verticalScrollBar()->value() : 0;
    m_detail->present(*period, m_states.state(period->interval), today(), m_working);
    m_detail->verticalScrollBar()->setValue(scroll);
    m_detailStack->setCurrentWidget(m_detail);
}

// Handles a choice made in the list. The row contents do not depend on the selection, so only the
// pane is redrawn.
void VatView::selectionChanged()
{
    if (m_updatingList)
        return;
    const QModelIndex index = m_list->currentIndex();
    if (!index.isValid())
        return;
    m_selection = Day::parse(index.data(startRole).toString().toStdString());
    refreshDetail();
}

void VatView::confirmSettlement()
{
    if (isBusy())
        return;
    const QString question = QStringLiteral("Bokför momsavräkning?");
    MessageBox* box = messageBox(
        this,
        MessageBox::Question,
        question,
        question,
        QStringLiteral("Momskontona för perioden förs över till 2650 Redovisningskonto för moms i "
                       "en verifikation i serie M. Ören som inte deklareras bokförs på 3740."),
        Confirmation::destructive);
    QAbstractButton* book = box->addButton(QStringLiteral("Bokför"), MessageBox::AcceptRole);
    box->addButton(QStringLiteral("Avbryt"), MessageBox::RejectRole);
    // open() returns without waiting, so the answer arrives here, and any button but this one ends
    // with nothing written.
    connect(box, &MessageBox::buttonClicked, this, [this, book](QAbstractButton* clicked) {
        if (clicked != book)
            return;
        // The period selected when the user confirms.
        const VatReportingPeriod* period = selected();
        if (!period)
            return;
        const AppDatabase db = m_database;
        // Copied, because the write can still run when a new result has replaced the m_states that
        // period points into.
        const DayInterval interval = period->interval;
        runWrite(
            QStringLiteral("Bokför momsavräkningen…"),
            [db, interval] { (void)db.bookVatSettlement(interval); },
            QStringLiteral("Kan inte bokföra momsavräkningen"));
    });
    // A QPointer, so it turns null by itself once the box is deleted.
    m_confirmation = box;
    box->open();
}

// Builds the file's content first, then asks for a place and writes in the background. A
// declaration that cannot be built is thus reported before the user has chosen a path.
void VatView::exportSelected()
{
    const VatReportingPeriod* period = selected();
    if (!period)
        return;
    const VatPeriodState* state = m_states.state(period->interval);
    if (!state || !state->report)
        return;
    ExportedFile file;
    // This part runs directly in the call, outside any background sink, so a failure has to be
    // caught and shown here.
    try {
        file.document.data = VatDeclarationFile::xml(state->report->boxes(), m_company, *period);
    } catch (...) {
        m_error->setError(std::current_exception(),
                          QStringLiteral("Kan inte exportera momsdeklarationen"));
        return;
    }
    file.document.filename = VatDeclarationFile::fileName(*period);
    file.contentType = *UniformType::forIdentifier("public.xml");
    const auto path = m_picker(
        this, QString::fromStdString(file.document.filename), nameFilter(file.contentType));
    if (!path)
        return;
    // The path and data are handed over by value, so the write needs nothing from the view. It
    // yields no result; the 0 is ignored by the callback.
    m_background.run(
        [path = *path, data = std::move(file.document.data)] {
            writeDocument(path, data);
            return 0;
        },
        [](int) {},
        m_error->sink(QStringLiteral("Kan inte exportera momsdeklarationen")));
}

// Works like confirmSettlement, but also needs a report, whose box amounts are what gets stored.
void VatView::confirmDeclared()
{
    if (isBusy())
        return;
    const QString question = QStringLiteral("Markera som deklarerad?");
    MessageBox* box = messageBox(
        this,
        MessageBox::Question,
        question,
        question,
        QStringLiteral("Beloppen sparas som deklarerade. Bokförs något i perioden efteråt visar "
                       "Varnolt vilka rutor som ändrats."));
    QAbstractButton* mark =
        box->addButton(QStringLiteral("Markera som deklarerad"), MessageBox::AcceptRole);
    box->addButton(QStringLiteral("Avbryt"), MessageBox::RejectRole);
    connect(box, &MessageBox::buttonClicked, this, [this, mark](QAbstractButton* clicked) {
        if (clicked != mark)
            return;
        const VatReportingPeriod* period = selected();
        if (!period)
            return;
        const VatPeriodState* state = m_states.state(period->interval);
        if (!state || !state->report)
            return;
        const AppDatabase db = m_database;
        const DayInterval interval = period->interval;
        // The amounts as they stand at the click; a snapshot that arrives during the write does
        // not change what is recorded.
        const std::map<VatBox, std::int64_t> boxes = state->report->boxes();
        runWrite(
            QStringLiteral("Markerar som deklarerad…"),
            [db, interval, boxes] { db.markVatDeclared(interval, boxes); },
            QStringLiteral("Kan inte markera perioden som deklarerad"));
    });
    m_confirmation = box;
    box->open();
}

// Runs one write at a time. It does not touch m_states itself: changed books show up when the
// observation delivers a new snapshot.
void VatView::runWrite(const QString& working, std::function<void()> write, const QString& refused)
{
    // Asked again, since a write may have started while the confirmation stood open.
    if (isBusy())
        return;
    // This text is also the busy flag, so it must not be empty. It is set before the redraw, which
    // passes it to the pane.
    m_working = working;
    refreshDetail();
    m_background.write(std::move(write), [this, refused](std::exception_ptr error) {
        // Cleared on success and failure alike, or the view would stay busy and refuse further
        // writes.
        m_working.clear();
        refreshDetail();
        if (error)
            m_error->setError(error, refused);
    });
}

} // namespace varnolt

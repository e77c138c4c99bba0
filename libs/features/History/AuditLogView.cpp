/*
 * Shows the audit log as a read-only table that can be narrowed by category and text, and exports
 * what it shows. The log arrives twice: first the newest page, so that something is on screen
 * early, then the whole log through an observation. Either one replaces m_events and calls
 * refilter(), which works out the kept events and their row texts and then puts them into m_shown
 * and the model. The event lists are shared and constant, so a filter run or an export can go on
 * reading one after the view has moved to the next. Lists no longer needed go to
 * BackgroundWork::release, which frees them off the main thread.
 */
#include "features/History/AuditLogView.h"

#include <array>
#include <memory>
#include <utility>

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>
#include <QTableView>

#include "core/foundation/Error.h"
#include "core/foundation/SwedishFormat.h"
#include "core/reports/Reports.h"
#include "ui/ErrorAlert.h"
#include "ui/ExportReportButton.h"
#include "ui/LoadingState.h"
#include "ui/ObservationRunner.h"
#include "ui/PassedOverLine.h"
#include "ui/QtText.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// Events read before the whole log: a few screenfuls.
constexpr std::size_t firstPage = 300;

// The order here is the order of the choices in the category box, below "Allt". A category left
// out could not be chosen, though its events would still show under "Allt".
constexpr std::array categories{AuditCategory::bookkeeping,
                                AuditCategory::attachments,
                                AuditCategory::settings,
                                AuditCategory::connections,
                                AuditCategory::other};

// The screen's toolbar row holds its actions in a nested row; items go just before it.
void insertBeforeActions(Screen& screen, QWidget* widget)
{
    auto* bar = qobject_cast<QBoxLayout*>(screen.toolbar()->layout());
    // Without a nested row the index stays at the count and the widget goes last. With two widgets
    // followed by the row of actions, the index becomes 2 and the new widget lands between them.
    int index = bar->count();
    for (int i = 0; i < bar->count(); ++i)
        if (bar->itemAt(i)->layout()) {
            index = i;
            break;
        }
    bar->insertWidget(index, widget);
}

// The printed history is a record of its own: it is not printed with an event left out.
class AuditLogNotWhole : public VarnoltError
{
public:
    explicit AuditLogNotWhole(const std::string& passedOver)
        : VarnoltError("Behandlingshistoriken exporteras bara hel. " + passedOver)
    {}
};

// The text as it is typed: a shown amount's no-break spaces and minus sign as the keyboard's
// space and hyphen, so "50 000,00" typed finds the "50\u00a0000,00" on screen.
QString asTyped(QString text)
{
    // Both the search text and the summaries pass through here, so an amount copied from the
    // screen matches as well as a typed one. Each character is replaced by exactly one, so runs of
    // spaces are not shortened.
    for (QChar& c : text) {
        if (c.isSpace())
            c = u' ';
        else if (c == QChar(0x2212))
            c = u'-';
    }
    return text;
}

} // namespace

// Both conditions must hold, and an absent category or an empty search lets everything through.
// The kept events are copies in their original order.
std::vector<AuditEvent> AuditLog::shown(const std::vector<AuditEvent>& events,
                                        std::optional<AuditCategory> category,
                                        const QString& search)
{
    std::vector<AuditEvent> kept;
    const QString typed = asTyped(search);
    for (const auto& event : events) {
        if (category && auditCategory(event.kind) != *category)
            continue;
        // A hit in either the stored summary or its readable form is enough. The table shows only
        // the readable form, so a row may match on words that are not visible in it.
        if (!search.isEmpty() && !asTyped(qs(event.summary)).contains(typed, Qt::CaseInsensitive)
            && !asTyped(qs(readableAuditSummary(event.summary)))
                    .contains(typed, Qt::CaseInsensitive))
            continue;
        kept.push_back(event);
    }
    return kept;
}

// All texts are made here, ahead of display, so the model's data() only hands out finished
// strings. Row i belongs to event i.
std::vector<AuditLog::Row> AuditLog::rows(const std::vector<AuditEvent>& events)
{
    std::vector<Row> result;
    result.reserve(events.size());
    for (const auto& event : events)
        result.push_back(Row{qs(swedishTimestamp(event.timestamp)),
                             qs(title(event.kind)),
                             qs(readableAuditSummary(event.summary)),
                             qs(event.appVersion)});
    return result;
}

AuditLogModel::~AuditLogModel()
{
    BackgroundWork::release(std::make_shared<std::vector<AuditLog::Row>>(std::move(m_rows)));
}

void AuditLogModel::setRows(std::vector<AuditLog::Row> rows)
{
    beginResetModel();
    // The swap stands between begin and end of the reset, so views drop their old indexes before
    // the rows change. Afterwards the parameter holds the old rows, and these are what is released
    // below.
    std::swap(m_rows, rows);
    endResetModel();
    BackgroundWork::release(std::make_shared<std::vector<AuditLog::Row>>(std::move(rows)));
}

int AuditLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int AuditLogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant AuditLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const auto& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return row.timestamp;
        case 1:
            return row.kind;
        case 2:
            return row.summary;
        default:
            return row.version;
        }
    case Qt::ToolTipRole:
        return index.column() == 2 ? QVariant(row.summary) : QVariant();
    case Qt::ForegroundRole:
        return index.column() == 3 ? QVariant(secondaryColor()) : QVariant();
    case Qt::FontRole:
        if (index.column() == 0) {
            // Digits of one width.
            QFont font = QApplication::font();
            font.setFamily(QStringLiteral("DejaVu Sans"));
            return font;
        }
        return {};
    default:
        return {};
    }
}

QVariant AuditLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QString titles[] = {QStringLiteral("Tidpunkt"),
                                     QStringLiteral("Typ"),
                                     QStringLiteral("Händelse"),
                                     QStringLiteral("Version")};
    return section >= 0 && section < 4 ? titles[section] : QString();
}

// m_shown starts as the same empty list as m_events, so neither is null before the first read
// arrives and refilter() can dereference m_events at once.
AuditLogView::AuditLogView(AppDatabase database,
                           Company company,
                           SaveLocationPicker picker,
                           QWidget* parent)
    : Screen(parent)
    , m_database(std::move(database))
    , m_company(std::move(company))
    , m_events(std::make_shared<const std::vector<AuditEvent>>())
    , m_shown(m_events)
    , m_model(new AuditLogModel(this))
    , m_table(new QTableView)
    , m_category(new QComboBox)
    , m_alert(new ErrorAlert(this))
{
    setTitle(QStringLiteral("Behandlingshistorik"));
    setSubtitle(QStringLiteral("Allt som bokförts, ändrats eller gjorts via AI och telefon"));

    m_table->setModel(m_model);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setSortingEnabled(false);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    auto* header = m_table->horizontalHeader();
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    // A width of 0 marks the column that stretches. The other three take 130 + 150 + 60 = 340
    // pixels, and the summary gets what is left.
    const int widths[] = {130, 150, 0, 60};
    for (int column = 0; column < 4; ++column) {
        if (widths[column] == 0) {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        } else {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column, widths[column]);
        }
    }
    // Until the log has arrived a busy bar stands in for the table: an empty table would say
    // that nothing has happened.
    auto* content = new QWidget;
    m_stack = new QStackedLayout(content);
    m_stack->addWidget(m_table);
    m_loading = new LoadingState;
    m_stack->addWidget(m_loading);
    m_stack->setCurrentWidget(m_loading);
    // Events another program wrote in a form this one does not read are named under the table.
    setContent(PassedOverLine::withLineUnder(content, m_passedOver));

    m_category->setToolTip(QStringLiteral("Visa"));
    m_category->addItem(QStringLiteral("Allt"));
    // The category travels as a number in the item's data. "Allt" is added without data, and
    // category() reads that as no category.
    for (auto category : categories)
        m_category->addItem(qs(varnolt::title(category)), static_cast<int>(category));
    m_category->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* visa = new QWidget;
    auto* pickerRow = new QHBoxLayout(visa);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    auto* label = textLabel(QStringLiteral("Visa"));
    label->setBuddy(m_category);
    pickerRow->addWidget(label);
    pickerRow->addWidget(m_category);
    insertBeforeActions(*this, visa);
    // Connected only after the box is filled: the first item added changes the current index from
    // -1 to 0 and would start a filter run in the middle of the constructor.
    connect(m_category, &QComboBox::currentIndexChanged, this, &AuditLogView::refilter);

    // The rows on screen at the press, listed oldest first by the report.
    m_export = new ExportReportButton(
        ExportReportButton::DocumentCapture([this] {
            // Once the whole log is here its notice is known, so the export is refused at the
            // press. Before that, m_passedOverNotice can only speak for the newest page, and the
            // check waits until the log has been read below.
            if (m_eventsArrived && !m_passedOverNotice.empty())
                throw AuditLogNotWhole(m_passedOverNotice);
            // The inner function works only on what is captured at the press, so later typing, a
            // new category or new events do not alter a report under way.
            return ExportReportButton::DocumentFunction([events = m_shown,
                                                         arrived = m_eventsArrived,
                                                         category = category(),
                                                         search = searchField()->text(),
                                                         company = m_company,
                                                         db = m_database] {
                if (arrived)
                    return Reports::auditLog(*events, company, std::nullopt, db.clock());
                // Pressed while only the newest page shows: the whole log is read here.
                const Listed<AuditEvent> log = db.observeAuditLog().current();
                if (!log.passedOver.empty())
                    throw AuditLogNotWhole(log.notice());
                // The whole log goes through the same filter as the table, with the category and
                // search from the press. m_shown would not do here, since it covers at most the
                // 300 events of the first page.
                return Reports::auditLog(
                    AuditLog::shown(log, category, search), company, std::nullopt, db.clock());
            });
        }),
        this,
        std::move(picker));
    m_export->setDocumentTitle("Behandlingshistorik");
    addToolbarAction(m_export);

    QLineEdit* search = searchField(QStringLiteral("Sök i historiken"));
    connect(search, &QLineEdit::textChanged, this, &AuditLogView::refilter);

    // A log that cannot be read says why in place of the table, never a busy bar left running.
    const QString refusal = QStringLiteral("Historiken kan inte visas");
    m_page.run([db = m_database] { return db.latestAuditEvents(firstPage); },
               [this](Listed<AuditEvent> events) {
                   // If the whole log came first, the page is dropped; it would replace the full
                   // list with its newest part.
                   if (m_eventsArrived)
                       return;
                   showPassedOver(events.notice());
                   m_events = std::make_shared<const std::vector<AuditEvent>>(std::move(events));
                   // Kept apart from m_eventsArrived: the page is enough to show the table, but
                   // the export must still know that the log is not complete.
                   m_pageArrived = true;
                   refilter();
               },
               m_loading->failureSink(m_alert, refusal));
    ObservationRunner::observe(
        this,
        [db = m_database] { return db.observeAuditLog(); },
        m_loading->failureSink(m_alert, refusal),
        [this](Listed<AuditEvent> events) {
            showPassedOver(events.notice());
            // Releasing gives up only this view's share. A filter run or an export that still
            // holds the old list keeps it alive until it is done.
            BackgroundWork::release(std::exchange(
                m_events, std::make_shared<const std::vector<AuditEvent>>(std::move(events))));
            m_eventsArrived = true;
            refilter();
        });
}

AuditLogView::~AuditLogView()
{
    // The whole log, and the part of it shown: freed off the main thread as the screen closes.
    BackgroundWork::release(std::move(m_events));
    BackgroundWork::release(std::move(m_shown));
}

void AuditLogView::showPassedOver(std::string notice)
{
    // The line gets the text before it is moved into the member, which keeps it for the export's
    // check.
    m_passedOver->setNotice(notice);
    m_passedOverNotice = std::move(notice);
}

bool AuditLogView::showsLoading() const
{
    return m_stack->currentWidget() != m_table;
}

std::optional<AuditCategory> AuditLogView::category() const
{
    const QVariant data = m_category->currentData();
    if (!data.isValid())
        return std::nullopt;
    return static_cast<AuditCategory>(data.toInt());
}

void AuditLogView::refilter()
{
    // Everything is captured when the run starts, including whether any events had arrived. Typing
    // before the first read filters an empty list, and such a run must not replace the busy bar
    // with an empty table.
    m_filter.run(
        [events = m_events,
         arrived = m_eventsArrived || m_pageArrived,
         category = category(),
         search = searchField()->text()] {
            auto kept = std::make_shared<const std::vector<AuditEvent>>(
                AuditLog::shown(*events, category, search));
            // Events and rows travel together from one pass, so what m_shown exports is what the
            // model displays.
            return Filtered{kept, AuditLog::rows(*kept), arrived};
        },
        [this](Filtered filtered) {
            BackgroundWork::release(std::exchange(m_shown, std::move(filtered.events)));
            m_model->setRows(std::move(filtered.rows));
            if (filtered.ofTheLog)
                m_stack->setCurrentWidget(m_table);
            // Sent last, so a listener finds m_shown, the rows and the visible widget already up
            // to date.
            emit shown();
        },
        m_loading->failureSink(m_alert, QStringLiteral("Historiken kan inte visas")));
}

} // namespace varnolt

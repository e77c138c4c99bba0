/*
 * Builds the start page of a fiscal year from observed data. The constructor lays out the widgets
 * behind busy bars, then starts the observations; six carry a number that arrived() turns into a
 * bit. The ledger sums alone lead to showFigures(), all six to recompute(), and both pass a
 * worker's result to display(). It compares that with m_derived, so unchanged charts and to-do
 * rows stay in place. Charts are queued as builders and made one per timer turn, and a click on a
 * to-do row leaves through m_onNavigate.
 */
#include "features/Overview/OverviewView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "features/Overview/OverviewCharts.h"
#include "ui/ElidedLabel.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/LoadingState.h"
#include "ui/ObservationRunner.h"
#include "ui/PassedOverLine.h"
#include "ui/QtText.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// Used both for the sums' observation and for the derivation of the figures, so a failure in
// either step reads the same to the user.
QString figuresRefusal()
{
    return QStringLiteral("Översikten kan inte visas");
}

QString toDoRefusal()
{
    return QStringLiteral("Att göra kan inte visas");
}

// Handed to the observations that read a single year; those of the inbox, the invoices, the bills
// and the company go without it.
QVariant yearKey(const FiscalYear& year)
{
    return qs(year.id.text());
}

// Moves the value into a const object of its own. An update swaps the pointer and leaves the
// object alone, so a worker that holds the old pointer goes on reading unchanged data.
template <typename T>
std::shared_ptr<const T> shared(T value)
{
    return std::make_shared<const T>(std::move(value));
}

QColor tintColour(Overview::Tint tint)
{
    switch (tint) {
    case Overview::Tint::red:
        return toneColor(Tone::alert);
    case Overview::Tint::orange:
        return toneColor(Tone::waiting);
    case Overview::Tint::blue:
        break;
    }
    return toneColor(Tone::accent);
}

// Removes and deletes everything a layout holds.
void clear(QLayout* layout)
{
    // takeAt(0) gives null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // A layout item does not own its widget, so deleting the item alone would leave the widget
        // alive under its parent. A nested layout is its own item: it is emptied first and then
        // deleted as the item.
        if (item->widget())
            delete item->widget();
        else if (item->layout())
            clear(item->layout());
        delete item;
    }
}

// The box comes back without a parent; the layout the caller adds it to takes it over, and the
// content moves in under the box.
QWidget* section(const QString& title, QWidget* content)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* heading = textLabel(title);
    setTextStyle(heading, TextStyle::title3, true);
    column->addWidget(heading);
    column->addWidget(content);
    return box;
}

// A prominent figure gets the larger type and may turn red, so a result of -500 is drawn in the
// alert colour while a bank balance of -500 keeps the ordinary one.
QWidget* keyFigure(const QString& title, Money amount, bool prominent)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = textLabel(title);
    setSecondary(caption);
    // The year's result stands whole; a balance beside it gives way with an ellipsis where the
    // row is too narrow for both (the largest amounts), whole on hover, rather than push the page
    // wider than the window.
    QLabel* value = nullptr;
    if (prominent) {
        value = textLabel(qs(amount.formatted()));
    } else {
        value = new ElidedLabel(qs(amount.formatted()));
        value->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    value->setObjectName(QStringLiteral("amount"));
    QFont font = value->font();
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPointSizeF(prominent ? 26 : 16);
    value->setFont(font);
    // Only a loss is red; a negative bank balance is not.
    if (prominent && amount < Money::zero) {
        QPalette palette = value->palette();
        palette.setColor(QPalette::WindowText, toneColor(Tone::alert, palette));
        value->setPalette(palette);
    }
    column->addWidget(caption);
    column->addWidget(value);
    return box;
}

} // namespace

// The shared values start as empty objects rather than null pointers, so they can be dereferenced
// at any time. The widgets are built before the first observe call, because the callbacks write
// into them.
OverviewView::OverviewView(AppDatabase database,
                           Company company,
                           FiscalYear year,
                           std::function<void(SidebarItem)> onNavigate,
                           QWidget* parent)
    : Screen(parent)
    , m_database(std::move(database))
    , m_onNavigate(std::move(onNavigate))
    , m_company(std::move(company))
    , m_year(std::move(year))
    , m_sums(shared(LedgerSums()))
    , m_drafts(shared(Listed<VoucherDetail>()))
    , m_inbox(shared(Listed<Attachment>()))
    , m_vat(shared(VatSnapshot()))
    , m_invoices(shared(std::vector<InvoiceSummary>()))
    , m_bills(shared(Listed<SupplierBill>()))
    , m_alert(new ErrorAlert(this))
    , m_figures(new QWidget)
    , m_charts(new QWidget)
    , m_toDo(new QWidget)
    , m_passedOver(new PassedOverLine)
    , m_body(new QWidget)
    , m_loading(new LoadingState)
    , m_toDoLoading(new LoadingState)
{
    setTitle(QStringLiteral("Översikt"));
    // A timer of its own, not a queued call: it fires once the layout and paint the last chart
    // asked for have run, so each turn carries one chart.
    m_chartTimer.setSingleShot(true);
    m_chartTimer.setInterval(0);
    connect(&m_chartTimer, &QTimer::timeout, this, &OverviewView::buildNextChart);

    auto* page = new QWidget;
    page->setMaximumWidth(1100);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(32);

    auto* header = new QWidget;
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(4);
    m_name = textLabel(qs(m_company.name));
    setTextStyle(m_name, TextStyle::largeTitle, true);
    m_subtitle = textLabel(qs(Overview::subtitle(m_company, m_year)));
    setSecondary(m_subtitle);
    headerColumn->addWidget(m_name);
    headerColumn->addWidget(m_subtitle);
    column->addWidget(header);

    // The figures and charts stay hidden behind the busy bar until the sums have arrived, the to-do
    // rows behind their own until every observation has: a zero or an empty list there would
    // read as the books' value.
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(32);
    auto* figuresRow = new QHBoxLayout(m_figures);
    figuresRow->setContentsMargins(0, 0, 0, 0);
    figuresRow->setSpacing(48);
    body->addWidget(m_figures);

    auto* chartsColumn = new QVBoxLayout(m_charts);
    chartsColumn->setContentsMargins(0, 0, 0, 0);
    chartsColumn->setSpacing(32);
    body->addWidget(m_charts);

    auto* toDoColumn = new QVBoxLayout(m_toDo);
    toDoColumn->setContentsMargins(0, 0, 0, 0);
    toDoColumn->setSpacing(0);
    auto* toDoHolder = new QWidget;
    auto* toDoStack = new QVBoxLayout(toDoHolder);
    toDoStack->setContentsMargins(0, 0, 0, 0);
    toDoStack->addWidget(m_toDo);
    // Rows another program wrote in a form this one does not read are named here, so the rows
    // above are not taken for all there is.
    m_passedOver->setMaximumWidth(640);
    m_passedOver->setContentsMargins(12, 8, 12, 0);
    toDoStack->addWidget(m_passedOver);
    toDoStack->addWidget(m_toDoLoading);
    m_toDo->hide();
    body->addWidget(section(QStringLiteral("Att göra"), toDoHolder));
    m_body->hide();
    column->addWidget(m_body);
    column->addWidget(m_loading);
    column->addStretch(1);

    auto* holder = new QWidget;
    auto* holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(0, 0, 0, 0);
    // The page takes the width up to its maximum of 1100 and the stretch after it takes what is
    // left, so on a wide window the page stays at the left edge.
    holderRow->addWidget(page, 1);
    holderRow->addStretch(0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar always present, the page keeps its width when its height grows past the
    // window's, and nothing is laid out anew for that reason.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(holder);
    setContent(scroll);

    // A read that fails before its part has shown says why in that part's place; the figures
    // need the ledger, the to-do list the rest.
    const auto sink = m_toDoLoading->failureSink(m_alert, toDoRefusal());
    ObservationRunner::observe(
        this,
        [db = m_database, id = m_year.id] { return db.observeLedgerSums(id); },
        m_loading->failureSink(m_alert, figuresRefusal()),
        [this](LedgerSums value) {
            m_sums = shared(std::move(value));
            // Number 0 must stay with the sums: arrived() shows the figures early for that number
            // alone.
            arrived(0);
        },
        yearKey(m_year));
    ObservationRunner::observe(
        this,
        [db = m_database, id = m_year.id] { return db.observeDrafts(id); },
        sink,
        [this](Listed<VoucherDetail> value) {
            m_drafts = shared(std::move(value));
            arrived(1);
        },
        yearKey(m_year));
    ObservationRunner::observe(
        this,
        [db = m_database] { return db.observeInbox(); },
        sink,
        [this](Listed<Attachment> value) {
            m_inbox = shared(std::move(value));
            arrived(2);
        });
    ObservationRunner::observe(
        this,
        [db = m_database, id = m_year.id] { return db.observeVat(id); },
        sink,
        [this](VatSnapshot value) {
            m_vat = shared(std::move(value));
            arrived(3);
        },
        yearKey(m_year));
    ObservationRunner::observe(
        this,
        [db = m_database] { return db.observeInvoices(); },
        sink,
        [this](std::vector<InvoiceSummary> value) {
            m_invoices = shared(std::move(value));
            arrived(4);
        });
    // The heading follows the company row: another program may rename the company.
    ObservationRunner::observe(
        this,
        [db = m_database] { return db.observeCompany(); },
        m_alert->sink(),
        [this](std::optional<Company> company) {
            // No company row leaves the last known one on screen. This observation has no number,
            // so the to-do rows do not wait for it.
            if (company)
                setCompany(std::move(*company));
        });
    ObservationRunner::observe(
        this,
        [db = m_database] { return db.observeSupplierBills(); },
        sink,
        [this](Listed<SupplierBill> value) {
            m_bills = shared(std::move(value));
            arrived(5);
        });
}

// Reached from the company observation and from outside. An equal company returns at once, which
// spares a whole derivation when the row is delivered unchanged.
void OverviewView::setCompany(Company company)
{
    if (company == m_company)
        return;
    m_company = std::move(company);
    m_name->setText(qs(m_company.name));
    m_subtitle->setText(qs(Overview::subtitle(m_company, m_year)));
    // The to-do rows read the company (its VAT periods) too.
    if (m_complete)
        recompute();
}

// Asks isHidden() and not isVisible(), since a child of a window that is not on screen is
// invisible without having been hidden.
bool OverviewView::showsLoading() const
{
    return !m_loading->isHidden();
}

bool OverviewView::showsToDoLoading() const
{
    return !m_toDoLoading->isHidden();
}

// Each observation owns one bit. After the sums (0) and the inbox (2) the mask is 1 | 4 = 5; all
// six make (1 << 6) - 1 = 63. A repeated delivery sets a bit that is already set, so once the mask
// is full every further delivery derives the whole again. If the sums come last, the step with
// figures alone is skipped.
void OverviewView::arrived(int observation)
{
    m_arrived |= 1U << observation;
    if (m_arrived == (1U << observationCount) - 1)
        recompute();
    else if (observation == 0)
        showFigures();
}

void OverviewView::showFigures()
{
    m_figuresWork.run(
        [sums = m_sums, year = m_year, db = m_database] {
            return Overview::figures(*sums, year, db.clock().now());
        },
        [this](Overview::Derived derived) {
            // The two derivations run in separate LatestResult objects, so this one may finish
            // after the whole one. Showing it then would replace m_derived with a value that
            // carries no to-do rows.
            if (m_complete)
                return;
            display(std::move(derived), false);
            m_loading->hide();
            m_body->show();
        },
        m_loading->failureSink(m_alert, figuresRefusal()));
}

// The lambda copies the shared pointers, the company and the year when it is made, so the worker
// reads one fixed set of inputs even if an observation replaces a member meanwhile.
void OverviewView::recompute()
{
    m_work.run(
        [sums = m_sums,
         company = m_company,
         year = m_year,
         drafts = m_drafts,
         inbox = m_inbox,
         vat = m_vat,
         invoices = m_invoices,
         bills = m_bills,
         db = m_database] {
            const Overview::ToDoInputs inputs{
                company, year, *drafts, *inbox, *vat, *invoices, *bills};
            Overview::Derived derived = Overview::derive(*sums, inputs, db.clock().now());
            // The snapshots are const, so the drafts' list is copied before those of the inbox and
            // the bills are added. One notice then covers all three sources.
            std::vector<std::string> passedOver = drafts->passedOver;
            passedOver.insert(passedOver.end(), inbox->passedOver.begin(), inbox->passedOver.end());
            passedOver.insert(passedOver.end(), bills->passedOver.begin(), bills->passedOver.end());
            derived.passedOver = PassedOverRows::notice(passedOver);
            return derived;
        },
        [this](Overview::Derived derived) {
            display(std::move(derived), true);
            // Set after display() and not before: display() reads the flag to learn that the to-do
            // rows have not been built yet.
            m_complete = true;
            // Needed here too, because showFigures() never runs when the sums are the last to
            // arrive.
            m_loading->hide();
            m_toDoLoading->hide();
            m_toDo->show();
            m_body->show();
            // Emitted after every whole derivation, not just the first; the step with figures
            // alone does not emit it.
            emit shown();
        },
        m_toDoLoading->failureSink(m_alert, toDoRefusal()));
}

void OverviewView::display(Overview::Derived derived, bool withToDo)
{
    // Charts and rows are rebuilt only when what they show changed, so a pointer read-out
    // survives values that leave them as they are.
    const bool first = m_figures->layout()->count() == 0;
    const bool chartsChanged =
        first || derived.charts != m_derived.charts || derived.costTotal != m_derived.costTotal;
    // Until a whole derivation has been shown the rows count as changed even if the list is empty,
    // as the line saying that all is in order must still be made. A call without to-do data leaves
    // the area alone.
    const bool toDoChanged = withToDo
                             && (!m_complete || derived.toDo != m_derived.toDo
                                 || derived.passedOver != m_derived.passedOver);
    // Stored after the comparisons above, which need the old value, and before the building below,
    // which reads the new one.
    m_derived = std::move(derived);

    auto* figures = m_figures->layout();
    clear(figures);
    figures->addWidget(keyFigure(QStringLiteral("Årets resultat"), m_derived.figures.result, true));
    figures->addWidget(keyFigure(QStringLiteral("Företagskonto"), m_derived.figures.bank, false));
    // Cash is optional; without a value there is no figure for it, rather than a zero.
    if (m_derived.figures.cash)
        figures->addWidget(keyFigure(QStringLiteral("Kassa"), *m_derived.figures.cash, false));
    // The cast holds because the constructor gave m_figures a QHBoxLayout; a plain QLayout has no
    // addStretch().
    static_cast<QHBoxLayout*>(figures)->addStretch(1);

    if (chartsChanged)
        displayCharts();
    if (toDoChanged)
        displayToDo();
}

void OverviewView::displayCharts()
{
    auto* charts = static_cast<QVBoxLayout*>(m_charts->layout());
    // The queued builders hold bare pointers to the holders that clear() is about to delete, so
    // they must go first. A builder left behind would write into a deleted widget.
    m_chartsToBuild.clear();
    m_chartTimer.stop();
    clear(charts);
    const auto& chartFigures = m_derived.charts;
    // Returns with nothing queued, so chartsBuilt() is true at once for a year without activity.
    if (!chartFigures.hasActivity()) {
        auto* empty =
            textLabel(QStringLiteral("Diagrammen fylls i när du har bokfört något i år."));
        setSecondary(empty);
        charts->addWidget(empty);
        return;
    }
    // Each chart gets its place (title and height) now, so nothing below moves as they come.
    const auto place = [](int height) {
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        holder->setMinimumHeight(height);
        return holder;
    };
    // Queues the making of a chart for its holder. The builders capture their figures by value, so
    // they do not depend on what m_derived holds when their turn comes.
    const auto later = [this](QWidget* holder, std::function<QWidget*()> make) {
        m_chartsToBuild.push_back(
            [holder, make = std::move(make)] { holder->layout()->addWidget(make()); });
    };
    auto* monthly = place(MonthlyChart::plotHeight);
    charts->addWidget(section(QStringLiteral("Intäkter och kostnader per månad"), monthly));
    later(monthly, [months = chartFigures.months] { return new MonthlyChart(months); });
    auto* grid = new QWidget;
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(32);
    auto* cash = place(CashChart::plotHeight);
    gridLayout->addWidget(
        section(QStringLiteral("Pengar på bank och i kassa"), cash), 0, 0, Qt::AlignTop);
    later(cash,
          [points = chartFigures.cash, year = m_year] { return new CashChart(points, year); });
    // Without costs there is no ring and no heading for it; the cash chart is then alone in the
    // grid.
    if (!chartFigures.costs.empty()) {
        auto* ring = place(CostRing::side);
        gridLayout->addWidget(
            section(QStringLiteral("Vart pengarna går"), ring), 0, 1, Qt::AlignTop);
        later(ring, [costs = chartFigures.costs, total = m_derived.costTotal] {
            return new CostRing(costs, total);
        });
    }
    charts->addWidget(grid);
    m_chartTimer.start();
}

// Makes one chart and starts the single-shot timer again while more remain. With three charts
// queued it fires three times: the first two runs restart it, the third leaves the queue empty.
void OverviewView::buildNextChart()
{
    if (m_chartsToBuild.empty())
        return;
    // Moved out and erased before it runs, so the queue holds only charts whose building has not
    // begun.
    const auto build = std::move(m_chartsToBuild.front());
    m_chartsToBuild.erase(m_chartsToBuild.begin());
    build();
    if (!m_chartsToBuild.empty())
        m_chartTimer.start();
}

// Ends in one of three ways: a framed list of rows, the line saying that all is in order, or no
// rows at all with just the notice about what was passed over.
void OverviewView::displayToDo()
{
    auto* rows = static_cast<QVBoxLayout*>(m_toDo->layout());
    clear(rows);
    m_passedOver->setNotice(m_derived.passedOver);
    // With rows passed over, "all in order" would not be known.
    if (m_derived.toDo.empty() && !m_derived.passedOver.empty())
        return;
    if (m_derived.toDo.empty()) {
        auto* done = textLabel(QStringLiteral("✓ Allt är bokfört och i ordning."));
        QPalette palette = done->palette();
        palette.setColor(QPalette::WindowText, toneColor(Tone::done, palette));
        done->setPalette(palette);
        rows->addWidget(done);
        return;
    }
    auto* list = new QFrame;
    list->setObjectName(QStringLiteral("toDoList"));
    list->setMaximumWidth(640);
    // The selector names this frame, so the background and the rounded corners do not spread to
    // the widgets inside it.
    list->setStyleSheet(
        QStringLiteral("#toDoList { background: palette(alternate-base); border-radius: 10px; }"));
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    for (std::size_t i = 0; i < m_derived.toDo.size(); ++i) {
        const auto& item = m_derived.toDo[i];
        // Dividers go between rows only: three rows get two.
        if (i > 0) {
            auto* divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setStyleSheet(QStringLiteral("color: palette(midlight);"));
            auto* indent = new QHBoxLayout;
            indent->setContentsMargins(44, 0, 0, 0);
            indent->addWidget(divider);
            listColumn->addLayout(indent);
        }
        auto* button = new QPushButton;
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setObjectName(qs(item.title));
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        auto* icon = textLabel();
        icon->setFixedWidth(24);
        icon->setPixmap(tintedSymbol(item.symbol, 20, tintColour(item.tint)));
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = textLabel(qs(item.title));
        auto* detail = textLabel(qs(item.detail));
        setSecondary(detail);
        setTextStyle(detail, TextStyle::caption);
        texts->addWidget(title);
        texts->addWidget(detail);
        row->addLayout(texts);
        row->addStretch(1);
        auto* chevron = textLabel();
        chevron->setPixmap(symbolIcon("chevron.right").pixmap(12, 12));
        row->addWidget(chevron);
        // Without this the labels would lie over the button and take the mouse from it; now
        // hovering and clicking anywhere in the row reach the button.
        for (auto* label : button->findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A push button works out its size from its own text and icon, not from a layout placed
        // inside it, so the row's height has to be given to it.
        button->setMinimumHeight(row->sizeHint().height());
        // Copied out because item refers into m_derived, which the next display() replaces while
        // the click handler lives on.
        const SidebarItem destination = item.destination;
        connect(button, &QPushButton::clicked, this, [this, destination] {
            // Calling an empty std::function would throw, so a view made without a handler ignores
            // the click.
            if (m_onNavigate)
                m_onNavigate(destination);
        });
        listColumn->addWidget(button);
    }
    rows->addWidget(list);
}

} // namespace varnolt

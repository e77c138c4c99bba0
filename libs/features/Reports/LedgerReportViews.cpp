/*
 * Shows a year's accounting reports as tabs: journal, general ledger, trial balance and the two
 * statements. ReportTab stacks the report, a busy page and a refusal page, and holds back a tab's
 * work until it is first shown. Observations then deliver snapshots kept behind shared const
 * pointers, a worker turns them into rows or a document, and the main thread puts those in place
 * and calls loaded(). The two long lists show a quick beginning, then the first slice of the whole
 * year, then all of it. Exports work on copies captured from the tab.
 */
#include "features/Reports/LedgerReportViews.h"

#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStackedLayout>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/reports/FinancialStatement.h"
#include "core/reports/Reports.h"
#include "database/PassedOverRows.h"
#include "database/UserMessage.h"
#include "features/Reports/ReportListView.h"
#include "ui/DayEdit.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/ExportReportButton.h"
#include "ui/LoadingState.h"
#include "ui/ObservationRunner.h"
#include "ui/PassedOverLine.h"
#include "ui/QtText.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

QVariant yearKey(const FiscalYear& year)
{
    return QString::fromStdString(year.id.text());
}

// Cells and the result line are drawn with this font and fitAmountColumns() measures with its bold
// form, so a change here reaches both what is drawn and what is measured.
QFont tabularFont(bool bold = false)
{
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setBold(bold);
    return font;
}

// The trial balance's amount columns at the least.
constexpr int amountWidth = 120;

// Rows made before a long ledger list first shows: a few screenfuls.
constexpr std::size_t firstRows = 1000;

// Sections made from these inputs, which they keep alive.
template <typename Made, typename... Inputs>
std::shared_ptr<const ReportRows::Sections> madeFrom(std::shared_ptr<const Inputs>... inputs)
{
    // Members are destroyed in reverse order, so the sections go before the inputs they may refer
    // to. Keep the inputs declared first.
    struct Held
    {
        std::tuple<std::shared_ptr<const Inputs>...> inputs;
        Made made;
    };

    // The tuple copies the shared pointers, while the sections are made from the objects behind
    // them. Those objects stay where they are when Held itself is moved.
    auto held = std::make_shared<const Held>(Held{std::tuple(inputs...), Made(*inputs...)});
    // This form of shared_ptr points at the sections but counts references on the whole Held, so
    // whoever keeps the sections keeps the inputs alive too.
    return {held, &held->made};
}

QDate qDate(Day day)
{
    return QDate(day.year(), day.month(), day.day());
}

} // namespace

// --- ReportTab ---

ReportTab::ReportTab(AppDatabase database, Company company, FiscalYear year, QWidget* parent)
    : QWidget(parent)
    , m_database(std::move(database))
    , m_company(std::move(company))
    , m_year(std::move(year))
    , m_alert(new ErrorAlert(this))
    , m_toolbarItems(new QWidget(this))
{
    auto* items = new QHBoxLayout(m_toolbarItems);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(6);
    // The items are a child of the tab that no layout of the tab places, so they stay hidden here;
    // otherwise they would appear in its corner over or under the report.
    m_toolbarItems->hide();
}

// The tool button takes its text, icon and enabled state from the action and follows its changes.
// Widgets added to the toolbar items before this call stand ahead of the button.
void ReportTab::setExportAction(ExportReportButton* action)
{
    m_export = action;
    auto* button = new QToolButton(m_toolbarItems);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbarItems->layout()->addWidget(button);
}

// Joins report, company id and year id with spaces, so the same report for another company or
// another year gets a key of its own.
QString ReportTab::runKey(const char* report) const
{
    return QString::fromUtf8(report) + QLatin1Char(' ')
           + QString::fromStdString(m_company.id.text()) + QLatin1Char(' ')
           + QString::fromStdString(m_year.id.text());
}

// Call once, as a widget can have only one layout. The content gets index 0, which loaded() relies
// on, then comes the busy page, and the refusal page is added if it is ever needed. Until this has
// run m_stack is null, a case that showsLoading(), failed() and refused() test for.
void ReportTab::setContent(QWidget* content)
{
    m_stack = new QStackedLayout(this);
    m_stack->addWidget(content);
    m_loading = new LoadingState;
    m_stack->addWidget(m_loading);
    m_stack->setCurrentWidget(m_loading);
}

// An equal company does nothing. Otherwise the member is replaced before companyChanged() runs, so
// a tab that rebuilds there reads the new one.
void ReportTab::setCompany(Company company)
{
    if (company == m_company)
        return;
    m_company = std::move(company);
    companyChanged();
}

void ReportTab::loaded()
{
    // A part that arrives after a refusal does not make the report whole.
    if (m_stack->currentWidget() == m_refusal)
        return;
    m_stack->setCurrentIndex(0);
}

// False before setContent() and on the refusal page as well, so a false answer does not mean that
// a report is on screen.
bool ReportTab::showsLoading() const
{
    return m_stack && m_stack->currentWidget() == m_loading;
}

// For errors in a worker. While the busy page or a refusal is up, the reason goes on the refusal
// page; once a report shows, it stays and the error appears as an alert. Without a stack there is
// no page to write on, so the alert is used then too.
void ReportTab::failed(std::exception_ptr error)
{
    if (!m_stack || (!showsLoading() && m_stack->currentWidget() != m_refusal)) {
        m_alert->setError(error);
        return;
    }
    refused(error);
}

// For errors in an observation: unlike failed(), this replaces even a report that is already on
// screen. After it, loaded() no longer brings the content back.
void ReportTab::refused(std::exception_ptr error)
{
    if (!m_stack) {
        m_alert->setError(error);
        return;
    }
    // The page is made at the first refusal and used again; a later error only changes its text.
    if (!m_refusal) {
        m_refusal = new EmptyState(
            "exclamationmark.triangle", QStringLiteral("Rapporten kan inte visas"), {});
        m_stack->addWidget(m_refusal);
    }
    m_refusal->setDescription(qs(userMessage(error)));
    m_stack->setCurrentWidget(m_refusal);
}

// Runs the start at once if the tab is visible, otherwise at its first show event. Both places
// empty m_start before calling it, so the start runs a single time even if it leads to another
// show event.
void ReportTab::startWhenShown(std::function<void()> start)
{
    m_start = std::move(start);
    if (isVisible())
        std::exchange(m_start, {})();
}

void ReportTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_start)
        std::exchange(m_start, {})();
}

// Shows a long list in two rounds on the same LatestResult. The first worker makes the sections
// and cuts about firstRows rows from the top, and the second cuts everything. Both work and list
// are captured by reference, so they have to live as long as the tab.
void ReportTab::showInSlices(LatestResult<Cut>& work,
                             ReportListView& list,
                             MakeSections make,
                             std::function<void(std::vector<ReportSection>)> showFirst)
{
    work.run(
        [make = std::move(make)] {
            auto report = make();
            auto first = report->cut(report->upToRows(0, firstRows));
            return Cut{std::move(report), std::move(first)};
        },
        [this, &work, &list, showFirst = std::move(showFirst)](Cut first) {
            // Must come before the second round is started, because growTo() extends the sections
            // that showFirst has put in the list.
            showFirst(std::move(first.sections));
            work.run(
                // The sections stay with the worker: the last hold on a large ledger is let go
                // there, not on the main thread. The whole list is cut again, its first sections
                // as shown, so that the list takes it without moving a section.
                [report = std::move(first.report)] {
                    return Cut{nullptr, {}, SectionRows(report->cut(ReportRows::Slice{}))};
                },
                [this, &list](Cut cut) {
                    list.growTo(std::move(cut.whole));
                    // Emitted for the whole list only; the first slice and the quick beginning
                    // pass without it.
                    emit shown();
                },
                [this](std::exception_ptr error) { failed(error); });
        },
        [this](std::exception_ptr error) { failed(error); });
}

// Starts with an empty ledger, so m_ledger can be dereferenced from the outset; m_ledgerArrived
// tells that stand-by value from a delivered year without bookings.
LedgerReportTab::LedgerReportTab(AppDatabase database,
                                 Company company,
                                 FiscalYear year,
                                 QWidget* parent)
    : ReportTab(std::move(database), std::move(company), std::move(year), parent)
    , m_ledger(std::make_shared<const LedgerSnapshot>())
{}

LedgerReportTab::~LedgerReportTab()
{
    // The year's ledger: freed off the main thread as the screen closes.
    BackgroundWork::release(std::move(m_ledger));
}

// Each delivery replaces the ledger, sets the flag and then calls delivered(), in that order,
// since the callback reads m_ledger.
void LedgerReportTab::observeLedger(std::function<void()> delivered)
{
    ObservationRunner::observe(
        this,
        [db = m_database, id = m_year.id] { return db.observeLedger(id); },
        [this](std::exception_ptr error) { refused(error); },
        [this, delivered = std::move(delivered)](LedgerSnapshot ledger) {
            // The new ledger is put in place first and the old one handed to the background, so a
            // large year is not freed on the main thread. A worker still reading the old one holds
            // its own reference.
            BackgroundWork::release(
                std::exchange(m_ledger, std::make_shared<const LedgerSnapshot>(std::move(ledger))));
            m_ledgerArrived = true;
            delivered();
        },
        yearKey(m_year));
}

void LedgerReportTab::setExportAction(LedgerReport report, SaveLocationPicker picker)
{
    // The whole year, without a cut-off day.
    setExportAction(new ExportReportButton(
        ExportReportButton::DocumentCapture([this, report] {
            // The outer lambda reads the tab's members when it is called, the ledger and its flag
            // together. The function it returns has copies only and does not touch the tab.
            return ExportReportButton::DocumentFunction([report,
                                                         ledger = m_ledger,
                                                         arrived = m_ledgerArrived,
                                                         company = m_company,
                                                         year = m_year,
                                                         db = m_database] {
                // Pressed while only the beginning shows: the whole year is read here.
                if (!arrived)
                    return report(db.observeLedger(year.id).current(),
                                  company,
                                  year,
                                  std::nullopt,
                                  db.clock());
                return report(*ledger, company, year, std::nullopt, db.clock());
            });
        }),
        this,
        std::move(picker)));
}

// As with the ledger, the sums begin as an empty object and not as null.
SumsReportTab::SumsReportTab(AppDatabase database,
                             Company company,
                             FiscalYear year,
                             QWidget* parent)
    : ReportTab(std::move(database), std::move(company), std::move(year), parent)
    , m_sums(std::make_shared<const LedgerSums>())
{}

// Stores the sums and sets the flag before calling delivered(), which reads both. The replaced
// sums are let go directly, not through BackgroundWork as a whole ledger is.
void SumsReportTab::observeSums(std::function<void()> delivered)
{
    ObservationRunner::observe(
        this,
        [db = m_database, id = m_year.id] { return db.observeLedgerSums(id); },
        [this](std::exception_ptr error) { refused(error); },
        [this, delivered = std::move(delivered)](LedgerSums sums) {
            m_sums = std::make_shared<const LedgerSums>(std::move(sums));
            m_sumsArrived = true;
            delivered();
        },
        yearKey(m_year));
}

// --- Journal ---

JournalView::JournalView(AppDatabase database,
                         Company company,
                         FiscalYear year,
                         SaveLocationPicker picker,
                         QWidget* parent)
    : ReportTab(std::move(database), std::move(company), std::move(year), parent)
    , m_vouchers(std::make_shared<const std::vector<VoucherDetail>>())
    , m_accounts(std::make_shared<const std::vector<Account>>())
    , m_list(new ReportListView({{60, QStringLiteral("Konto")},
                                 {0, QStringLiteral("Kontonamn")},
                                 {110, QStringLiteral("Debet"), true},
                                 {110, QStringLiteral("Kredit"), true}},
                                "list.number",
                                QStringLiteral("Inga bokförda verifikationer")))
{
    // A voucher another program wrote in a form this one does not read is named under the list,
    // which shows the rest.
    setContent(PassedOverLine::withLineUnder(m_list, m_passedOver));

    // The export gets the whole observed list, drafts included: the builder keeps the posted ones.
    setExportAction(new ExportReportButton(
        ExportReportButton::DocumentCapture([this] {
            // Both the vouchers and the accounts must have arrived for the captured values to be
            // used; with just one of them the export reads both from the database.
            return ExportReportButton::DocumentFunction(
                [vouchers = m_vouchers,
                 accounts = m_accounts,
                 arrived = m_vouchersArrived && m_accountsArrived,
                 company = m_company,
                 year = m_year,
                 db = m_database] {
                    // Pressed while only the beginning shows: the whole year is read here.
                    if (!arrived)
                        return Reports::journal(db.observeVoucherList(year.id).current(),
                                                db.observeAccounts().current(),
                                                company,
                                                year,
                                                db.clock());
                    return Reports::journal(*vouchers, *accounts, company, year, db.clock());
                });
        }),
        this,
        std::move(picker)));
    // A long report: the save dialog comes before the work.
    exportAction()->setDocumentTitle("Grundbok");
    exportAction()->setRunKey(runKey("Grundbok"));

    // The two observations and the quick beginning are started side by side, and the callbacks
    // cope with them finishing in any order.
    startWhenShown([this] {
        ObservationRunner::observe(
            this,
            [db = m_database, id = m_year.id] { return db.observeVoucherList(id); },
            [this](std::exception_ptr error) { refused(error); },
            [this](std::shared_ptr<const Listed<VoucherDetail>> vouchers) {
                // Read before the pointer is moved into m_vouchers on the next line, after which
                // this variable is null.
                m_passedOver->setNotice(vouchers->notice());
                BackgroundWork::release(std::exchange(m_vouchers, std::move(vouchers)));
                m_vouchersArrived = true;
                recompute();
            },
            yearKey(m_year));
        ObservationRunner::observe(
            this,
            [db = m_database] { return db.observeAccounts(); },
            [this](std::exception_ptr error) { refused(error); },
            [this](std::vector<Account> accounts) {
                // A change of accounts alone builds the journal again with the vouchers already
                // held, as recompute() takes both members as they stand.
                m_accounts = std::make_shared<const std::vector<Account>>(std::move(accounts));
                m_accountsArrived = true;
                recompute();
            });
        showBeginning();
    });
}

JournalView::~JournalView()
{
    // The year's vouchers: freed off the main thread as the screen closes.
    BackgroundWork::release(std::move(m_vouchers));
}

// Reads just enough vouchers to fill the first screens while the whole year is still on its way.
void JournalView::showBeginning()
{
    m_beginning.run(
        [db = m_database, id = m_year.id] {
            // One that does not read is named once the whole year has come.
            const PassedOverRows passedOver;
            // 1000 / 2 = 500 vouchers, which fill the 1000 rows as long as each has at least two
            // lines.
            const auto vouchers = db.firstPostedVouchers(id, firstRows / 2);
            const auto accounts = db.observeAccounts().current();
            const ReportRows::JournalSections sections(vouchers, accounts);
            // No report is passed on: this beginning is not grown into the whole list but replaced
            // by the first slice from recompute().
            return Cut{nullptr, sections.cut(sections.upToRows(0, firstRows))};
        },
        [this](Cut cut) {
            // The slice of the whole year or a refusal may have come first; the beginning must not
            // overwrite either.
            if (!showsLoading())
                return;
            m_list->setSections(std::move(cut.sections));
            loaded();
        },
        [this](std::exception_ptr error) { failed(error); });
}

// Called by both observations. The first to deliver returns early, and from the second on each
// delivery rebuilds the list from the latest of both.
void JournalView::recompute()
{
    // Half the inputs would list vouchers without their accounts' names, or none.
    if (!m_vouchersArrived || !m_accountsArrived)
        return;
    showInSlices(
        m_rows,
        *m_list,
        [vouchers = m_vouchers, accounts = m_accounts] {
            return madeFrom<ReportRows::JournalSections>(vouchers, accounts);
        },
        [this](std::vector<ReportSection> first) {
            m_list->setSections(std::move(first));
            loaded();
        });
}

// --- General ledger ---

GeneralLedgerView::GeneralLedgerView(AppDatabase database,
                                     Company company,
                                     FiscalYear year,
                                     SaveLocationPicker picker,
                                     QWidget* parent)
    : LedgerReportTab(std::move(database), std::move(company), std::move(year), parent)
    , m_list(new ReportListView({{84, QStringLiteral("Datum")},
                                 {48, QStringLiteral("Ver.")},
                                 {0, QStringLiteral("Text")},
                                 {110, QStringLiteral("Debet"), true},
                                 {110, QStringLiteral("Kredit"), true},
                                 {120, QStringLiteral("Saldo"), true}},
                                "books.vertical",
                                QStringLiteral("Inget bokfört ännu")))
{
    setContent(m_list);

    setExportAction(&Reports::generalLedger, std::move(picker));
    exportAction()->setDocumentTitle("Huvudbok");
    exportAction()->setRunKey(runKey("Huvudbok"));
    // Starts the observation of the whole year and the quick beginning together; whichever comes
    // first takes the busy page away.
    startWhenShown([this] {
        observeLedger([this] { showLedger(); });
        showBeginning();
    });
}

// Shows the first accounts from a limited read of the ledger. The balances may cover more accounts
// than the lines that were read, so the list has to stop at the last account reached.
void GeneralLedgerView::showBeginning()
{
    m_beginning.run(
        [db = m_database, id = m_year.id] {
            const LedgerBeginning beginning = db.ledgerBeginning(id, firstRows);
            const ReportRows::GeneralLedgerSections sections(beginning.ledger);
            // A section per balance, by account: only those whose lines were read are cut.
            const auto& balances = beginning.ledger.balances();
            // Counts the accounts up to throughAccount, and since the balances are in account
            // order the count is also where to stop. With 1510, 1930, 2440 and 3001 and lines read
            // through 1930, whole is 2.
            const auto whole = static_cast<std::size_t>(
                std::count_if(balances.begin(), balances.end(), [&](const AccountBalance& b) {
                    return b.account.number <= beginning.throughAccount;
                }));
            ReportRows::Slice slice = sections.upToRows(0, firstRows);
            // Continuing the example, a slice ending at 3 is pulled back to 2. Account 2440 would
            // otherwise show a balance without its lines.
            slice.to = std::min(slice.to, whole);
            // If no account was reached, whole is 0 and there is no balances[whole - 1]; the test
            // for an empty cut below therefore stands ahead of that access. A slice that ended
            // before the last account reached keeps its closing row.
            auto cut = sections.cut(slice);
            // An account of more lines than the page shows its first ones, without the closing
            // row that the rest would change.
            if (beginning.throughAccountCut && slice.to == whole && !cut.empty()
                && balances[whole - 1].account.number == beginning.throughAccount
                && !cut.back().rows.empty())
                cut.back().rows.pop_back();
            return Cut{nullptr, std::move(cut)};
        },
        [this](Cut cut) {
            // Once the ledger has been delivered its own first slice is being made, so the
            // beginning is dropped even while the busy page still shows.
            if (m_ledgerArrived || !showsLoading())
                return;
            m_list->setSections(std::move(cut.sections));
            loaded();
        },
        [this](std::exception_ptr error) { failed(error); });
}

void GeneralLedgerView::showLedger()
{
    // The callback holds the same ledger the sections are made from, so whether anything is booked
    // is judged on the data shown, even if m_ledger has been replaced in the meantime.
    showInSlices(
        m_rows,
        *m_list,
        [ledger = m_ledger] { return madeFrom<ReportRows::GeneralLedgerSections>(ledger); },
        [this, ledger = m_ledger](std::vector<ReportSection> first) {
            // Opening balances alone (even zero ones) are something booked.
            const bool nothing = ledger->lines().empty() && ledger->opening().empty();
            m_list->setSections(std::move(first), nothing);
            loaded();
        });
}

// --- Trial balance ---

void TrialBalanceModel::setRows(std::vector<ReportRow> rows)
{
    // The reset makes the views drop their indexes and ask for the row count anew, so the rows may
    // be exchanged only between these two calls.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int TrialBalanceModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TrialBalanceModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 5;
}

QVariant TrialBalanceModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // The row is not checked against the size, so an index must come from this model and be no
    // older than its last reset.
    const auto& cells = m_rows[static_cast<std::size_t>(index.row())].cells;
    const auto column = static_cast<std::size_t>(index.column());
    // A row may have fewer cells than the five columns; the rest of it stays blank.
    if (column >= cells.size())
        return {};
    const ReportCell& cell = cells[column];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(cell.text);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            Qt::Alignment((cell.numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    case Qt::ForegroundRole:
        // An empty variant leaves the view's ordinary text colour in use.
        return cell.negative ? QVariant(toneColor(Tone::alert)) : QVariant();
    case Qt::FontRole:
        return tabularFont(cell.bold);
    default:
        return {};
    }
}

QVariant TrialBalanceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // Columns 0 and 1 hold the account's number and name and go left; from 2 on they are amounts
    // and go right, above their figures.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            Qt::Alignment((section >= 2 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    if (role != Qt::DisplayRole)
        return {};
    static const QString titles[] = {QStringLiteral("Konto"),
                                     QStringLiteral("Namn"),
                                     QStringLiteral("Ingående"),
                                     QStringLiteral("Förändring"),
                                     QStringLiteral("Utgående")};
    return section >= 0 && section < 5 ? titles[section] : QString();
}

TrialBalanceView::TrialBalanceView(AppDatabase database,
                                   Company company,
                                   FiscalYear year,
                                   SaveLocationPicker picker,
                                   QWidget* parent)
    : SumsReportTab(std::move(database), std::move(company), std::move(year), parent)
    , m_model(new TrialBalanceModel(this))
    , m_table(new QTableView)
    , m_result(textLabel())
{
    m_table->setModel(m_model);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setSortingEnabled(false);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    auto* header = m_table->horizontalHeader();
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    // A width of 0 marks the name column, which stretches over the space the other four leave.
    const int widths[] = {56, 0, amountWidth, amountWidth, amountWidth};
    for (int column = 0; column < 5; ++column) {
        if (widths[column] == 0) {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        } else {
            // Fixed keeps the user from dragging the column, while resizeSection() still works
            // from code, which fitAmountColumns() depends on.
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column, widths[column]);
        }
    }

    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->addWidget(textLabel(QStringLiteral("Årets resultat hittills")));
    footerRow->addStretch(1);
    m_result->setFont(tabularFont(true));
    // Gives the footer an amount from the start; the busy page covers it until the first balance
    // is in.
    m_result->setText(QString::fromStdString(Money::zero.formatted()));
    footerRow->addWidget(m_result);

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_table, 1);
    layout->addWidget(footer);
    setContent(content);

    // The whole year, without a cut-off day.
    setExportAction(new ExportReportButton(
        ExportReportButton::DocumentCapture([this] {
            return ExportReportButton::DocumentFunction(
                [sums = m_sums, company = m_company, year = m_year, db = m_database] {
                    return Reports::trialBalance(*sums, company, year, std::nullopt, db.clock());
                });
        }),
        this,
        std::move(picker)));
    startWhenShown([this] {
        observeSums([this] {
            // The rows and the result come from one run over the same sums, so the footer cannot
            // disagree with the table above it.
            m_rows.run([sums = m_sums] { return ReportRows::trialBalance(sums->balances()); },
                       [this](ReportRows::TrialBalance balance) {
                           m_model->setRows(std::move(balance.rows));
                           // Has to follow setRows(), as it measures the texts that are in the
                           // model.
                           fitAmountColumns();
                           m_result->setText(QString::fromStdString(balance.result.formatted()));
                           loaded();
                           emit shown();
                       },
                       [this](std::exception_ptr error) { failed(error); });
        });
    });
}

QString TrialBalanceView::resultText() const
{
    return m_result->text();
}

void TrialBalanceView::fitAmountColumns()
{
    // Each amount column holds its widest amount whole, with its sign; the name gives way.
    const QFontMetrics metrics(tabularFont(true));
    // Columns 0 and 1 are left out: the number has a fixed width and the name stretches.
    for (int column = 2; column < m_model->columnCount(); ++column) {
        // Starting from the minimum on each call lets a column shrink again when its amounts get
        // shorter. A widest text of 130 pixels gives 130 + 20 = 150, while one of 90 gives 110 and
        // the column stays at 120.
        int needed = amountWidth;
        for (int row = 0; row < m_model->rowCount(); ++row)
            needed = std::max(
                needed,
                metrics.horizontalAdvance(m_model->index(row, column).data().toString()) + 20);
        m_table->horizontalHeader()->resizeSection(column, needed);
    }
}

// --- Statements ---

ReportDocument StatementReportView::document(Kind kind,
                                             const LedgerSums& sums,
                                             const Company& company,
                                             const FiscalYear& year,
                                             Day through,
                                             const Clock& clock)
{
    // The sums are cut at the day before the report is built, and the same day goes to the report,
    // so its figures and its stated day agree. The function uses its arguments alone, which lets
    // recompute() run it in a worker without the view.
    const LedgerSums cut = sums.through(through);
    return kind == Kind::balanceSheet
               ? Reports::balanceSheet(cut, company, year, through, clock)
               : Reports::incomeStatement(cut, company, year, through, clock);
}

StatementReportView::StatementReportView(Kind kind,
                                         AppDatabase database,
                                         Company company,
                                         FiscalYear year,
                                         SaveLocationPicker picker,
                                         QWidget* parent)
    : SumsReportTab(std::move(database), std::move(company), std::move(year), parent)
    , m_kind(kind)
    , m_view(new ReportDocumentView(nullptr, std::move(picker)))
{
    const Day today = Day::today(m_database.clock());
    // For a year from 1 January to 31 December 2024, a tab opened on 15 March 2024 starts at that
    // day, and one opened in 2025 starts at 31 December 2024.
    m_through = m_year.contains(today) ? today : m_year.end;

    setContent(m_view);

    auto* label = textLabel(QStringLiteral("T.o.m."), m_toolbarItems);
    m_throughEdit = new DayEdit(m_through, m_toolbarItems);
    m_throughEdit->setMinimumDate(qDate(m_year.start));
    m_throughEdit->setMaximumDate(qDate(m_year.end));
    m_throughEdit->setDay(m_through);
    label->setBuddy(m_throughEdit);
    m_toolbarItems->layout()->addWidget(label);
    m_toolbarItems->layout()->addWidget(m_throughEdit);
    // Connected once the limits and the first day are in place, so nothing emitted during the
    // setup can start a recompute before the tab is shown.
    connect(m_throughEdit, &DayEdit::dayEdited, this, &StatementReportView::setThrough);
    // The view exports exactly the document it shows.
    setExportAction(m_view->exportAction());

    startWhenShown([this] {
        observeSums([this] { recompute(); });
        // Prepares a document without waiting for the sums. If they have not arrived it is built
        // from empty ones, and the busy page stays up over it.
        recompute();
    });
}

void StatementReportView::setThrough(Day day)
{
    // The picker offers only days of the year; a day outside it is held to the nearest end.
    day = std::clamp(day, m_year.start, m_year.end);
    // The field is touched only when the day was moved to an end of the year: 1 February 2025
    // becomes 31 December 2024 in the example year. If setting it calls back here, the days are
    // equal and it goes no further.
    if (m_throughEdit->day() != day)
        m_throughEdit->setDay(day);
    m_through = day;
    recompute();
}

void StatementReportView::companyChanged()
{
    // Not before the tab has started: its first recompute reads the company then.
    if (!showsLoading())
        recompute();
}

// Run for new sums, a new day or a new company. Everything the document depends on is copied into
// the worker's lambda, so later changes to the members do not mix into a document being prepared.
void StatementReportView::recompute()
{
    m_prepared.run(
        [kind = m_kind,
         sums = m_sums,
         company = m_company,
         year = m_year,
         through = m_through,
         db = m_database] {
            return ReportDocumentView::prepare(
                document(kind, *sums, company, year, through, db.clock()));
        },
        [this, ready = m_sumsArrived](ReportDocumentView::Prepared prepared) {
            m_view->setPrepared(std::move(prepared));
            // The flag was captured when the work began and so belongs to the sums this document
            // was made from. Reading m_sumsArrived here could uncover a document of empty sums if
            // the real ones came while it was being prepared.
            if (ready)
                loaded();
            // Emitted for each prepared document, also one that still lies behind the busy page.
            emit shown();
        },
        [this](std::exception_ptr error) { failed(error); });
}

} // namespace varnolt

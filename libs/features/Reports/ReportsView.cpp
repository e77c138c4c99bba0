#include "features/Reports/ReportsView.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>

#include <QHBoxLayout>
#include <QSettings>
#include <QTabWidget>

#include "features/Reports/LedgerReportViews.h"
#include "ui/Icons.h"

namespace varnolt {

namespace {

struct TabInfo
{
    ReportsView::Report report;
    std::string_view stored;
    const char* title;
    std::string_view symbol;
};

// In the order of the tabs, which is not the order of the cases.
constexpr std::array<TabInfo, 5> tabInfos{{
    {ReportsView::Report::incomeStatement, "incomeStatement", "Resultaträkning", "chart.bar.xaxis"},
    {ReportsView::Report::balanceSheet, "balanceSheet", "Balansräkning", "square.split.2x1"},
    {ReportsView::Report::trialBalance, "trialBalance", "Saldobalans", "scalemass"},
    {ReportsView::Report::generalLedger, "generalLedger", "Huvudbok", "books.vertical"},
    {ReportsView::Report::journal, "journal", "Grundbok", "list.number"},
}};

int tabIndex(ReportsView::Report report)
{
    for (std::size_t i = 0; i < tabInfos.size(); ++i)
        if (tabInfos[i].report == report)
            return static_cast<int>(i);
    return 0;
}

// The screen's toolbar row holds its actions in a nested row; items go just before it.
void insertBeforeActions(Screen& screen, QWidget* widget)
{
    auto* bar = qobject_cast<QBoxLayout*>(screen.toolbar()->layout());
    int index = bar->count();
    for (int i = 0; i < bar->count(); ++i)
        if (bar->itemAt(i)->layout()) {
            index = i;
            break;
        }
    bar->insertWidget(index, widget);
}

} // namespace

std::string_view ReportsView::storedText(Report report)
{
    return tabInfos[static_cast<std::size_t>(tabIndex(report))].stored;
}

ReportsView::Report ReportsView::reportFromStoredText(std::string_view text)
{
    for (const auto& info : tabInfos)
        if (info.stored == text)
            return info.report;
    return Report::incomeStatement;
}

ReportsView::ReportsView(const AppDatabase& database,
                         const Company& company,
                         FiscalYear year,
                         const SaveLocationPicker& picker,
                         QWidget* parent)
    : Screen(parent)
    , m_tabs(new QTabWidget)
{
    setTitle(QStringLiteral("Rapporter"));
    setSubtitle(QString::fromStdString(year.title()));
    for (const auto& info : tabInfos) {
        ReportTab* tab = nullptr;
        switch (info.report) {
        case Report::incomeStatement:
            tab = new StatementReportView(
                StatementReportView::Kind::incomeStatement, database, company, year, picker);
            break;
        case Report::balanceSheet:
            tab = new StatementReportView(
                StatementReportView::Kind::balanceSheet, database, company, year, picker);
            break;
        case Report::trialBalance:
            tab = new TrialBalanceView(database, company, year, picker);
            break;
        case Report::generalLedger:
            tab = new GeneralLedgerView(database, company, year, picker);
            break;
        case Report::journal:
            tab = new JournalView(database, company, year, picker);
            break;
        }
        m_tabs->addTab(tab, symbolIcon(info.symbol), QString::fromUtf8(info.title));
        insertBeforeActions(*this, tab->toolbarItems());
    }
    m_tabs->setDocumentMode(true);
    setContent(m_tabs);

    const QString stored = QSettings().value(QString::fromUtf8(settingsKey)).toString();
    const int initial = tabIndex(reportFromStoredText(stored.toStdString()));
    m_tabs->setCurrentIndex(initial);
    tabChosen(initial);
    connect(m_tabs, &QTabWidget::currentChanged, this, &ReportsView::tabChosen);
}

ReportsView::Report ReportsView::report() const
{
    return tabInfos[static_cast<std::size_t>(std::max(0, m_tabs->currentIndex()))].report;
}

void ReportsView::setReport(Report report)
{
    m_tabs->setCurrentIndex(tabIndex(report));
}

ReportTab& ReportsView::tab(Report report) const
{
    return *static_cast<ReportTab*>(m_tabs->widget(tabIndex(report)));
}

void ReportsView::setCompany(const Company& company)
{
    for (int i = 0; i < m_tabs->count(); ++i)
        static_cast<ReportTab*>(m_tabs->widget(i))->setCompany(company);
}

void ReportsView::tabChosen(int index)
{
    if (index < 0)
        return;
    for (int i = 0; i < m_tabs->count(); ++i)
        static_cast<ReportTab*>(m_tabs->widget(i))->toolbarItems()->setVisible(i == index);
    // Only a choice of the user is stored; opening the screen reads the preference.
    if (sender() == m_tabs)
        storeChoice(QString::fromUtf8(tabInfos[static_cast<std::size_t>(index)].stored));
}

void ReportsView::storeChoice(QString stored)
{
    // QSettings writes its file and syncs it to disk when it goes, which on a busy disk held the
    // window for hundreds of milliseconds at a tab switch. On a worker instead; the newest choice
    // wins however the workers are scheduled.
    static std::mutex storing;
    static std::atomic<std::uint64_t> newest{0};
    const std::uint64_t choice = ++newest;
    m_storing.write(
        [stored = std::move(stored), choice] {
            const std::lock_guard lock(storing);
            if (choice == newest)
                QSettings().setValue(QString::fromUtf8(settingsKey), stored);
        },
        [](const std::exception_ptr&) {
            // Not stored: the screen opens on its default tab next time.
        });
}

} // namespace varnolt

/*
 * Shows the company's fiscal years as rows and creates the year after the latest or before the
 * earliest. The list comes from a database observation that ends in delivered(), which replaces
 * m_years and rebuilds the rows. createNext() and addPrevious() pick a year from m_years, let the
 * legal form's rules compute its neighbour in proposed(), and write it through create(). The write
 * does not touch the list itself; a new year shows up when the observation delivers it.
 */
#include "features/Settings/FiscalYearsView.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/books/LegalFormRules.h"
#include "features/Settings/SettingsActionBar.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/ObservationRunner.h"
#include "ui/QtText.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

QString rowName(const Uuid& id)
{
    // Must give the same text in delivered() and in row(), which finds a year's row by this name.
    return QStringLiteral("year:") + QString::fromStdString(id.text());
}

} // namespace

FiscalYearsView::FiscalYearsView(AppDatabase database, QWidget* parent)
    : QWidget(parent)
    , m_database(std::move(database))
{
    m_alert = new ErrorAlert(this);

    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(16, 8, 16, 8);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    column->addLayout(m_rows);
    column->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);

    auto* bar = new SettingsActionBar;
    m_bar = bar;
    m_next = new QPushButton(symbolIcon("plus"), QStringLiteral("Skapa nästa räkenskapsår"));
    QIcon previousIcon = symbolIcon("calendar.badge.plus");
    // Falls back to the plain calendar when the first symbol gives a null icon, so the button is
    // not left without one.
    m_previous = new QPushButton(previousIcon.isNull() ? symbolIcon("calendar") : previousIcon,
                                 QStringLiteral("Lägg till tidigare år"));
    m_previous->setToolTip(
        QStringLiteral("För att bokföra kvitton från året innan bokföringen i Varnolt började"));
    bar->row()->addWidget(m_next);
    bar->row()->addWidget(m_previous);
    bar->row()->addStretch();
    auto* hint =
        secondaryLabel(QStringLiteral("Stängda år får sina ingående balanser från bokslutet."));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar->row()->addWidget(hint, 1);
    connect(m_next, &QPushButton::clicked, this, &FiscalYearsView::createNext);
    connect(m_previous, &QPushButton::clicked, this, &FiscalYearsView::addPrevious);
    // A new year is computed from m_years, which lacks the year being written. If the latest year
    // is 2025, a second click during the write would propose 2026 once more.
    connect(bar, &SettingsActionBar::workingChanged, this, [this](bool working) {
        m_next->setEnabled(!working);
        m_previous->setEnabled(!working);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SettingsActionBar::tab(scroll, bar));

    // Started last, because a delivery fills m_rows and an error goes to the alert's sink, so both
    // have to exist by then.
    ObservationRunner::observe(
        this,
        [observed = m_database] { return observed.observeFiscalYears(); },
        m_alert->sink(),
        [this](std::vector<FiscalYear> years) { delivered(std::move(years)); });
}

void FiscalYearsView::delivered(std::vector<FiscalYear> years)
{
    m_years = std::move(years);
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            // The old row stays a child until it is really deleted. Without its name, row() finds
            // the new row of the same year.
            old->setObjectName(QString{});
            old->deleteLater();
        }
        delete item;
    }
    // Rows follow the delivered order; nothing is sorted here.
    for (const FiscalYear& year : m_years) {
        auto* line = new QWidget;
        line->setObjectName(rowName(year.id));
        auto* columns = new QHBoxLayout(line);
        columns->setContentsMargins(0, 4, 0, 4);
        auto* texts = new QVBoxLayout;
        auto* heading = textLabel(QString::fromStdString(year.title()));
        heading->setObjectName(QStringLiteral("title"));
        QFont headline = heading->font();
        headline.setBold(true);
        heading->setFont(headline);
        texts->addWidget(heading);
        auto* days =
            secondaryLabel(QString::fromStdString(year.start.description()) + QStringLiteral(" – ")
                           + QString::fromStdString(year.end.description()));
        days->setObjectName(QStringLiteral("days"));
        setTextStyle(days, TextStyle::caption);
        texts->addWidget(days);
        columns->addLayout(texts);
        columns->addStretch();
        auto* status = secondaryLabel(qs(title(year.status)));
        status->setObjectName(QStringLiteral("status"));
        columns->addWidget(status);
        auto* balances = new QPushButton(QStringLiteral("Ingående balanser…"));
        balances->setObjectName(QStringLiteral("openingBalances"));
        // Disabled rather than left out, so openingBalancesButton() finds a button in a closed
        // year's row too.
        balances->setEnabled(year.status != FiscalYearStatus::closed);
        // The handler keeps its own copy of the year, because the next delivery replaces m_years
        // and would leave a reference dangling.
        connect(balances, &QPushButton::clicked, this, [this, year] { openOpeningBalances(year); });
        columns->addWidget(balances);
        m_rows->addWidget(line);
    }
}

QWidget* FiscalYearsView::row(const Uuid& yearId) const
{
    return findChild<QWidget*>(rowName(yearId));
}

QPushButton* FiscalYearsView::openingBalancesButton(const Uuid& yearId) const
{
    const QWidget* line = row(yearId);
    return line ? line->findChild<QPushButton*>(QStringLiteral("openingBalances")) : nullptr;
}

void FiscalYearsView::createNext()
{
    // With no years, max_element would return the end iterator, which must not be dereferenced.
    // There is also no year to continue from.
    if (m_years.empty())
        return;
    // The first of the latest starts, in the delivered order.
    const auto latest = std::max_element(
        m_years.begin(), m_years.end(), [](const FiscalYear& a, const FiscalYear& b) {
            return a.start < b.start;
        });
    // Capturing by reference works because proposed() calls the function before it returns. The
    // legal form is read at this moment, so a change through setLegalForm() applies from the next
    // click.
    proposed([&] { return rules(m_legalForm).nextYear(*latest); });
}

void FiscalYearsView::addPrevious()
{
    if (m_years.empty())
        return;
    // Compares the starts instead of taking the last element, so the choice does not rest on the
    // delivered order. With starts in 2024, 2023 and 2025, the year from 2023 is passed to
    // previousYear().
    const auto earliest = std::min_element(
        m_years.begin(), m_years.end(), [](const FiscalYear& a, const FiscalYear& b) {
            return a.start < b.start;
        });
    proposed([&] { return rules(m_legalForm).previousYear(*earliest); });
}

void FiscalYearsView::proposed(const std::function<FiscalYear()>& year)
{
    // The legal form may find no valid year there (a limited company's first year that starts
    // mid-month has none right before it): that is a refusal to show, not a year to write.
    std::optional<FiscalYear> made;
    // Only the computation is inside the try. Failures of the write come later, through the
    // callback in create().
    try {
        made = year();
    } catch (...) {
        m_alert->setError(std::current_exception(),
                          QStringLiteral("Kan inte skapa räkenskapsåret"));
        return;
    }
    // made holds a value here, since the catch branch returns.
    create(*made);
}

void FiscalYearsView::create(const FiscalYear& year)
{
    // The write works on copies of the database and the year, so it does not depend on the
    // caller's reference staying valid.
    m_bar->runWrite(
        QStringLiteral("Skapar räkenskapsåret…"),
        [database = m_database, year] { database.create(year); },
        [this](std::exception_ptr error) {
            // A null error means success. Nothing more is done then, as the observation brings the
            // new row.
            if (error)
                m_alert->setError(error, QStringLiteral("Kan inte skapa räkenskapsåret"));
        });
}

OpeningBalancesEditor* FiscalYearsView::openOpeningBalances(const FiscalYear& year)
{
    auto* editor = new OpeningBalancesEditor(m_database, year, this);
    editor->setFilePicker(m_picker);
    // The editor deletes itself when closed, and m_editor then turns null. A caller that keeps the
    // returned plain pointer gets no such notice and must not use it after the close.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = editor;
    editor->open();
    return editor;
}

} // namespace varnolt

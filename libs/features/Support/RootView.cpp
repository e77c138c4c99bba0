/*
 * Fills the window with one of four pages: loading, setup, unreadable, or a sidebar beside a
 * detail screen. Three database observations deliver the company, the fiscal years and the inbox
 * into members, and content() derives the page from what has arrived or failed. Sidebar clicks,
 * the year picker, select() and selectYear() change the chosen item or year and end in
 * rebuildDetail(), which replaces the detail when the item or the year's id differs from what
 * stands there. Programmatic changes to the sidebar and the picker block signals, so that they
 * don't come back as choices of the user.
 */
#include "features/Support/RootView.h"

#include <algorithm>
#include <exception>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include "features/Support/Screen.h"
#include "features/Support/StartupProblem.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/LoadingState.h"
#include "ui/ObservationRunner.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// Every row's label starts one icon's width in. An icon the theme lacks comes from the style in
// the sizes it has, and the item view would make room for that size, not the sidebar's.
class SidebarDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base call overwrites decorationSize with what the icon offers, so the view's size is
    // saved before it and put back after. Rows without an icon, such as the section headings, keep
    // the base result. Public here, though protected in the base, because rowLabelRect() calls it.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        const QSize wanted = option->decorationSize;
        QStyledItemDelegate::initStyleOption(option, index);
        if ((option->features & QStyleOptionViewItem::HasDecoration) && wanted.isValid())
            option->decorationSize = wanted;
    }
};

// Holds the SidebarItem as an int on both the title and the badge of a row. Section headings carry
// no value under it, which is how sidebarClicked() tells them apart.
constexpr int itemRole = Qt::UserRole + 1;

} // namespace

// A choice that is still in the list wins, then the first year that contains today, then the first
// in the list, and nothing for an empty list. With 2023 and 2024 listed in that order, a day in
// 2025 and no choice, 2023 is the result; a choice of 2024 stays 2024 whatever the day.
std::optional<Uuid>
chooseFiscalYear(const std::vector<FiscalYear>& years, const std::optional<Uuid>& chosen, Day today)
{
    if (chosen && std::any_of(years.begin(), years.end(), [&](const FiscalYear& y) {
            return y.id == *chosen;
        }))
        return chosen;
    for (const auto& year : years) {
        if (year.contains(today))
            return year.id;
    }
    if (years.empty())
        return std::nullopt;
    return years.front().id;
}

// The setup page is made from m_context, the screens from m_mainContext, a copy that takes on the
// company's legal form when the company is delivered.
RootView::RootView(WindowContext context, ScreenFactory factory, QWidget* parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_mainContext(m_context)
    , m_factory(std::move(factory))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    // Has to be the first page added: showContent() reaches it by index 0 and the other pages by
    // pointer.
    m_stack->addWidget(new LoadingState(m_stack));

    // Main: the sidebar column and the detail column.
    m_split = new QSplitter(Qt::Horizontal, m_stack);
    m_split->setChildrenCollapsible(false);
    auto* column = new QWidget(m_split);
    column->setMinimumWidth(190);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    m_model = new QStandardItemModel(this);
    m_sidebar = new QTreeView(column);
    m_sidebar->setModel(m_model);
    m_sidebar->setHeaderHidden(true);
    m_sidebar->setRootIsDecorated(false);
    m_sidebar->setItemsExpandable(false);
    m_sidebar->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setIconSize(QSize(18, 18));
    m_sidebar->setItemDelegate(new SidebarDelegate(m_sidebar));
    // A heading is started when the section text differs from that of the row before, so the rows
    // of one section must stand next to each other in sidebarRows(); a section split in two would
    // get two headings.
    QStandardItem* section = nullptr;
    for (const SidebarRow& row : sidebarRows()) {
        const QString sectionTitle = QString::fromUtf8(row.section);
        if (!section || section->text() != sectionTitle) {
            section = new QStandardItem(sectionTitle);
            section->setSelectable(false);
            QFont font = section->font();
            font.setBold(true);
            section->setFont(font);
            section->setForeground(QPalette().brush(QPalette::PlaceholderText));
            // Fills the badge column of the heading, so that this cell can't be selected either.
            auto* spacer = new QStandardItem;
            spacer->setSelectable(false);
            m_model->appendRow({section, spacer});
        }
        // The legal form is not known yet, so the titles start out as those of a sole
        // proprietorship; updateSidebarTitles() corrects the tax form row once the company
        // arrives.
        auto* title =
            new QStandardItem(sidebarIcon(row), sidebarTitle(row, LegalForm::soleProprietorship));
        title->setData(static_cast<int>(row.item), itemRole);
        // Carries the same item as the title, so a click in either column leads to the same
        // screen.
        auto* badge = new QStandardItem;
        badge->setData(static_cast<int>(row.item), itemRole);
        badge->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        section->appendRow({title, badge});
    }
    // Has to follow the loop, since it opens the rows that exist now. The user can't fold them
    // again, as setItemsExpandable(false) is set above.
    m_sidebar->expandAll();
    // Without this the last column, the badges, would take the spare width that the titles are
    // meant to have.
    m_sidebar->header()->setStretchLastSection(false);
    m_sidebar->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_sidebar->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    connect(m_sidebar->selectionModel(),
            &QItemSelectionModel::currentRowChanged,
            this,
            [this](const QModelIndex& current) { sidebarClicked(current); });
    columnLayout->addWidget(m_sidebar, 1);

    auto* pickerBox = new QWidget(column);
    auto* pickerLayout = new QVBoxLayout(pickerBox);
    pickerLayout->setContentsMargins(10, 10, 10, 10);
    auto* pickerLabel = textLabel(QStringLiteral("Räkenskapsår"), pickerBox);
    pickerLabel->setAlignment(Qt::AlignCenter);
    pickerLayout->addWidget(pickerLabel);
    m_yearPicker = new QComboBox(pickerBox);
    m_yearPicker->setAccessibleName(QStringLiteral("Räkenskapsår"));
    pickerLabel->setBuddy(m_yearPicker);
    pickerLayout->addWidget(m_yearPicker);
    connect(m_yearPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 while nothing is chosen. A row of the picker is the position of the year
        // in m_years, which holds because updateYearPicker() fills it in that order.
        if (m_updatingPicker || index < 0 || index >= static_cast<int>(m_years.size()))
            return;
        selectYear(m_years[static_cast<std::size_t>(index)].id);
    });
    columnLayout->addWidget(pickerBox);

    m_detailStack = new QStackedWidget(m_split);
    m_split->addWidget(column);
    m_split->addWidget(m_detailStack);
    // Extra width goes to the detail column; the sidebar, with factor 0, keeps its width when the
    // window grows.
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({210, 990});
    m_stack->addWidget(m_split);

    m_error = new ErrorAlert(this);
    const AppDatabase database = m_context.database;
    // A company never read is told on the page as well as in the alert: a busy bar would wait for
    // a read that a damaged file refuses for good. A file refused as a whole is told on the page
    // in place of the company at any time: no screen goes on showing its figures.
    const auto unread = [this, alert = m_error->sink()](bool company) {
        return [this, alert, company](const std::exception_ptr& error) {
            const bool refused = ErrorAlert::refusesTheOpenFile(error);
            // A failed read of the company changes the page until the first delivery; after that
            // its figures stay and the alert tells the error. Failed reads of years or inbox
            // change the page just when the whole file is refused, and not again while
            // m_fileRefused is set.
            if ((company && !m_hasLoaded) || (refused && !m_fileRefused)) {
                m_fileRefused = refused;
                m_unreadableReason = QString::fromStdString(startupReason(error));
                // A page that exists already has the earlier reason on it; one not yet made gets
                // the reason from showContent().
                if (m_unreadablePage)
                    m_unreadablePage->setDescription(m_unreadableReason);
                showContent();
            }
            alert(error);
        };
    };
    ObservationRunner::observe(
        this,
        [database] { return database.observeCompany(); },
        unread(true),
        [this](std::optional<Company> company) { companyDelivered(std::move(company)); });
    ObservationRunner::observe(
        this,
        [database] { return database.observeFiscalYears(); },
        unread(false),
        [this](std::vector<FiscalYear> years) { yearsDelivered(std::move(years)); });
    ObservationRunner::observe(
        this,
        [database] { return database.observeInbox(); },
        unread(false),
        [this](const std::vector<Attachment>& inbox) {
            inboxDelivered(static_cast<std::int64_t>(inbox.size()));
        });
    showContent();
}

RootView::~RootView() = default;

// The order of the checks matters. A refused file hides even a company that was loaded. The reason
// counts only while nothing has loaded, so a company delivered after an ordinary failure leads to
// the main page although the reason is still set.
RootView::Content RootView::content() const
{
    if (m_fileRefused)
        return Content::unreadable;
    if (!m_hasLoaded)
        return m_unreadableReason.isEmpty() ? Content::loading : Content::unreadable;
    return m_company ? Content::main : Content::setup;
}

// Looks the id up in the latest list, so the result has that list's values, and is empty when the
// id is no longer there.
std::optional<FiscalYear> RootView::selectedYear() const
{
    if (!m_selectedYearId)
        return std::nullopt;
    for (const auto& year : m_years) {
        if (year.id == *m_selectedYearId)
            return year;
    }
    return std::nullopt;
}

Screen* RootView::currentScreen() const
{
    return qobject_cast<Screen*>(m_detail.data());
}

// The legal form must be in m_mainContext before showContent(), which may build a screen from it.
// No company means the setup page. A later delivery leaves the standing screen in place, because
// rebuildDetail() compares item and year; companyChanged is what announces the new values.
void RootView::companyDelivered(std::optional<Company> company)
{
    m_company = std::move(company);
    m_hasLoaded = true;
    if (m_company) {
        m_mainContext.legalForm = m_company->legalForm;
        updateSidebarTitles();
        emit companyChanged(*m_company);
    }
    emit titleChanged(windowTitleText());
    showContent();
}

// The choice is made anew against each list: a selected year that has disappeared gives way to
// today's. m_yearsRead must be set before rebuildDetail(), which otherwise holds back the page for
// a missing year.
void RootView::yearsDelivered(std::vector<FiscalYear> years)
{
    m_years = std::move(years);
    m_yearsRead = true;
    m_selectedYearId =
        chooseFiscalYear(m_years, m_selectedYearId, Day::today(m_context.database.clock()));
    updateYearPicker();
    rebuildDetail();
}

void RootView::inboxDelivered(std::int64_t count)
{
    m_inboxCount = count;
    if (QStandardItem* row = rowItem(SidebarItem::attachments)) {
        QStandardItem* badge = row->parent()->child(row->row(), 1);
        // Three attachments show as "3", an empty inbox as no text instead of a zero.
        badge->setText(count > 0 ? QString::number(count) : QString());
    }
}

// Without an item the sidebar is cleared and rebuildDetail() falls back to the overview.
void RootView::select(std::optional<SidebarItem> item)
{
    m_selection = item;
    QStandardItem* row = item ? rowItem(*item) : nullptr;
    const QModelIndex index = row ? row->index() : QModelIndex();
    if (m_sidebar->currentIndex() != index) {
        // Keeps the change from reaching sidebarClicked(). The view misses the signals too and
        // would not repaint its rows, hence the update of the viewport below.
        const QSignalBlocker blocker(m_sidebar->selectionModel());
        if (index.isValid())
            m_sidebar->setCurrentIndex(index);
        else
            m_sidebar->selectionModel()->clear();
        m_sidebar->viewport()->update();
    }
    rebuildDetail();
}

void RootView::selectYear(const Uuid& id)
{
    // An id outside the list is ignored, so the year on show stays as it is.
    if (std::none_of(
            m_years.begin(), m_years.end(), [&](const FiscalYear& y) { return y.id == id; }))
        return;
    m_selectedYearId = id;
    updateYearPicker();
    rebuildDetail();
}

void RootView::sidebarClicked(const QModelIndex& index)
{
    const QVariant item = index.data(itemRole);
    // An invalid index also gives an invalid QVariant, as a heading does, so it is tested first: a
    // cleared sidebar resets the selection, while a heading leaves selection and screen untouched.
    if (!index.isValid()) {
        m_selection.reset();
        rebuildDetail();
        return;
    }
    if (!item.isValid())
        return; // a section heading
    m_selection = static_cast<SidebarItem>(item.toInt());
    rebuildDetail();
}

void RootView::showContent()
{
    switch (content()) {
    case Content::loading:
        m_stack->setCurrentIndex(0);
        break;
    case Content::setup:
        // Made when first needed and then kept in the stack, which owns it. An empty callback and
        // one that returns null both end in the built-in welcome page.
        if (!m_setupPage) {
            m_setupPage = m_factory.setup ? m_factory.setup(m_context) : nullptr;
            if (!m_setupPage)
                m_setupPage = new EmptyState("building.columns",
                                             QStringLiteral("Välkommen till Varnolt"),
                                             QStringLiteral("Här lägger du upp ditt företag."));
            m_stack->addWidget(m_setupPage);
        }
        m_stack->setCurrentWidget(m_setupPage);
        break;
    case Content::unreadable:
        if (!m_unreadablePage) {
            m_unreadablePage = new EmptyState("exclamationmark.triangle",
                                              QStringLiteral("Företaget kan inte läsas"),
                                              m_unreadableReason);
            m_stack->addWidget(m_unreadablePage);
        }
        m_stack->setCurrentWidget(m_unreadablePage);
        break;
    case Content::main:
        m_stack->setCurrentWidget(m_split);
        // Brings the sidebar in line with a selection it does not show yet. select() rebuilds the
        // detail itself; the call below then finds nothing to change, but is needed when this
        // branch is skipped.
        if (!m_sidebar->currentIndex().isValid() && m_selection)
            select(m_selection);
        rebuildDetail();
        break;
    }
}

void RootView::rebuildDetail()
{
    // Calls that come before the main page is due do nothing, as showContent() calls again when it
    // is. Past this check m_company has a value, which the request below relies on.
    if (content() != Content::main)
        return;
    const std::optional<FiscalYear> year = selectedYear();
    const SidebarItem item = m_selection.value_or(SidebarItem::overview);
    // A focus inside the screen that goes would pass on to the next widget that takes it, the
    // first button of the new screen, which Return would then press: it goes to the sidebar, where
    // screens are chosen, instead.
    if (QWidget* focused = window()->focusWidget(); m_detail && m_detail->isAncestorOf(focused))
        m_sidebar->setFocus(Qt::OtherFocusReason);
    if (!year) {
        // The company row often comes before the years: that there is no year is known only once
        // they are read, and the screen is built then.
        if (!m_yearsRead || (m_detail && m_builtPlaceholder))
            return;
        if (m_detail)
            m_detail->deleteLater();
        m_detail =
            new EmptyState("calendar",
                           QStringLiteral("Inget räkenskapsår"),
                           QStringLiteral("Skapa ett räkenskapsår under Inställningar (Ctrl+,)."),
                           m_detailStack);
        m_builtPlaceholder = true;
        m_builtItem.reset();
        m_builtYear.reset();
    } else {
        // A new list of years with the same selected id keeps the screen and what the user has
        // done in it. Only the id is compared, so changed dates of the year build nothing new.
        if (m_detail && !m_builtPlaceholder && m_builtItem == item && m_builtYear == year->id)
            return;
        // The call may come from inside the old screen, through the callback it was given to open
        // another item, so the screen has to live until control is back in the event loop.
        if (m_detail)
            m_detail->deleteLater();
        QWidget* screen = nullptr;
        if (m_factory.screen) {
            // The screen may keep the callback; once this view is gone, calling it does nothing.
            QPointer<RootView> guard(this);
            ScreenRequest request{item,
                                  m_mainContext,
                                  *m_company,
                                  *year,
                                  m_years,
                                  [guard](SidebarItem target) {
                                      if (guard)
                                          guard->select(target);
                                  },
                                  this};
            screen = m_factory.screen(request);
        }
        if (!screen) {
            QString title;
            for (const SidebarRow& row : sidebarRows()) {
                if (row.item == item)
                    title = sidebarTitle(row, m_mainContext.legalForm);
            }
            screen = placeholderScreen(title,
                                       QStringLiteral("Den här delen av Varnolt är inte klar än."));
        }
        m_detail = screen;
        m_builtPlaceholder = false;
        m_builtItem = item;
        m_builtYear = year->id;
    }
    // Adding a widget does not bring it to the front while another is current, so it is made
    // current as well. The stack becomes its parent.
    m_detailStack->addWidget(m_detail);
    m_detailStack->setCurrentWidget(m_detail);
    emit detailChanged();
}

void RootView::updateSidebarTitles()
{
    if (QStandardItem* row = rowItem(SidebarItem::taxForm)) {
        for (const SidebarRow& r : sidebarRows()) {
            if (r.item == SidebarItem::taxForm)
                row->setText(sidebarTitle(r, m_mainContext.legalForm));
        }
    }
}

// Clearing, adding and setting the index would each report a change and lead back through
// selectYear() to this method. The index is set after the loop because a combo box makes the first
// row added current by itself. With the second of three years selected it becomes 1; with none it
// stays -1 and the box shows no year.
void RootView::updateYearPicker()
{
    const QSignalBlocker blocker(m_yearPicker);
    m_updatingPicker = true;
    m_yearPicker->clear();
    int current = -1;
    for (std::size_t i = 0; i < m_years.size(); ++i) {
        m_yearPicker->addItem(QString::fromStdString(m_years[i].title()));
        if (m_selectedYearId && m_years[i].id == *m_selectedYearId)
            current = static_cast<int>(i);
    }
    m_yearPicker->setCurrentIndex(current);
    m_updatingPicker = false;
}

// Gives the title cell, in column 0; the badge is its sibling in column 1. Null when the sidebar
// has no row for the item.
QStandardItem* RootView::rowItem(SidebarItem item) const
{
    for (int s = 0; s < m_model->rowCount(); ++s) {
        QStandardItem* section = m_model->item(s);
        for (int r = 0; r < section->rowCount(); ++r) {
            QStandardItem* row = section->child(r, 0);
            if (row->data(itemRole).toInt() == static_cast<int>(item))
                return row;
        }
    }
    return nullptr;
}

QString RootView::rowTitle(SidebarItem item) const
{
    QStandardItem* row = rowItem(item);
    return row ? row->text() : QString();
}

// Repeats the view's own preparation of a row to find where its text is drawn, in viewport
// coordinates. The icon size must be set before initStyleOption(), which restores the size it is
// handed, and the rectangle after initFrom(), which sets it to that of the whole widget. The cast
// holds because the constructor installs a SidebarDelegate.
QRect RootView::rowLabelRect(SidebarItem item) const
{
    const QModelIndex index = rowItem(item)->index();
    QStyleOptionViewItem option;
    option.initFrom(m_sidebar);
    option.widget = m_sidebar;
    option.decorationSize = m_sidebar->iconSize();
    option.rect = m_sidebar->visualRect(index);
    static_cast<const SidebarDelegate*>(m_sidebar->itemDelegate())->initStyleOption(&option, index);
    return m_sidebar->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, m_sidebar);
}

// Empty both for an item without a row and for a row whose badge shows nothing.
QString RootView::rowBadge(SidebarItem item) const
{
    QStandardItem* row = rowItem(item);
    return row ? row->parent()->child(row->row(), 1)->text() : QString();
}

QString RootView::windowTitleText() const
{
    return m_company ? QString::fromStdString(m_company->name) : QString();
}

} // namespace varnolt

#pragma once

#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/foundation/Uuid.h"
#include "features/Support/ScreenFactory.h"
#include "features/Support/SidebarItem.h"
#include "features/Support/WindowContext.h"

class QComboBox;
class QModelIndex;
class QSplitter;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace varnolt {

class EmptyState;
class ErrorAlert;
class Screen;

// The year the screens show after a delivery of the fiscal years (newest first): the chosen one
// while the list holds it, else the one that contains today, else the newest; none without years.
std::optional<Uuid> chooseFiscalYear(const std::vector<FiscalYear>& years,
                                     const std::optional<Uuid>& chosen,
                                     Day today);

// The main window's content for one open company: a progress bar until the company row has been
// read, the first-run set-up while there is none, else the sidebar of screens with the fiscal-year
// picker under it and the selected screen for the selected year. It follows the company, the
// fiscal years and the inbox; a failed observation shows its error and stays stopped.
class RootView : public QWidget
{
    Q_OBJECT

public:
    RootView(WindowContext context, ScreenFactory factory, QWidget* parent = nullptr);
    ~RootView() override;

    // `unreadable`: the company could not be read at all (its file found damaged before the first
    // read), or its file was refused as a whole later (found damaged, replaced); the page says
    // why.
    enum class Content { loading, setup, main, unreadable };
    Content content() const;

    const std::optional<Company>& company() const { return m_company; }

    const std::vector<FiscalYear>& years() const { return m_years; }

    std::optional<FiscalYear> selectedYear() const;

    std::optional<SidebarItem> selection() const { return m_selection; }

    std::int64_t inboxCount() const { return m_inboxCount; }

    // As a click on the sidebar row (absent: no row, the overview shows).
    void select(std::optional<SidebarItem> item);
    // As a choice in the picker; an id not in the list is ignored.
    void selectYear(const Uuid& id);

    // The screen in the detail column, or the placeholder; null outside the main content and until
    // the years have been read.
    QWidget* detail() const { return m_detail; }

    // The detail as a Screen, when it is one (its New item feeds "Ny").
    Screen* currentScreen() const;

    QTreeView* sidebar() const { return m_sidebar; }

    QComboBox* yearPicker() const { return m_yearPicker; }

    QSplitter* splitter() const { return m_split; }

    ErrorAlert* errorAlert() const { return m_error; }

    // The sidebar row's title and badge texts, for the given item.
    QString rowTitle(SidebarItem item) const;
    QString rowBadge(SidebarItem item) const;
    // Where the sidebar draws the row's label, in its viewport.
    QRect rowLabelRect(SidebarItem item) const;

    // The company name, or empty before a company exists.
    QString windowTitleText() const;

signals:
    void companyChanged(const Company& company);
    void titleChanged(const QString& title);
    // The detail column holds another widget.
    void detailChanged();

private:
    void companyDelivered(std::optional<Company> company);
    void yearsDelivered(std::vector<FiscalYear> years);
    void inboxDelivered(std::int64_t count);
    void showContent();
    void rebuildDetail();
    void updateSidebarTitles();
    void updateYearPicker();
    void sidebarClicked(const QModelIndex& index);
    QStandardItem* rowItem(SidebarItem item) const;

    WindowContext m_context;
    WindowContext m_mainContext;
    ScreenFactory m_factory;
    std::optional<Company> m_company;
    bool m_hasLoaded = false;
    std::vector<FiscalYear> m_years;
    bool m_yearsRead = false;
    std::optional<Uuid> m_selectedYearId;
    std::optional<SidebarItem> m_selection = SidebarItem::overview;
    std::int64_t m_inboxCount = 0;
    // What the detail column was built for.
    std::optional<SidebarItem> m_builtItem;
    std::optional<Uuid> m_builtYear;
    bool m_builtPlaceholder = false;

    ErrorAlert* m_error = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_setupPage = nullptr;
    EmptyState* m_unreadablePage = nullptr;
    QString m_unreadableReason;
    // The open file was refused as a whole: the page stays for good.
    bool m_fileRefused = false;
    QSplitter* m_split = nullptr;
    QTreeView* m_sidebar = nullptr;
    QStandardItemModel* m_model = nullptr;
    QComboBox* m_yearPicker = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    QPointer<QWidget> m_detail;
    bool m_updatingPicker = false;
};

} // namespace varnolt

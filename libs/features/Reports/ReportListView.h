#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractItemModel>
#include <QStringList>
#include <QWidget>

#include "features/Reports/ReportRows.h"

class QAbstractScrollArea;
class QHeaderView;
class QStackedLayout;

namespace varnolt {

class EmptyState;
class SectionRowsView;

// The sections of a ledger list as one flat list: each section's header row, then its rows. Flat,
// because a view lays out every expanded node of a tree up front, and a year's journal has a
// section per voucher. Read-only; replaced whole with every new value, or grown at its end while a
// long report is being made.
class ReportSectionModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // One column per title (a title may be empty); the amounts' titles stand at the right.
    ReportSectionModel(QStringList titles, QList<bool> amounts, QObject* parent = nullptr);
    ~ReportSectionModel() override;

    void setSections(std::vector<ReportSection> sections);
    void appendSections(std::vector<ReportSection> sections);
    // Takes `whole`, which begins with the sections shown: the rows after them are added. The
    // vectors change hands whole, so a year's journal costs the main thread no more than a page.
    void growTo(SectionRows whole);

    const std::vector<ReportSection>& sections() const { return m_sections; }

    // The section whose header row `index` is, for the header painter; null for other rows.
    const ReportSection* section(const QModelIndex& index) const;

    // The longest text of each amount column's rows so far, by its bytes (empty for the other
    // columns): the amount that widens its column.
    const std::vector<std::string>& longestAmounts() const { return m_longest; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant
    headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // The section and the row within it (-1: its header) of a flat row.
    std::pair<std::size_t, int> locate(int row) const;
    void noteLongest(std::span<const ReportSection> sections);

    QStringList m_titles;
    QList<bool> m_amounts;
    std::vector<ReportSection> m_sections;
    // The flat row of each section's header, and the row count at the end.
    std::vector<int> m_starts{0};
    std::vector<std::string> m_longest;
};

// A list of sections, every section open, with a placeholder while there is none. Columns have
// fixed widths except one that takes the rest; an amount column widens to hold its widest amount
// whole, with its sign, taking the room from that one. Only the rows in sight are laid out and
// painted, so a list of millions of rows costs no more to show, grow or close than a short one.
class ReportListView : public QWidget
{
    Q_OBJECT

public:
    struct Column
    {
        // 0: takes the remaining width.
        int width = 0;
        // Over the column; the amounts' columns say what they hold.
        QString title = {};
        bool amounts = false;
    };

    ReportListView(std::vector<Column> columns,
                   std::string_view emptySymbol,
                   const QString& emptyTitle,
                   QWidget* parent = nullptr);

    // The placeholder shows while there is no section, or as `placeholder` says.
    void setSections(std::vector<ReportSection> sections,
                     std::optional<bool> placeholder = std::nullopt);
    // Adds sections after those shown, keeping the place the user scrolled to.
    void appendSections(std::vector<ReportSection> sections);
    // The same, given every section, the shown ones first (ReportSectionModel::growTo).
    void growTo(SectionRows whole);

    const ReportSectionModel& model() const { return *m_model; }

    // The rows as shown, scrolled by their vertical scroll bar.
    QAbstractScrollArea* rows() const;

    // The column titles over the rows; hidden when no column has one.
    QHeaderView* header() const;

    // Scrolls so that the flat row `row` is in sight.
    void scrollToRow(int row);

    bool showsPlaceholder() const;

    // The texts a section's header row shows at the list's width, as drawn: the counterparty
    // first, then the parts from the left; a shortened one ends in "…".
    QStringList headerTexts(std::size_t section) const;

private:
    void fitAmountColumns();

    std::vector<Column> m_columns;
    ReportSectionModel* m_model;
    SectionRowsView* m_rows;
    EmptyState* m_empty;
    QStackedLayout* m_stack;
};

} // namespace varnolt

/*
 * Shows a report of many sections as one flat list, in which a section's header takes one row and
 * its lines take the rows below. ReportSectionModel holds the sections and the row number each
 * starts at, SectionRowsView paints just the rows in sight, and ReportListView joins them and can
 * show a placeholder instead. New sections go from ReportListView into the model, whose signals
 * make the rows view lay itself out again; the longest amounts the model noted then set the column
 * widths. Replacing the sections measures those amounts afresh, while appending or growing adds to
 * what was noted before.
 */
#include "features/Reports/ReportListView.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeView>

#include "ui/Background.h"
#include "ui/EmptyState.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// Keeps the size of `base` and replaces the family and the weight. Painting, eliding and the
// fitting of amount columns all take their font from here, so a change applies to the measured and
// the drawn text alike.
QFont cellFont(const QFont& base, bool bold)
{
    // Digits of one width, as in the printed reports.
    QFont font = base;
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setBold(bold);
    return font;
}

// A text of a section's header as the row shows it: shortened to its room, in its font.
struct HeaderText
{
    QString text;
    // For the trailing text this is the room of the whole row, in which the text is aligned to the
    // right; for a part it is what the texts before it left over.
    QRect rect;
    QFont font;
    Qt::Alignment alignment;
    bool secondary = false;
};

// Lays out a section's header across the whole row: its parts from the left, the trailing text at
// the right in the secondary style.
std::vector<HeaderText>
layOutSectionHeader(const QRect& row, const QFont& base, const ReportSection& section)
{
    // The trailing text comes first in the result although it stands last in the row, because its
    // width has to be known before the parts get their room.
    std::vector<HeaderText> shown;
    QRect rect = row.adjusted(4, 0, -8, 0);
    if (!section.trailing.empty()) {
        // The trailing text (a voucher's counterparty) takes what the parts leave, and at least
        // a third of the row.
        // Widths rounded up: eliding measures in fractions of a pixel, and a text given its
        // rounded-down width would lose its last letters.
        const auto advance = [](const QFont& font, const QString& text) {
            return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
        };
        int parts = 0;
        for (const auto& part : section.header)
            parts += advance(cellFont(base, part.bold), QString::fromStdString(part.text)) + 12;
        const QFont font = cellFont(base, false);
        const QFontMetrics metrics(font);
        const QString trailing = QString::fromStdString(section.trailing);
        // With 300 pixels of room and parts of 100 and 60, `parts` is 112 + 72 = 184, so a
        // trailing text of 150 gets max(100, 300 - 184 - 12) = 104 and is elided. The parts are
        // left 300 - 104 - 12 = 184, just what they need. A trailing text shorter than its share
        // takes only its own width.
        const int width = std::min(advance(font, trailing),
                                   std::max(rect.width() / 3, rect.width() - parts - 12));
        shown.push_back({metrics.elidedText(trailing, Qt::ElideRight, width),
                         rect,
                         font,
                         Qt::AlignRight | Qt::AlignVCenter,
                         true});
        rect.setRight(rect.right() - width - 12);
    }
    for (const auto& part : section.header) {
        // Parts that find no room left are dropped whole; the row's tooltip still names them.
        if (rect.width() <= 0)
            break;
        const QFont font = cellFont(base, part.bold);
        const QFontMetrics metrics(font);
        const QString text =
            metrics.elidedText(QString::fromStdString(part.text), Qt::ElideRight, rect.width());
        shown.push_back({text, rect, font, Qt::AlignLeft | Qt::AlignVCenter});
        // Moves on by the width of the text as elided, not of the full one, plus the gap of 12
        // that was counted for the trailing text above.
        rect.setLeft(rect.left() + metrics.horizontalAdvance(text) + 12);
    }
    return shown;
}

// Draws a section's header across the whole row. Drawn per row rather than through spanned cells,
// which cost the main thread a persistent index per section on every reset.
void paintSectionHeader(QPainter* painter,
                        const QStyleOptionViewItem& option,
                        const ReportSection& section)
{
    painter->save();
    for (const HeaderText& shown : layOutSectionHeader(option.rect, option.font, section)) {
        painter->setFont(shown.font);
        painter->setPen(shown.secondary ? secondaryColor(option.palette)
                                        : option.palette.color(QPalette::Text));
        painter->drawText(shown.rect, static_cast<int>(shown.alignment), shown.text);
    }
    painter->restore();
}

// A section's header as one line, for its tooltip where the row shortens it.
QString sectionText(const ReportSection& section)
{
    QStringList parts;
    for (const auto& part : section.header)
        parts << QString::fromStdString(part.text);
    if (!section.trailing.empty())
        parts << QString::fromStdString(section.trailing);
    return parts.join(QStringLiteral("  "));
}

} // namespace

// `titles` and `amounts` run in parallel: `amounts[i]` decides whether the title of column i is
// aligned to the right and whether the longest text of that column is noted.
ReportSectionModel::ReportSectionModel(QStringList titles, QList<bool> amounts, QObject* parent)
    : QAbstractItemModel(parent)
    , m_titles(std::move(titles))
    , m_amounts(std::move(amounts))
{}

ReportSectionModel::~ReportSectionModel()
{
    // A year's journal is many small allocations; closing the screen should not wait for them.
    BackgroundWork::release(std::make_shared<std::vector<ReportSection>>(std::move(m_sections)));
}

// Keeps the longest text per amount column over repeated calls, so sections can be noted piece by
// piece; setSections clears it first. Length is the size of the string and not its width in
// pixels, which spares measuring a font for each cell and serves because the digits are of one
// width.
void ReportSectionModel::noteLongest(std::span<const ReportSection> sections)
{
    m_longest.resize(static_cast<std::size_t>(m_titles.size()));
    for (const ReportSection& section : sections) {
        for (const ReportRow& row : section.rows) {
            for (std::size_t i = 0; i < row.cells.size() && i < m_longest.size(); ++i) {
                if (m_amounts.value(static_cast<qsizetype>(i))
                    && row.cells[i].text.size() > m_longest[i].size())
                    m_longest[i] = row.cells[i].text;
            }
        }
    }
}

// The amounts are noted before the sections are moved from, and the start rows are counted before
// the reset begins, so between beginResetModel and endResetModel there are just two swaps.
void ReportSectionModel::setSections(std::vector<ReportSection> sections)
{
    m_longest.clear();
    noteLongest(sections);
    SectionRows made(std::move(sections));
    beginResetModel();
    std::swap(m_sections, made.sections);
    std::swap(m_starts, made.starts);
    endResetModel();
    // The old sections can be many; they are freed off the main thread.
    BackgroundWork::release(std::make_shared<SectionRows>(std::move(made)));
}

// Takes a list that begins with the sections already shown and goes on below them. Views are told
// only of the rows after the old end, so the earlier rows have to be the same in `whole`; a
// difference there would not be announced.
void ReportSectionModel::growTo(SectionRows whole)
{
    // Only the sections not shown before can hold a wider amount.
    if (whole.sections.size() > m_sections.size())
        noteLongest(std::span<const ReportSection>(whole.sections).subspan(m_sections.size()));
    const int first = m_starts.back();
    const int end = whole.starts.back();
    if (end > first)
        beginInsertRows({}, first, end - 1);
    // rowCount reads m_starts, so the swap has to stand between beginInsertRows and endInsertRows.
    // With no rows added neither is called, since Qt does not accept an empty range.
    std::swap(m_sections, whole.sections);
    std::swap(m_starts, whole.starts);
    if (end > first)
        endInsertRows();
    // After the swaps `whole` holds the old sections, which are freed off the main thread.
    BackgroundWork::release(std::make_shared<SectionRows>(std::move(whole)));
}

// Adds sections below the last row. The last entry of m_starts is the total row count, which is
// also where the first new section starts. With starts {0, 3, 7} and one new section of one line,
// `starts` becomes {7} and `row` 9, and the result is {0, 3, 7, 9}.
void ReportSectionModel::appendSections(std::vector<ReportSection> sections)
{
    if (sections.empty())
        return;
    noteLongest(sections);
    const int first = m_starts.back();
    int row = first;
    std::vector<int> starts;
    starts.reserve(sections.size());
    // The start rows are counted before the sections are moved into m_sections, as they rest on
    // the number of lines in each; the 1 is the section's header row.
    for (const ReportSection& section : sections) {
        starts.push_back(row);
        row += 1 + static_cast<int>(section.rows.size());
    }
    beginInsertRows({}, first, row - 1);
    m_sections.reserve(m_sections.size() + sections.size());
    std::move(sections.begin(), sections.end(), std::back_inserter(m_sections));
    m_starts.pop_back();
    m_starts.insert(m_starts.end(), starts.begin(), starts.end());
    m_starts.push_back(row);
    endInsertRows();
}

// Gives the section a row belongs to and the line within it, with -1 for the section's header.
// With starts {0, 3, 7}, row 3 gives {1, -1} and row 4 gives {1, 0}. The row has to be below
// rowCount: row 7 would give section 2, which does not exist. The search is binary, so it stays
// quick in a long list.
std::pair<std::size_t, int> ReportSectionModel::locate(int row) const
{
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), row);
    const auto at = static_cast<std::size_t>(after - m_starts.begin() - 1);
    return {at, row - m_starts[at] - 1};
}

// Null for an invalid index and for a line of a section, so a non-null result means a header row.
// The pointer goes into m_sections and holds only until the sections next change.
const ReportSection* ReportSectionModel::section(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    const auto [at, line] = locate(index.row());
    return line < 0 ? &m_sections[at] : nullptr;
}

// The list is flat, so an index carries nothing but row and column, and any valid parent has no
// children.
QModelIndex ReportSectionModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= m_titles.size())
        return {};
    return createIndex(row, column);
}

QModelIndex ReportSectionModel::parent(const QModelIndex&) const
{
    return {};
}

int ReportSectionModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_starts.back();
}

int ReportSectionModel::columnCount(const QModelIndex&) const
{
    return static_cast<int>(m_titles.size());
}

QVariant ReportSectionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_titles.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_titles[section];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(
            (m_amounts.value(section) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    return {};
}

QVariant ReportSectionModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const auto [at, line] = locate(index.row());
    // A header row answers the tooltip role alone, in whichever column it is asked. Its text
    // reaches the screen through paintSectionHeader, which reads the section itself.
    if (line < 0)
        return role == Qt::ToolTipRole ? QVariant(sectionText(m_sections[at])) : QVariant();
    const auto& row = m_sections[at].rows[static_cast<std::size_t>(line)];
    const auto column = static_cast<std::size_t>(index.column());
    // A row may have fewer cells than there are columns; the rest stay blank.
    if (column >= row.cells.size())
        return {};
    const ReportCell& cell = row.cells[column];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(cell.text);
    case Qt::ToolTipRole:
        return cell.numeric ? QVariant() : QVariant(QString::fromStdString(cell.text));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            Qt::Alignment((cell.numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    case Qt::ForegroundRole:
        // The alert tone goes before the secondary one for a cell that is both.
        if (cell.negative)
            return toneColor(Tone::alert);
        if (cell.secondary)
            return secondaryColor();
        return {};
    case Qt::FontRole:
        return cellFont(QApplication::font(), cell.bold);
    default:
        return {};
    }
}

// The rows of a section model, painted as they come into sight. Qt's item views keep a record of
// every row: a tree view lays all of them out again whenever rows come, and a table view's row
// header sizes each one. At a million vouchers the journal is four million rows, which held the
// main thread for seconds as the year came in, and again as the screen closed.
class SectionRowsView : public QAbstractScrollArea
{
public:
    SectionRowsView(ReportSectionModel* model, QWidget* parent = nullptr)
        : QAbstractScrollArea(parent)
        , m_model(model)
        , m_header(new QHeaderView(Qt::Horizontal, this))
        , m_delegate(new QStyledItemDelegate(this))
        , m_look(new LookOfATree)
    {
        m_look->setParent(this);
        // Hidden explicitly, because Qt otherwise shows a child along with its parent.
        m_look->hide();
        m_look->setStyleSheet(QStringLiteral("QTreeView::item { padding: 3px 6px; }"));
        m_header->setModel(model);
        m_header->setSectionsClickable(false);
        m_header->setStretchLastSection(false);
        m_header->setMinimumSectionSize(8);
        setFocusPolicy(Qt::NoFocus);
        setContextMenuPolicy(Qt::NoContextMenu);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // A column given a new width changes the range of the horizontal scroll bar, so the layout
        // is done again.
        connect(m_header, &QHeaderView::sectionResized, this, [this] { layOut(); });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { rowsChanged(); });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { rowsChanged(); });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { rowsChanged(); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { rowsChanged(); });
        connect(
            model, &QAbstractItemModel::dataChanged, viewport(), [this] { viewport()->update(); });
    }

    QHeaderView* header() const { return m_header; }

    // The header's height is the viewport's top margin, so hiding or showing it moves the rows.
    void setHeaderHidden(bool hidden)
    {
        m_header->setHidden(hidden);
        layOut();
    }

    // Scrolls no further than needed to bring the row wholly into sight. With rows of 20 pixels, a
    // viewport of 100 and the bar at 40, row 9 ends at 200, so the bar goes to 100 and the row
    // stands at the bottom. A row already in sight moves nothing.
    void scrollToRow(int row)
    {
        const int height = rowHeight();
        QScrollBar* bar = verticalScrollBar();
        const int top = row * height;
        if (top < bar->value())
            bar->setValue(top);
        else if (top + height > bar->value() + viewport()->height())
            bar->setValue(top + height - viewport()->height());
    }

    // The rows' common height: a tree view's with every row as high as its first.
    int rowHeight() const
    {
        // Zero means not measured yet, and an empty list stays at zero. Row 0 is a section's
        // header, for which the model gives no text or font, so the height comes from the option's
        // font and the style sheet's padding, not from the report's content.
        if (m_rowHeight == 0 && m_model->rowCount() > 0) {
            QStyleOptionViewItem option = viewOption();
            option.rect.setWidth(-1);
            for (int column = 0; column < m_model->columnCount(); ++column)
                m_rowHeight = std::max(
                    m_rowHeight, m_delegate->sizeHint(option, m_model->index(0, column)).height());
        }
        return m_rowHeight;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const int height = rowHeight();
        const int count = m_model->rowCount();
        // Also keeps the divisions by `height` below from dividing by zero.
        if (height <= 0 || count == 0)
            return;
        QPainter painter(viewport());
        const int top = verticalScrollBar()->value();
        const QRect area = event->rect();
        // The bar counts pixels, so dividing by the height gives the rows that touch the area.
        // With rows of 20, the bar at 50 and an area from 0 to 99, these are rows 2 to 7, and row
        // 2 starts at y = -10.
        const int first = std::max(0, (top + area.top()) / height);
        const int last = std::min(count - 1, (top + area.bottom()) / height);
        const QStyleOptionViewItem base = viewOption();
        const int columns = m_header->count();
        for (int row = first; row <= last; ++row) {
            const int y = row * height - top;
            if (const ReportSection* section = m_model->section(m_model->index(row, 0))) {
                QStyleOptionViewItem option = base;
                // A header spans the viewport rather than the columns, so it stays in place when
                // the columns scroll sideways.
                option.rect = QRect(0, y, viewport()->width(), height);
                paintSectionHeader(&painter, option, *section);
                continue;
            }
            for (int column = 0; column < columns; ++column) {
                QStyleOptionViewItem option = base;
                option.rect = QRect(m_header->sectionViewportPosition(column),
                                    y,
                                    m_header->sectionSize(column),
                                    height);
                if (!option.rect.intersects(area))
                    continue;
                // A tree view tells its delegate where in the row a cell stands, and the style can
                // draw the outer edges by it.
                option.viewItemPosition = columns == 1            ? QStyleOptionViewItem::OnlyOne
                                          : column == 0           ? QStyleOptionViewItem::Beginning
                                          : column == columns - 1 ? QStyleOptionViewItem::End
                                                                  : QStyleOptionViewItem::Middle;
                m_delegate->paint(&painter, option, m_model->index(row, column));
            }
        }
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        layOut();
    }

    void scrollContentsBy(int dx, int) override
    {
        if (dx != 0)
            m_header->setOffset(horizontalScrollBar()->value());
        // Repaints the whole viewport instead of shifting its pixels: a sideways shift would carry
        // along the section headers, which do not scroll that way.
        viewport()->update();
    }

    bool viewportEvent(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(event);
            const int height = rowHeight();
            const int row =
                height > 0 ? (verticalScrollBar()->value() + help->pos().y()) / height : -1;
            // Gives -1 to the right of the last column, where no tooltip is shown, not even a
            // section header's.
            const int column = m_header->logicalIndexAt(help->pos().x());
            const QString tip = row >= 0 && row < m_model->rowCount() && column >= 0
                                    ? m_model->index(row, column).data(Qt::ToolTipRole).toString()
                                    : QString();
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), tip, viewport());
            return true;
        }
        return QAbstractScrollArea::viewportEvent(event);
    }

    void changeEvent(QEvent* event) override
    {
        QAbstractScrollArea::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            // The measured height belongs to the old font or style; zero makes layOut measure it
            // again.
            m_rowHeight = 0;
            layOut();
        }
    }

private:
    // Never shown: the cells are painted as a tree view of Qt's paints its items, with its style
    // sheet, options and row height, so the list looks as it did when it was one.
    class LookOfATree : public QTreeView
    {
    public:
        using QTreeView::initViewItemOption;
    };

    QStyleOptionViewItem viewOption() const
    {
        QStyleOptionViewItem option;
        m_look->initViewItemOption(&option);
        // The style finds a style sheet through the option's widget, so this has to be the view
        // that carries the item padding.
        option.widget = m_look;
        return option;
    }

    void rowsChanged()
    {
        // The height is dropped when the list is empty or was empty before this change. Rows added
        // to a filled list keep it, so nothing is measured again while a long list grows.
        if (m_model->rowCount() == 0 || m_rowsAtHeight == 0)
            m_rowHeight = 0;
        m_rowsAtHeight = m_model->rowCount();
        layOut();
    }

    // The header over the rows, stretched to their width, and the scroll bars' ranges.
    void layOut()
    {
        // isHidden tells whether the header itself was hidden; isVisible would also be false until
        // the window is shown. The margin is set before the viewport's geometry is read, because
        // it moves the viewport down. Resizing the header can resize a stretched column and so
        // call layOut again from within, which works because everything is taken from the current
        // state.
        const int headerHeight = m_header->isHidden() ? 0 : m_header->sizeHint().height();
        setViewportMargins(0, headerHeight, 0, 0);
        const QRect frame = viewport()->geometry();
        m_header->setGeometry(
            frame.left(), frame.top() - headerHeight, frame.width(), headerHeight);
        const int height = rowHeight();
        QScrollBar* vertical = verticalScrollBar();
        vertical->setSingleStep(std::max(1, height));
        vertical->setPageStep(viewport()->height());
        // The range is in pixels and held in an int: four million rows of 25 pixels make 100
        // million, well below the limit of about 2.1 billion.
        vertical->setRange(0, std::max(0, m_model->rowCount() * height - viewport()->height()));
        QScrollBar* horizontal = horizontalScrollBar();
        horizontal->setPageStep(viewport()->width());
        horizontal->setRange(0, std::max(0, m_header->length() - viewport()->width()));
        // Read after setRange, which may have pulled the value back into a shorter range.
        m_header->setOffset(horizontal->value());
        viewport()->update();
    }

    ReportSectionModel* m_model;
    QHeaderView* m_header;
    QStyledItemDelegate* m_delegate;
    LookOfATree* m_look;
    // Zero until measured; mutable because rowHeight fills it in on first use.
    mutable int m_rowHeight = 0;
    // The row count when the height was taken: it is taken again once rows come to an empty list.
    int m_rowsAtHeight = 0;
};

ReportListView::ReportListView(std::vector<Column> columns,
                               std::string_view emptySymbol,
                               const QString& emptyTitle,
                               QWidget* parent)
    : QWidget(parent)
    , m_columns(columns)
    , m_model(new ReportSectionModel(
          [&] {
              QStringList titles;
              for (const Column& c : columns)
                  titles << c.title;
              return titles;
          }(),
          [&] {
              QList<bool> amounts;
              for (const Column& c : columns)
                  amounts << c.amounts;
              return amounts;
          }(),
          this))
    , m_rows(new SectionRowsView(m_model))
    , m_empty(new EmptyState(emptySymbol, emptyTitle))
    , m_stack(new QStackedLayout(this))
{
    // Titled columns show their titles; the sections' headers name the rest.
    m_rows->setHeaderHidden(
        std::ranges::all_of(columns, [](const Column& c) { return c.title.isEmpty(); }));
    auto* header = m_rows->header();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int column = static_cast<int>(i);
        // Width 0 marks the column that takes the room left over. The others are Fixed, which
        // keeps the user from dragging them but still lets fitAmountColumns resize them.
        if (columns[i].width == 0) {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        } else {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column, columns[i].width);
        }
    }
    m_stack->addWidget(m_rows);
    m_stack->addWidget(m_empty);
    m_stack->setCurrentWidget(m_empty);
}

void ReportListView::setSections(std::vector<ReportSection> sections,
                                 std::optional<bool> placeholder)
{
    // Decided before the sections are moved away. Without a `placeholder` the placeholder shows
    // exactly when there are no sections; `true` or `false` forces it on or off, so rows can be
    // chosen for a list that is still empty.
    const bool none = placeholder.value_or(sections.empty());
    m_model->setSections(std::move(sections));
    fitAmountColumns();
    m_stack->setCurrentWidget(none ? static_cast<QWidget*>(m_empty) : m_rows);
}

// Leaves the choice between rows and placeholder as the last setSections made it; growTo does the
// same.
void ReportListView::appendSections(std::vector<ReportSection> sections)
{
    m_model->appendSections(std::move(sections));
    fitAmountColumns();
}

void ReportListView::fitAmountColumns()
{
    const auto& longest = m_model->longestAmounts();
    // The item's own padding (see the style sheet) and a little room before the figure.
    constexpr int room = 2 * 6 + 8;
    // Measured in bold, so that an amount in a bold cell fits too.
    const QFontMetrics metrics(cellFont(m_rows->font(), true));
    for (std::size_t i = 0; i < m_columns.size() && i < longest.size(); ++i) {
        if (!m_columns[i].amounts || m_columns[i].width == 0)
            continue;
        const int needed = metrics.horizontalAdvance(QString::fromStdString(longest[i])) + room;
        // The column's given width is the least it gets: with 90 given, a longest amount of 60
        // pixels needs 80 and leaves it at 90, while one of 85 widens it to 105. The noted amounts
        // only get longer until setSections clears them, so columns do not shrink while rows are
        // added.
        m_rows->header()->resizeSection(static_cast<int>(i), std::max(m_columns[i].width, needed));
    }
}

void ReportListView::growTo(SectionRows whole)
{
    m_model->growTo(std::move(whole));
    fitAmountColumns();
}

QAbstractScrollArea* ReportListView::rows() const
{
    return m_rows;
}

QHeaderView* ReportListView::header() const
{
    return m_rows->header();
}

void ReportListView::scrollToRow(int row)
{
    m_rows->scrollToRow(row);
}

// The texts as the row shows them at its present width, shortened where it shortens them, with the
// trailing text first if there is one. A section out of range gives an empty list.
QStringList ReportListView::headerTexts(std::size_t section) const
{
    QStringList texts;
    const auto& sections = m_model->sections();
    if (section >= sections.size())
        return texts;
    // Only the width decides what is elided; the height has no effect on the texts.
    const QRect row(0, 0, m_rows->viewport()->width(), m_rows->fontMetrics().height());
    for (const HeaderText& shown : layOutSectionHeader(row, m_rows->font(), sections[section]))
        texts << shown.text;
    return texts;
}

bool ReportListView::showsPlaceholder() const
{
    return m_stack->currentWidget() == m_empty;
}

} // namespace varnolt

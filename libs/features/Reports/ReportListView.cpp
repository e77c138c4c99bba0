#include "features/Reports/ReportListView.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStackedLayout>
#include <QTreeView>

#include "ui/EmptyState.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// Top-level rows carry no parent; a row's internal id is its section's index plus one.
constexpr quintptr topLevel = 0;

QFont cellFont(const QFont& base, bool bold)
{
    // Digits of one width, as in the printed reports.
    QFont font = base;
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setBold(bold);
    return font;
}

// Draws a section's header across the whole row: its parts from the left, the trailing text at
// the right in the secondary style. Drawn per row rather than through spanned cells, which cost
// the main thread a persistent index per section on every reset.
void paintSectionHeader(QPainter* painter,
                        const QStyleOptionViewItem& option,
                        const ReportSection& section)
{
    painter->save();
    QRect rect = option.rect.adjusted(4, 0, -8, 0);
    const QColor secondary = secondaryColor(option.palette);
    if (!section.trailing.empty()) {
        painter->setFont(cellFont(option.font, false));
        painter->setPen(secondary);
        const QString trailing = QString::fromStdString(section.trailing);
        const int width =
            std::min(painter->fontMetrics().horizontalAdvance(trailing), rect.width() / 3);
        painter->drawText(rect,
                          Qt::AlignRight | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(trailing, Qt::ElideRight, width));
        rect.setRight(rect.right() - width - 12);
    }
    painter->setPen(option.palette.color(QPalette::Text));
    for (const auto& part : section.header) {
        if (rect.width() <= 0)
            break;
        painter->setFont(cellFont(option.font, part.bold));
        const QString text = painter->fontMetrics().elidedText(
            QString::fromStdString(part.text), Qt::ElideRight, rect.width());
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
        rect.setLeft(rect.left() + painter->fontMetrics().horizontalAdvance(text) + 12);
    }
    painter->restore();
}

class SectionTree : public QTreeView
{
public:
    using QTreeView::QTreeView;

protected:
    void drawRow(QPainter* painter,
                 const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override
    {
        const auto* sections = qobject_cast<const ReportSectionModel*>(model());
        const ReportSection* section = sections ? sections->section(index) : nullptr;
        if (!section) {
            QTreeView::drawRow(painter, option, index);
            return;
        }
        QStyleOptionViewItem row = option;
        row.rect = QRect(0, option.rect.top(), viewport()->width(), option.rect.height());
        paintSectionHeader(painter, row, *section);
    }
};

} // namespace

ReportSectionModel::ReportSectionModel(int columns, QObject* parent)
    : QAbstractItemModel(parent)
    , m_columns(columns)
{}

void ReportSectionModel::setSections(std::vector<ReportSection> sections)
{
    beginResetModel();
    m_sections = std::move(sections);
    endResetModel();
}

const ReportSection* ReportSectionModel::section(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() != topLevel)
        return nullptr;
    return &m_sections[static_cast<std::size_t>(index.row())];
}

QModelIndex ReportSectionModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= m_columns)
        return {};
    if (!parent.isValid())
        return row < static_cast<int>(m_sections.size()) ? createIndex(row, column, topLevel)
                                                         : QModelIndex();
    if (parent.internalId() != topLevel)
        return {};
    const auto& rows = m_sections[static_cast<std::size_t>(parent.row())].rows;
    if (row >= static_cast<int>(rows.size()))
        return {};
    return createIndex(row, column, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex ReportSectionModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == topLevel)
        return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, topLevel);
}

int ReportSectionModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(m_sections.size());
    if (parent.internalId() != topLevel || parent.column() != 0)
        return 0;
    return static_cast<int>(m_sections[static_cast<std::size_t>(parent.row())].rows.size());
}

int ReportSectionModel::columnCount(const QModelIndex&) const
{
    return m_columns;
}

QVariant ReportSectionModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.internalId() == topLevel)
        return {};
    const auto& row =
        m_sections[index.internalId() - 1].rows[static_cast<std::size_t>(index.row())];
    const auto column = static_cast<std::size_t>(index.column());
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
        if (cell.negative)
            return QColor(Qt::red);
        if (cell.secondary)
            return secondaryColor();
        return {};
    case Qt::FontRole:
        return cellFont(QApplication::font(), cell.bold);
    default:
        return {};
    }
}

ReportListView::ReportListView(std::vector<Column> columns,
                               std::string_view emptySymbol,
                               const QString& emptyTitle,
                               QWidget* parent)
    : QWidget(parent)
    , m_model(new ReportSectionModel(static_cast<int>(columns.size()), this))
    , m_tree(new SectionTree)
    , m_empty(new EmptyState(emptySymbol, emptyTitle))
    , m_stack(new QStackedLayout(this))
{
    m_tree->setModel(m_model);
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->setFocusPolicy(Qt::NoFocus);
    m_tree->setRootIsDecorated(false);
    m_tree->setItemsExpandable(false);
    m_tree->setUniformRowHeights(true);
    m_tree->setHeaderHidden(true);
    m_tree->setContextMenuPolicy(Qt::NoContextMenu);
    m_tree->setIndentation(8);
    m_tree->setStyleSheet(QStringLiteral("QTreeView::item { padding: 3px 6px; }"));
    auto* header = m_tree->header();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(8);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int column = static_cast<int>(i);
        if (columns[i].width == 0) {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        } else {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column, columns[i].width);
        }
    }
    m_stack->addWidget(m_tree);
    m_stack->addWidget(m_empty);
    m_stack->setCurrentWidget(m_empty);
}

void ReportListView::setSections(std::vector<ReportSection> sections,
                                 std::optional<bool> placeholder)
{
    m_model->setSections(std::move(sections));
    const int count = m_model->rowCount();
    m_tree->expandAll();
    m_stack->setCurrentWidget(placeholder.value_or(count == 0) ? static_cast<QWidget*>(m_empty)
                                                               : m_tree);
}

bool ReportListView::showsPlaceholder() const
{
    return m_stack->currentWidget() == m_empty;
}

} // namespace varnolt

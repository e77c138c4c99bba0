#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QStringList>

namespace varnolt {

// A screen's table over a list of records with fixed column titles; the subclass says what each
// cell shows. The title of the amount column, where there is one, stands right over its amounts.
template <typename Row>
class RowTableModel : public QAbstractTableModel
{
public:
    RowTableModel(QStringList titles, std::optional<int> amountColumn, QObject* parent)
        : QAbstractTableModel(parent)
        , m_titles(std::move(titles))
        , m_amountColumn(amountColumn)
    {}

    void setRows(std::vector<Row> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

    const std::vector<Row>& rows() const { return m_rows; }

    // Null outside the rows.
    const Row* at(int row) const
    {
        if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size())
            return nullptr;
        return &m_rows[static_cast<std::size_t>(row)];
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }

    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_titles.size());
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= m_titles.size())
            return {};
        if (role == Qt::DisplayRole)
            return m_titles[section];
        if (role == Qt::TextAlignmentRole && section == m_amountColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }

private:
    QStringList m_titles;
    std::optional<int> m_amountColumn;
    std::vector<Row> m_rows;
};

} // namespace varnolt

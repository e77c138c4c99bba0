/*
 * Presents the journal's filtered vouchers as a table, one row for each entry and in the same
 * order. It stores no rows: counts, cells and ids are read from the journal on each call, so the
 * journal must outlive the model. After the filtered list changes, reload() has to run before the
 * views rely on their indexes again. idAt() and rowOf() translate between rows and voucher ids,
 * which survive a reload where row numbers may not.
 */
#include "features/Vouchers/VoucherTableModel.h"

#include <QBrush>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

#include "core/foundation/Error.h"
#include "ui/TextStyle.h"

namespace varnolt {

VoucherTableModel::VoucherTableModel(const VoucherJournal& journal, QObject* parent)
    : QAbstractTableModel(parent)
    , m_journal(journal)
{}

void VoucherTableModel::reload()
{
    // Nothing changes between the two calls, as the journal already holds the new rows. The reset
    // makes views drop their indexes and selection, so the caller has to select the row again.
    beginResetModel();
    endResetModel();
}

std::optional<Uuid> VoucherTableModel::idAt(int row) const
{
    // An invalid index has row -1, which the cast below would turn into a huge position.
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    return m_journal.filtered()[static_cast<std::size_t>(row)]->voucher.id;
}

int VoucherTableModel::rowOf(const Uuid& id) const
{
    // A linear scan over the shown rows; -1 also covers a voucher that exists but is hidden by the
    // search.
    const auto& rows = m_journal.filtered();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]->voucher.id == id)
            return static_cast<int>(i);
    }
    return -1;
}

int VoucherTableModel::rowCount(const QModelIndex& parent) const
{
    // Qt asks for the children of a cell with a valid parent, and a table's cells have none.
    return parent.isValid() ? 0 : static_cast<int>(m_journal.filtered().size());
}

int VoucherTableModel::columnCount(const QModelIndex& parent) const
{
    // `columns` stands last in the enum, so its value is the number of columns before it:
    // `reference` is 0, `status` is 5, `columns` is 6.
    return parent.isValid() ? 0 : Column::columns;
}

QVariant VoucherTableModel::data(const QModelIndex& index, int role) const
{
    // An index from before the list shrank may lie past its end; it gets an empty value instead of
    // reading outside the vector.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const VoucherDetail& detail = *m_journal.filtered()[static_cast<std::size_t>(index.row())];
    const Voucher& voucher = detail.voucher;
    // Dims the status in each row, but the reference only while the voucher is not posted.
    const bool secondary =
        index.column() == status || (index.column() == reference && !voucher.isPosted());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case reference:
            return QString::fromStdString(referenceOrDraft(voucher));
        case date:
            return QString::fromStdString(voucher.date.description());
        case text:
            return QString::fromStdString(voucher.text);
        case counterparty:
            return QString::fromStdString(voucher.counterparty);
        case amount:
            // The total is computed on each request and may throw; the message then fills the cell
            // instead of the exception passing into Qt's painting code.
            try {
                return QString::fromStdString(detail.total().formattedAmount());
            } catch (const ArithmeticError& e) {
                return QString::fromUtf8(e.what());
            }
        case status:
            // Asked of the corrections index, since the status can depend on other vouchers than
            // this one.
            return QString::fromStdString(m_journal.corrections().status(voucher));
        default:
            return {};
        }
    case Qt::ToolTipRole:
        // A voucher's text and counterparty are often longer than their columns: elided there,
        // whole here.
        if (index.column() == text)
            return QString::fromStdString(voucher.text);
        if (index.column() == counterparty)
            return QString::fromStdString(voucher.counterparty);
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == amount)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if (secondary)
            return QBrush(secondaryColor());
        // An empty value leaves the choice to the view's default, here its ordinary text colour.
        return {};
    case Qt::FontRole:
        // Figures of equal width line up from row to row.
        if (index.column() == date || index.column() == amount)
            return QFontDatabase::systemFont(QFontDatabase::FixedFont);
        return {};
    default:
        return {};
    }
}

QVariant VoucherTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // The amount's title stands over its figures, so the status after it keeps its distance.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(section == amount ? Qt::AlignRight | Qt::AlignVCenter
                                                     : Qt::AlignLeft | Qt::AlignVCenter);
    // Other roles, such as font and colour, keep the header's defaults.
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case reference:
        return QStringLiteral("Ver.");
    case date:
        return QStringLiteral("Datum");
    case text:
        return QStringLiteral("Text");
    case counterparty:
        return QStringLiteral("Motpart");
    case amount:
        return QStringLiteral("Belopp");
    case status:
        return QStringLiteral("Status");
    default:
        return {};
    }
}

} // namespace varnolt

#pragma once

#include <QAbstractTableModel>

#include "features/Vouchers/VoucherJournal.h"

namespace varnolt {

// The journal's table over the filtered vouchers: "Ver.", "Datum", "Text", "Motpart", "Belopp",
// "Status". Reset whenever the journal's list or search changes.
class VoucherTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { reference, date, text, counterparty, amount, status, columns };

    explicit VoucherTableModel(const VoucherJournal& journal, QObject* parent = nullptr);

    void reload();
    // The voucher id of a row.
    std::optional<Uuid> idAt(int row) const;
    int rowOf(const Uuid& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const VoucherJournal& m_journal;
};

} // namespace varnolt

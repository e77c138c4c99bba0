#pragma once

#include <optional>

#include <QLabel>
#include <QLineEdit>
#include <QString>

#include "core/foundation/Money.h"

namespace varnolt {

// The entry field for an optional amount. The typed text is read when the field commits (Return or
// leaving it): a blank field clears the amount, an amount replaces it, anything else leaves it as
// it was without a message. The field then shows the amount in its display form.
class MoneyField : public QLineEdit
{
    Q_OBJECT

public:
    explicit MoneyField(const QString& title, QWidget* parent = nullptr);

    QString title() const { return placeholderText(); }

    std::optional<Money> value() const { return m_value; }

    // Shows the amount without emitting valueEdited.
    void setValue(std::optional<Money> value);

    // Reads the text now, as Return would.
    void commit();

signals:
    // The user committed a text that changed the amount.
    void valueEdited(std::optional<Money> value);

private:
    std::optional<Money> m_value;
};

// An amount in a table, row or total: right-aligned in its column, red below zero, blank for zero
// when asked.
class AmountText : public QLabel
{
    Q_OBJECT

public:
    explicit AmountText(Money amount = Money::zero,
                        bool blankWhenZero = false,
                        QWidget* parent = nullptr);

    Money amount() const { return m_amount; }

    bool blankWhenZero() const { return m_blankWhenZero; }

    void setAmount(Money amount);
    void setBlankWhenZero(bool blank);

    bool isNegativeColour() const { return m_amount < Money::zero; }

private:
    void refresh();

    Money m_amount;
    bool m_blankWhenZero = false;
};

// Amounts line up in columns: digits of one width.
QFont amountFont(const QFont& base);

} // namespace varnolt

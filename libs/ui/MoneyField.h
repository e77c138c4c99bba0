#pragma once

#include <optional>

#include <QLineEdit>
#include <QString>

#include "core/foundation/Money.h"
#include "ui/ElidedLabel.h"

namespace varnolt {

// The largest amount the books hold: 15 digits of kronor and the öre. Typed and file amounts
// stop there; what shows amounts makes room for it with its sign.
inline constexpr Money largestAmount{99'999'999'999'999'999};

// The widest amount text the books can show: "−999 999 999 999 999,99".
QString widestAmountText();

// The entry field for an optional amount. The typed text is read when the field commits (Return or
// leaving it): a blank field clears the amount, an amount replaces it, anything else leaves it as
// it was without a message. The field then shows the amount in its display form. Left, it shows
// the start of its text: whole where it fits, else cut with an ellipsis and whole in its tooltip,
// never cut without a sign.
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

    // The text as it is drawn now: while the field is being typed in, the text; left, the text or
    // its start with an ellipsis where the field is too narrow.
    QString shownText() const;

    // The width that shows the field's text whole.
    int wholeWidth() const { return widthFor(text()); }

    // Wide enough for the largest amount with its sign.
    QSize sizeHint() const override;

signals:
    // The user committed a text that changed the amount.
    void valueEdited(std::optional<Money> value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Where the text is drawn, as QLineEdit lays it out.
    QRect textRoom() const;
    bool isCut() const;
    int widthFor(const QString& text) const;
    void showWhole();

    std::optional<Money> m_value;
};

// An amount in a table, row or total: right-aligned in its column, red below zero, blank for zero
// when asked. It asks for its whole width and takes it wherever there is room; where there is
// not (two of the largest amounts side by side in a narrow pane), it shows its start with an
// ellipsis and the whole amount in its tooltip rather than push the pane wider than the window.
class AmountText : public ElidedLabel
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

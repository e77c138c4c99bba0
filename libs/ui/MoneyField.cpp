#include "ui/MoneyField.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

#include "ui/Formatting.h"
#include "ui/TextStyle.h"

namespace varnolt {

QFont amountFont(const QFont& base)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() : font.pointSizeF());
    return font;
}

MoneyField::MoneyField(const QString& title, QWidget* parent)
    : QLineEdit(parent)
{
    setPlaceholderText(title);
    setAccessibleName(title);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFont(amountFont(font()));
    connect(this, &QLineEdit::editingFinished, this, &MoneyField::commit);
}

void MoneyField::setValue(std::optional<Money> value)
{
    m_value = value;
    setText(QString::fromStdString(OptionalMoneyFormat::format(value)));
}

void MoneyField::commit()
{
    std::optional<Money> read;
    try {
        read = OptionalMoneyFormat::parse(text().toStdString());
    } catch (const FormattingError&) {
        setValue(m_value);
        return;
    }
    const bool changed = read != m_value;
    setValue(read);
    if (changed)
        emit valueEdited(m_value);
}

AmountText::AmountText(Money amount, bool blankWhenZero, QWidget* parent)
    : QLabel(parent)
    , m_amount(amount)
    , m_blankWhenZero(blankWhenZero)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
    setFont(amountFont(font()));
    refresh();
}

void AmountText::setAmount(Money amount)
{
    m_amount = amount;
    refresh();
}

void AmountText::setBlankWhenZero(bool blank)
{
    m_blankWhenZero = blank;
    refresh();
}

void AmountText::refresh()
{
    setText(m_blankWhenZero && m_amount.isZero()
                ? QString()
                : QString::fromStdString(m_amount.formattedAmount()));
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText,
                     isNegativeColour() ? toneColor(Tone::alert, colours)
                                        : QApplication::palette(this).color(QPalette::WindowText));
    setPalette(colours);
}

} // namespace varnolt

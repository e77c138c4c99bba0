/*
 * Shows amounts in digits of equal width and keeps a narrow space from passing off part of an
 * amount as the whole. MoneyField holds the last committed amount apart from the text being typed:
 * commit parses the text, and setValue writes the result back in display form. Whether the text is
 * cut depends on focus, font and width, so the handlers for those changes renew the tooltip, and
 * painting asks the same question. AmountText derives both its text and its colour from the amount
 * in refresh, which each setter calls.
 */
#include "ui/MoneyField.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFrame>

#include "ui/Formatting.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// QLineEdit's own room around its text, inside the contents rectangle.
constexpr int fieldTextMargin = 2;

} // namespace

QString widestAmountText()
{
    // Negated so that the sign is part of the measured width.
    return QString::fromStdString((-largestAmount).formattedAmount());
}

QFont amountFont(const QFont& base)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pointSizeF is -1 for a font sized in pixels; the fixed font then keeps its own size.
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
    // textChanged also fires for setText, so amounts set by code renew the tooltip too.
    connect(this, &QLineEdit::textChanged, this, &MoneyField::showWhole);
}

void MoneyField::setValue(std::optional<Money> value)
{
    m_value = value;
    setText(QString::fromStdString(OptionalMoneyFormat::format(value)));
    // Left, the field shows the start of its amount, the sign and the highest digits.
    if (!hasFocus())
        setCursorPosition(0);
}

void MoneyField::commit()
{
    std::optional<Money> read;
    try {
        read = OptionalMoneyFormat::parse(text().toStdString());
    } catch (const FormattingError&) {
        // Unreadable text is overwritten with the amount still held, and nothing is emitted.
        setValue(m_value);
        return;
    }
    // Compared before setValue overwrites m_value. With 100 held, a text read as 100 is only
    // rewritten in display form; one read as 250 is stored, shown and then emitted, so a slot
    // already finds the new amount in value().
    const bool changed = read != m_value;
    setValue(read);
    if (changed)
        emit valueEdited(m_value);
}

QRect MoneyField::textRoom() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // Contents 100 pixels wide without text margins leave 96 for the text.
    return contents.marginsRemoved(textMargins()).adjusted(fieldTextMargin, 0, -fieldTextMargin, 0);
}

bool MoneyField::isCut() const
{
    // A focused field never counts as cut, so typing always gets QLineEdit's own drawing and
    // scrolling. A text exactly as wide as the room is whole.
    return !hasFocus() && fontMetrics().horizontalAdvance(text()) > textRoom().width();
}

QString MoneyField::shownText() const
{
    if (!isCut())
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, textRoom().width());
}

int MoneyField::widthFor(const QString& text) const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QMargins margins = textMargins();
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // The frame around the contents, as the style draws it at the present size.
    const int frame = width() - contents.width();
    return fontMetrics().horizontalAdvance(text) + 2 * fieldTextMargin + margins.left()
           + margins.right() + std::max(frame, 0);
}

QSize MoneyField::sizeHint() const
{
    QSize hint = QLineEdit::sizeHint();
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QMargins margins = textMargins();
    const QSize whole(fontMetrics().horizontalAdvance(widestAmountText()) + 2 * fieldTextMargin
                          + margins.left() + margins.right(),
                      hint.height());
    // The style adds its frame to the widest amount; the result only ever widens QLineEdit's own
    // hint, and the height stays.
    hint.setWidth(
        std::max(hint.width(),
                 style()->sizeFromContents(QStyle::CT_LineEdit, &option, whole, this).width()));
    return hint;
}

void MoneyField::showWhole()
{
    // The whole amount is the tooltip of a field that shows only its start.
    setToolTip(isCut() ? text() : QString());
}

void MoneyField::paintEvent(QPaintEvent* event)
{
    if (!isCut()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // Left and too narrow: the start of the amount with an ellipsis, never its end alone.
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    // Only the panel is drawn by the style here, since the base paintEvent would add the
    // right-aligned text as well.
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const QRect room = textRoom();
    painter.setClipRect(room);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void MoneyField::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    showWhole();
}

void MoneyField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    showWhole();
}

void MoneyField::focusOutEvent(QFocusEvent* event)
{
    // The base handler can emit editingFinished and so run commit, which may change the text;
    // cursor and tooltip are settled after it.
    QLineEdit::focusOutEvent(event);
    if (!hasFocus())
        setCursorPosition(0);
    showWhole();
}

void MoneyField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    // Both changes can alter the text's width or the room for it without a resize.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        showWhole();
}

AmountText::AmountText(Money amount, bool blankWhenZero, QWidget* parent)
    : ElidedLabel(QString(), parent)
    , m_amount(amount)
    , m_blankWhenZero(blankWhenZero)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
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
    setFullText(m_blankWhenZero && m_amount.isZero()
                    ? QString()
                    : QString::fromStdString(m_amount.formattedAmount()));
    QPalette colours = palette();
    // The normal colour comes from the application's palette because the label's own may still
    // hold the alert colour: going from -5 to 5 must bring the usual one back.
    colours.setColor(QPalette::WindowText,
                     isNegativeColour() ? toneColor(Tone::alert, colours)
                                        : QApplication::palette(this).color(QPalette::WindowText));
    setPalette(colours);
}

} // namespace varnolt

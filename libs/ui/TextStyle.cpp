#include "ui/TextStyle.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace varnolt {

namespace {

double scale(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle:
        return 2.0;
    case TextStyle::title:
        return 1.5;
    case TextStyle::title2:
        return 1.25;
    case TextStyle::title3:
        return 1.15;
    case TextStyle::headline:
    case TextStyle::body:
        return 1.0;
    case TextStyle::callout:
        return 0.92;
    case TextStyle::caption:
        return 0.85;
    }
    return 1.0;
}

} // namespace

QFont textFont(TextStyle style, const QFont& base, bool bold)
{
    QFont font = base;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * scale(style));
    else if (base.pixelSize() > 0)
        font.setPixelSize(qRound(base.pixelSize() * scale(style)));
    font.setBold(bold || style == TextStyle::headline);
    return font;
}

void setTextStyle(QWidget* widget, TextStyle style, bool bold)
{
    widget->setFont(textFont(style, widget->font(), bold));
}

QColor secondaryColor(const QPalette& palette)
{
    return palette.color(QPalette::Active, secondaryRole);
}

QColor secondaryColor()
{
    return secondaryColor(QApplication::palette());
}

void setSecondary(QWidget* widget)
{
    widget->setForegroundRole(secondaryRole);
}

QLabel* textLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* textLabel(QWidget* parent)
{
    return textLabel(QString(), parent);
}

QLabel* secondaryLabel(const QString& text, TextStyle style, QWidget* parent)
{
    QLabel* label = textLabel(text, parent);
    setSecondary(label);
    if (style != TextStyle::body)
        setTextStyle(label, style);
    return label;
}

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    QLabel* label = secondaryLabel(text, TextStyle::caption, parent);
    label->setWordWrap(true);
    return label;
}

QString literalMnemonic(const QString& text)
{
    QString literal = text;
    literal.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return literal;
}

QString literalRichText(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace varnolt

#include "features/Connections/ConnectionWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/Icons.h"
#include "ui/TextStyle.h"

namespace varnolt::ConnectionWidgets {

QLabel* secondaryText(const QString& text, bool caption)
{
    auto* label = textLabel(text);
    label->setWordWrap(true);
    setSecondary(label);
    if (caption)
        setTextStyle(label, TextStyle::caption);
    return label;
}

QLabel* plainText(const QString& text)
{
    auto* label = textLabel(text);
    label->setWordWrap(true);
    return label;
}

QLabel* symbolLabel(std::string_view symbol)
{
    auto* label = textLabel();
    const int size = label->fontMetrics().height();
    label->setPixmap(symbolIcon(symbol).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

QString literalTitle(const QString& text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QColor green()
{
    return QColor(0x1e, 0x8e, 0x3e);
}

QColor orange()
{
    return QColor(0xc8, 0x6a, 0x00);
}

QWidget* row(const QString& title, const QString& caption, QPushButton* button)
{
    auto* widget = new QWidget;
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* titleLabel = textLabel(title);
    titleLabel->setObjectName(QStringLiteral("rowTitle"));
    column->addWidget(titleLabel);
    auto* captionLabel = secondaryText(caption, true);
    captionLabel->setTextFormat(Qt::PlainText);
    captionLabel->setObjectName(QStringLiteral("rowCaption"));
    column->addWidget(captionLabel);
    line->addLayout(column, 1);
    line->addWidget(button, 0, Qt::AlignVCenter);
    return widget;
}

} // namespace varnolt::ConnectionWidgets

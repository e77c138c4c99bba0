#include "features/Connections/ConnectionWidgets.h"

#include <QLabel>
#include <QStyle>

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

} // namespace varnolt::ConnectionWidgets

#include "features/Connections/ConnectionWidgets.h"

#include <QLabel>
#include <QStyle>

#include "ui/Icons.h"

namespace varnolt::ConnectionWidgets {

QLabel* secondaryText(const QString& text, bool caption)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    if (caption) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
    return label;
}

QLabel* plainText(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

QLabel* symbolLabel(std::string_view symbol)
{
    auto* label = new QLabel;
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

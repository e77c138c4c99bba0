/*
 * Builds small preset widgets from the shared text helpers, along with two fixed colours. The
 * widgets come back without a parent, so the caller has to place them in a layout or they are
 * never freed.
 */
#include "features/Connections/ConnectionWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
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

QWidget* busyNote(const QString& text)
{
    auto* note = new QWidget;
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* bar = new QProgressBar;
    // An equal minimum and maximum make Qt draw a moving bar instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(80);
    bar->setAccessibleName(text);
    row->addWidget(bar);
    auto* label = secondaryText(text);
    // Undoes the wrapping secondaryText() turned on, so the note stays on one line beside the bar.
    label->setWordWrap(false);
    row->addWidget(label);
    note->setVisible(false);
    return note;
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
    // Qt draws a doubled ampersand as one: "A & B" becomes "A && B" and reads "A & B" on the
    // button.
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

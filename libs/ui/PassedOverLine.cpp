/*
 * A label that shows only while its notice has text, and a helper that stacks it under a list.
 */
#include "ui/PassedOverLine.h"

#include <QVBoxLayout>

#include "ui/QtText.h"
#include "ui/TextStyle.h"

namespace varnolt {

PassedOverLine::PassedOverLine(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("passedOverRows"));
    setWordWrap(true);
    // Otherwise QLabel would guess, and a notice resembling markup could be shown as rich text.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSecondary(this);
    setTextStyle(this, TextStyle::caption);
    hide();
}

QWidget* PassedOverLine::withLineUnder(QWidget* list, PassedOverLine*& line)
{
    // Created without a parent, so the caller must place or delete it; the layout makes it the
    // parent of both list and line.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(list, 1);
    line = new PassedOverLine;
    line->setContentsMargins(8, 0, 8, 6);
    column->addWidget(line);
    return page;
}

void PassedOverLine::setNotice(const std::string& notice)
{
    setText(qs(notice));
    setVisible(!notice.empty());
}

} // namespace varnolt

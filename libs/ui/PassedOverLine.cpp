#include "ui/PassedOverLine.h"

#include "ui/QtText.h"
#include "ui/TextStyle.h"

namespace varnolt {

PassedOverLine::PassedOverLine(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("passedOverRows"));
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSecondary(this);
    setTextStyle(this, TextStyle::caption);
    hide();
}

void PassedOverLine::setNotice(const std::string& notice)
{
    setText(qs(notice));
    setVisible(!notice.empty());
}

} // namespace varnolt

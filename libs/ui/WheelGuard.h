#pragma once

#include <QObject>

class QApplication;

namespace varnolt {

// The mouse wheel changes a picker, spin box or date field only while it has keyboard focus: a
// wheel that merely passes over one on its way down a page scrolls the page and leaves the choice
// as it was. A wheel over such a control no longer gives it focus either; a click or Tab does.
class WheelGuard : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether the guard covers a widget: combo boxes, spin boxes and date fields.
    static bool guards(const QObject* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Guards every such control of the application, those made later included. Once, at start-up.
void installWheelGuard(QApplication& application);

} // namespace varnolt

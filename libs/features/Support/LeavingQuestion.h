#pragma once

#include <functional>

#include <QString>

#include "database/AppDatabase.h"

class QWidget;

namespace varnolt {

class MessageBox;

// What the question says and what its leaving button is called.
struct LeavingTexts
{
    QString title;
    QString text;
    QString informativeText;
    QString leave;
};

// The question asked before the open company is left while a write of this process has not ended
// (AppDatabase::writesUnderway(), writes still queued in a background lane included): "Vänta"
// keeps everything as it is; the leaving button cuts the writes of `database` off, so that none
// that has not begun lands later, then calls `leave`; one already inside its commit may still be
// saved, and the question says so. The box closes itself once the
// writes have ended, leaving nothing to decide: the window shows how they ended. Returns the box,
// shown window-modal; null, with `leave` called at once, when nothing is underway.
// The texts of switching to another company while a write waits.
LeavingTexts switchingCompanyTexts();

MessageBox* askBeforeLeaving(QWidget* parent,
                             const AppDatabase& database,
                             const LeavingTexts& texts,
                             std::function<void()> leave);

} // namespace varnolt

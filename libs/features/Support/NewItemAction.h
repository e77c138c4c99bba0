#pragma once

#include <functional>

#include <QString>

namespace varnolt {

// The "new" action a screen offers to the menu item "Ny" (Ctrl+N) while it is shown.
struct NewItemAction
{
    // The menu item's title, for example "Ny verifikation".
    QString title;
    std::function<void()> perform;
};

} // namespace varnolt

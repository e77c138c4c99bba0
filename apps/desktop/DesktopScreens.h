#pragma once

#include "features/Support/ScreenFactory.h"

namespace varnolt {

// Every area's screen for its sidebar item, the set-up and the settings window's content.
// Areas not built yet are left empty and show the shell's placeholder.
ScreenFactory desktopScreens();

} // namespace varnolt

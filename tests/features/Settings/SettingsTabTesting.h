#pragma once

#include <QTest>

#include "support/qt/WidgetTesting.h"

namespace varnolt::testing {

// A tab shown at the settings window's ideal size.
template <typename Tab>
void showTab(Tab& tab)
{
    tab.resize(820, 560);
    tab.show();
}

} // namespace varnolt::testing

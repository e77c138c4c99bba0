#pragma once

class QApplication;

namespace varnolt {

// The desktop's rule for Return: Return and Enter on a focused push or tool button press it, in
// every window of the application, those made later included, whatever the button's own default
// settings (a button made to take no part in a sheet's default included). With the focus elsewhere
// the key goes on as before, to the sheet's default button (ui/SheetFooter.h). Once, at start-up.
void installReturnRule(QApplication& application);

} // namespace varnolt

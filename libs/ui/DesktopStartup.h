#pragma once

class QApplication;
class QCoreApplication;

namespace varnolt {

// The icon theme looked in when the desktop's own theme lacks an icon, or when there is no desktop
// session at all (the platform then names no theme). scripts/deps.sh installs it.
inline constexpr const char* fallbackIconTheme = "Adwaita";

// Loads Qt's own Swedish texts (file dialogs, standard buttons, context menus) into the
// application; false when the translations are not installed.
bool installSwedishTranslations(QCoreApplication& application);

// Qt's own file dialogs open at least this large, their columns as wide as what they show, so
// types, sizes and dates read whole.
inline constexpr int fileDialogWidth = 820;
inline constexpr int fileDialogHeight = 500;
void fitFileDialogs(QApplication& application);

// Makes the freedesktop icon theme the symbol table names its icons from available with or
// without a desktop session.
void useIconThemeFallback();

} // namespace varnolt

#pragma once

#include <QStyledItemDelegate>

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
// types, sizes and dates read whole; they learn a file's type from its name and never open a
// listed file (a company's database among them).
inline constexpr int fileDialogWidth = 820;
inline constexpr int fileDialogHeight = 500;
void fitFileDialogs(QApplication& application);

// The size column of those dialogs: a file's size in Swedish ("512 byte", "1,5 MB") whatever the
// system's locale, in which Qt writes it; nothing for a folder.
class SwedishFileSizes : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text shown for the file model's entry at `index` (of the model or a proxy over it).
    static QString sizeText(const QModelIndex& index);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Makes the freedesktop icon theme the symbol table names its icons from available with or
// without a desktop session.
void useIconThemeFallback();

// Makes the threads Qt's raster painting splits large fills over, and keeps them: the main thread
// waits for them in every such paint. Qt made them in the paint that first needed them and let
// them go after 30 s idle, so a paint during a large company's opening started threads while the
// books were read. Call once the application is made, before any company opens.
void keepPaintThreads();

// Without a session bus (no address, no socket in the runtime folder) the bus library would start
// one itself: it forks the running, many-threaded program, and such a child can hang before it
// runs the bus's program, keeping copies of the program's open files. The bus is then declared
// absent instead; call before the application is made. True when it was.
bool declareAbsentSessionBus();

} // namespace varnolt

#pragma once

#include <functional>

#include <QString>
#include <QStringList>
#include <QUrl>

#include "ui/SystemViewer.h"

class QWidget;

namespace varnolt {

// Small pieces the voucher screens share.

// Opens a stored document: document types with the desktop's program, as a copy named after the
// document (made by `background`), anything else in a preview window of our own, so an imported
// name never picks the program that runs. A program that fails to open it is told to `failed`.
void openStoredDocument(QWidget* parent,
                        BackgroundWork& background,
                        const QString& path,
                        const QString& title,
                        bool documentType,
                        const UrlOpener& opener,
                        const HandoffFailed& failed);

// Asks for files to attach; tests replace it. Empty when cancelled.
using FilePicker = std::function<QStringList(QWidget* parent)>;
FilePicker systemFilePicker();

} // namespace varnolt

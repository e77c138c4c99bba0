#pragma once

#include <deque>

#include <QStringList>
#include <QWidget>

#include "core/foundation/Uuid.h"
#include "database/AppDatabase.h"
#include "features/Vouchers/VoucherWidgets.h"

class QHBoxLayout;
class QStackedWidget;
class QToolButton;

namespace varnolt {

class BackgroundWork;
class LoadingState;
class QuickLookPreview;
class VoucherEditorModel;

// The voucher editor's documents: a chip per attached document, the preview of the chosen one,
// "Lägg till underlag" (a file or a document of the inbox) and a drop zone for files. It edits
// the editor's model; the sheet shows the model's errors and reads the previewed receipt. Files are
// imported on the editor's background work, one batch after another, with a busy line in place of
// the add button meanwhile.
class VoucherDocumentsPane : public QWidget
{
    Q_OBJECT

public:
    VoucherDocumentsPane(VoucherEditorModel& model,
                         AppDatabase database,
                         BackgroundWork& background,
                         QWidget* parent = nullptr);

    void setFilePicker(FilePicker picker) { m_filePicker = std::move(picker); }

    // Shows the model's documents, preview and inbox offers anew.
    void refresh();
    // Imports files as documents and adds them, after the imports already running.
    void attach(const QStringList& paths);

    // An import is running or waiting.
    bool isImporting() const { return m_importing; }

    // Shows a document of the voucher in the preview (a click on its chip).
    void preview(const Uuid& attachment);

    QToolButton* addButton() const { return m_add; }

    // The busy line shown while files are imported.
    LoadingState* importingState() const { return m_importingState; }

signals:
    // The documents or the previewed one changed through the pane.
    void edited();
    // The model holds an error for the sheet to show.
    void refused();
    // An import started, or the last one ended.
    void importingChanged(bool importing);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void pickFiles();
    void importWaiting();
    void setImporting(bool importing);

    VoucherEditorModel& m_model;
    AppDatabase m_database;
    BackgroundWork& m_background;
    FilePicker m_filePicker;
    // The files of each drop or pick given while an import runs, imported in turn when it ends.
    std::deque<QStringList> m_waiting;
    bool m_importing = false;
    QToolButton* m_add = nullptr;
    LoadingState* m_importingState = nullptr;
    QWidget* m_chipRow = nullptr;
    QWidget* m_chipScroll = nullptr;
    QHBoxLayout* m_chips = nullptr;
    QStackedWidget* m_previewStack = nullptr;
    QuickLookPreview* m_preview = nullptr;
};

} // namespace varnolt

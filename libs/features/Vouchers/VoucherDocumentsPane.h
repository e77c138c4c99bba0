#pragma once

#include <QWidget>

#include "core/foundation/Uuid.h"
#include "database/AppDatabase.h"
#include "features/Vouchers/VoucherWidgets.h"

class QHBoxLayout;
class QStackedWidget;
class QToolButton;

namespace varnolt {

class QuickLookPreview;
class VoucherEditorModel;

// The voucher editor's documents: a chip per attached document, the preview of the chosen one,
// "Lägg till underlag" (a file or a document of the inbox) and a drop zone for files. It edits
// the editor's model; the sheet shows the model's errors and reads the previewed receipt.
class VoucherDocumentsPane : public QWidget
{
    Q_OBJECT

public:
    VoucherDocumentsPane(VoucherEditorModel& model,
                         AppDatabase database,
                         QWidget* parent = nullptr);

    void setFilePicker(FilePicker picker) { m_filePicker = std::move(picker); }

    // Shows the model's documents, preview and inbox offers anew.
    void refresh();
    // Imports files as documents and adds them.
    void attach(const QStringList& paths);
    // Shows a document of the voucher in the preview (a click on its chip).
    void preview(const Uuid& attachment);

    QToolButton* addButton() const { return m_add; }

signals:
    // The documents or the previewed one changed through the pane.
    void edited();
    // The model holds an error for the sheet to show.
    void refused();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void pickFiles();

    VoucherEditorModel& m_model;
    AppDatabase m_database;
    FilePicker m_filePicker;
    QToolButton* m_add = nullptr;
    QWidget* m_chipRow = nullptr;
    QWidget* m_chipScroll = nullptr;
    QHBoxLayout* m_chips = nullptr;
    QStackedWidget* m_previewStack = nullptr;
    QuickLookPreview* m_preview = nullptr;
};

} // namespace varnolt

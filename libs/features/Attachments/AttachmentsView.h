#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <QPointer>

#include "core/books/Account.h"
#include "core/books/FiscalYear.h"
#include "database/PassedOverRows.h"
#include "features/Attachments/InboxDesktop.h"
#include "features/Attachments/InboxModel.h"
#include "features/Support/Screen.h"
#include "features/Support/WindowContext.h"
#include "ui/Background.h"
#include "ui/FileThumbnail.h"

class QAction;
class QDialog;
class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace varnolt {

class ElidedLabel;
class MessageBox;

class AttachmentListModel;
class EmptyState;
class ErrorAlert;
class LoadingState;
class PassedOverLine;
class QuickLookPreview;
class StatusToast;

// "Underlag": every source document of the company, with its booking state. Documents come in
// through the file dialog, drops, paste and the phone camera; the selected one is previewed,
// opened, shown in the file manager, booked through the voucher editor or deleted. Imports and
// deletes run off the main thread, one at a time.
class AttachmentsView : public Screen
{
    Q_OBJECT

public:
    AttachmentsView(WindowContext context,
                    FiscalYear year,
                    InboxDesktop desktop = InboxDesktop::system(),
                    ThumbnailMaker thumbnails = contentThumbnailMaker(),
                    QWidget* parent = nullptr);
    ~AttachmentsView() override;

    const InboxModel& model() const { return m_model; }

    // The chart as last delivered; handed to the voucher editor.
    const std::vector<Account>& accounts() const { return m_accounts; }

    void setFilter(AttachmentFilter filter);
    void select(const std::optional<Uuid>& id);

    // The toolbar's actions.
    QAction* importAction() const { return m_importAction; }

    QAction* phoneAction() const { return m_phoneAction; }

    void importFiles(const std::vector<std::filesystem::path>& files);
    void paste();
    // Opens the voucher editor for a document; null when no editor is bound.
    QDialog* book(const Attachment& attachment);
    // The context menu for these rows (built, not shown); null when it would be empty.
    QMenu* contextMenuFor(const std::set<Uuid>& ids);
    // The list's double-click.
    void activate(const std::set<Uuid>& ids);
    MessageBox* confirmDelete();
    void openSelected();
    void revealSelected();

    // An import or a delete is running.
    bool isWorking() const { return m_working; }

    // What runs, in a busy line under the list ("Importerar underlag…"); hidden when nothing does.
    LoadingState* workingState() const { return m_workingState; }

    QListView* list() const { return m_list; }

    AttachmentListModel* listModel() const { return m_listModel; }

    QPushButton* unbookedButton() const { return m_unbookedButton; }

    QPushButton* allButton() const { return m_allButton; }

    // The list's overlay for the current filter (shown only while the list is empty and no
    // document was passed over).
    EmptyState* listEmptyState() const;

    PassedOverLine* passedOverLine() const { return m_passedOver; }

    // A busy bar stands over the list until the documents have been read.
    bool showsLoading() const;

    // The detail pane's page: 0 the empty state, 1 the document.
    int detailPage() const;

    QuickLookPreview* preview() const { return m_preview; }

    ElidedLabel* linkLabel() const { return m_link; }

    QPushButton* bookButton() const { return m_book; }

    QPushButton* openButton() const { return m_open; }

    QPushButton* revealButton() const { return m_reveal; }

    QPushButton* deleteButton() const { return m_delete; }

    StatusToast* toast() const { return m_toast; }

    ErrorAlert* errorAlert() const { return m_error; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void delivered(Listed<AttachmentListItem> items);
    void refreshList();
    void refreshDetail();
    void imported(const std::string& summary, const std::vector<Attachment>& attachments);
    // `text` says what runs while `working`.
    void setWorking(bool working, const QString& text = {});
    void deleteSelected();
    std::filesystem::path fileOf(const Attachment& attachment) const;

    WindowContext m_context;
    FiscalYear m_year;
    InboxDesktop m_desktop;
    InboxModel m_model;
    std::vector<Account> m_accounts;
    bool m_working = false;
    bool m_applyingSelection = false;

    QAction* m_importAction = nullptr;
    QAction* m_phoneAction = nullptr;
    QPushButton* m_unbookedButton = nullptr;
    QPushButton* m_allButton = nullptr;
    QListView* m_list = nullptr;
    AttachmentListModel* m_listModel = nullptr;
    EmptyState* m_emptyUnbooked = nullptr;
    EmptyState* m_emptyAll = nullptr;
    PassedOverLine* m_passedOver = nullptr;
    LoadingState* m_loading = nullptr;
    QWidget* m_workingRow = nullptr;
    LoadingState* m_workingState = nullptr;
    QStackedWidget* m_detail = nullptr;
    QuickLookPreview* m_preview = nullptr;
    QLabel* m_linkIcon = nullptr;
    ElidedLabel* m_link = nullptr;
    QPushButton* m_book = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_reveal = nullptr;
    QPushButton* m_delete = nullptr;
    StatusToast* m_toast = nullptr;
    ErrorAlert* m_error = nullptr;
    QPointer<QDialog> m_phoneSheet;
    BackgroundWork m_background;
};

} // namespace varnolt

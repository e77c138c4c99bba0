#pragma once

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include "core/books/Account.h"
#include "core/books/Attachment.h"
#include "core/books/FiscalYear.h"
#include "core/invoicing/SupplierBill.h"
#include "database/PassedOverRows.h"
#include "features/SupplierBills/SupplierBillEditor.h"
#include "features/Support/Screen.h"
#include "features/Support/WindowContext.h"
#include "ui/Background.h"

class QDialog;
class QLabel;
class QMenu;
class QModelIndex;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace varnolt {

class MessageBox;

class EmptyState;
class LoadingState;
class ErrorAlert;
class PassedOverLine;
class QuickLookPreview;
class SupplierBillTableModel;

// "Leverantörsfakturor": the bills the company has to pay, of every year, with the selected
// bill's document beside them. Bills are registered and corrected in the editor sheet, paid
// through the voucher editor (in the window's fiscal year) and deleted while unpaid.
class SupplierBillsView : public Screen
{
    Q_OBJECT

public:
    SupplierBillsView(WindowContext context, FiscalYear year, QWidget* parent = nullptr);
    ~SupplierBillsView() override;

    // Opens the editor on the bill, or on a new one.
    SupplierBillEditor* edit(std::optional<SupplierBill> bill);
    // Opens the payment voucher of the bill.
    void pay(const SupplierBill& bill);
    // "Ta bort": asks first; the answer "Ta bort" deletes the selected bill.
    MessageBox* confirmDelete();

    void select(const std::optional<Uuid>& id);

    const std::optional<Uuid>& selection() const { return m_selection; }

    const std::vector<SupplierBill>& bills() const { return m_bills; }

    // The row's context menu (built, not shown; the caller owns it); null for a paid bill.
    QMenu* contextMenuFor(const QModelIndex& index);

    QTableView* table() const { return m_table; }

    EmptyState* emptyState() const { return m_empty; }

    PassedOverLine* passedOverLine() const { return m_passedOver; }

    // A busy bar stands over the list until the bills have been read.
    bool showsLoading() const;

    // Null while no bill is selected.
    QPushButton* detailButton(const QString& text) const;
    QStringList detailTexts() const;
    // The pane shows a bill (not its placeholder).
    bool showsDetail() const;
    // The document area shows the preview (not "Inget underlag").
    bool showsDocument() const;

    QuickLookPreview* preview() const { return m_preview; }

    SupplierBillEditor* editor() const { return m_editor; }

    QDialog* paymentSheet() const { return m_paymentSheet; }

    ErrorAlert* alert() const { return m_alert; }

    bool isDeleting() const { return m_deleting; }

signals:
    void billsApplied();

private:
    void delivered(Listed<SupplierBill> bills);
    void refresh();
    void refreshDetail();
    void restoreSelection();
    const SupplierBill* selected() const;
    const SupplierBill* billAt(const QModelIndex& index) const;
    void deleteSelected();
    Day today() const;

    WindowContext m_context;
    FiscalYear m_year;
    std::vector<SupplierBill> m_bills;
    std::vector<Account> m_accounts;
    std::unordered_map<Uuid, Attachment> m_attachments;
    std::optional<Uuid> m_selection;
    bool m_restoring = false;
    bool m_deleting = false;
    QPointer<SupplierBillEditor> m_editor;
    QPointer<QDialog> m_paymentSheet;

    QTableView* m_table = nullptr;
    SupplierBillTableModel* m_model = nullptr;
    EmptyState* m_empty = nullptr;
    PassedOverLine* m_passedOver = nullptr;
    LoadingState* m_loading = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    QWidget* m_detail = nullptr;
    QStackedWidget* m_documentStack = nullptr;
    QuickLookPreview* m_preview = nullptr;
    QWidget* m_header = nullptr;
    ErrorAlert* m_alert = nullptr;
    BackgroundWork m_background;
};

} // namespace varnolt
